// The answer of an operation that did nothing: the given status for a status operation, a zero value
// (false, 0, a zeroed record) for the others, nothing for void.
#pragma once

#include <type_traits>

#include <Velmar/VelmarCommon.h>

namespace Velmar::RHI {

template <class Ret>
Ret NeutralResult([[maybe_unused]] ReturnCode status)
{
    if constexpr (std::is_void_v<Ret>) {
        return;
    } else if constexpr (std::is_same_v<Ret, ReturnCode>) {
        return status;
    } else {
        return Ret{};
    }
}

} // namespace Velmar::RHI
