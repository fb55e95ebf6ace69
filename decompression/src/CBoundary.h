// Nothing thrown inside, by the library or by a host stream, may cross the C boundary.
#pragma once

#include <Velmar/VelmarCommon.h>

#include <new>

namespace Velmar::QM::Decompression {

template <typename Operation>
ReturnCode Guarded(Operation&& operation)
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    } catch (...) {
        return VRHI_FAILED;
    }
}

} // namespace Velmar::QM::Decompression
