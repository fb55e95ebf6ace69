#pragma once

#include <Velmar/VelmarCommon.h>

namespace Velmar::QM::Decompression {

// A runtime failure as the decompressor reports it: out-of-memory statuses unchanged, any other
// failure as VRHI_FAILED.
inline ReturnCode RuntimeFailure(ReturnCode rc)
{
    if (rc == VRHI_OUT_OF_HOST_MEMORY || rc == VRHI_OUT_OF_DEVICE_MEMORY) {
        return rc;
    }
    return VRHI_FAILED;
}

} // namespace Velmar::QM::Decompression
