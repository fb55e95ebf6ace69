// The abstract GPU runtime: a virtual destructor, then the 59 operations in their fixed numbering.
#pragma once

#include "Core/Handles.h"
#include "Core/RHIOperationGenerators.h"

namespace Velmar::RHI {

class RHIRuntime {
public:
    virtual ~RHIRuntime() = default;

#define VRHI_PURE0(num, Name, Suffix, Ret) virtual Ret Name() = 0;
#define VRHI_PUREN(num, Name, Suffix, Ret, params) virtual Ret Name(VRHI_PARAMS(VRHI_DECL_, params)) = 0;
    VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_PURE0, VRHI_PUREN)
#undef VRHI_PURE0
#undef VRHI_PUREN
};

} // namespace Velmar::RHI
