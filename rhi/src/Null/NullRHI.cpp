#include "Null/NullRHI.h"

#include "Core/NeutralResult.h"

namespace Velmar::RHI::APINull {

namespace {

// Operation 2 ends the object, 3 always reports pending work (nothing is ever collected), 4 names the API;
// every other operation succeeds or answers zero, writing nothing.
template <int Number, class Ret>
Ret Answer([[maybe_unused]] NullRHI* runtime)
{
    if constexpr (Number == 2) {
        delete runtime;
    } else if constexpr (Number == 3) {
        return VRHI_ITEMS_PENDING;
    } else if constexpr (Number == 4) {
        return GFXAPI::Null;
    } else {
        return NeutralResult<Ret>(VRHI_SUCCESS);
    }
}

} // namespace

#define VRHI_NULL0(num, Name, Suffix, Ret) \
    Ret NullRHI::Name() { return Answer<num, Ret>(this); }
#define VRHI_NULLN(num, Name, Suffix, Ret, params) \
    Ret NullRHI::Name(VRHI_PARAMS(VRHI_UNUSED_, params)) { return Answer<num, Ret>(this); }
VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_NULL0, VRHI_NULLN)
#undef VRHI_NULL0
#undef VRHI_NULLN

} // namespace Velmar::RHI::APINull
