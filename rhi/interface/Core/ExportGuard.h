// The C boundary of every export family: nothing thrown inside, by the library or by a host callback,
// may reach the host.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "Core/NeutralResult.h"

namespace Velmar::RHI::CAPI {

// Runs an export's operation. A status export answers VRHI_OUT_OF_HOST_MEMORY for a failed
// allocation and VRHI_FAILED for anything else thrown; other exports answer their neutral value.
template <class Operation, class Ret = std::invoke_result_t<Operation&>>
Ret Guarded(Operation&& operation) noexcept
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return NeutralResult<Ret>(VRHI_OUT_OF_HOST_MEMORY);
    } catch (...) {
        return NeutralResult<Ret>(VRHI_FAILED);
    }
}

// The same for an export whose answer after a failure is a particular value rather than the neutral one.
template <class Ret, class Operation>
Ret GuardedOr(Ret fallback, Operation&& operation) noexcept
{
    try {
        return operation();
    } catch (...) {
        return fallback;
    }
}

} // namespace Velmar::RHI::CAPI
