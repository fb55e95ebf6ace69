// A host runtime table whose entries call the Velmar_RHI_RHIRuntime_* exports with user_data as the
// runtime: wrapping it in a runtime proxy gives proxy -> exports -> runtime, the way a host hands the
// pipelines a runtime that the library's own factory made. Header-only.
#pragma once

#include <Velmar/VelmarRHI.h>

#include "Core/RHIOperationGenerators.h"

namespace Velmar::RHI::Testing {

inline RHIRuntimeVT MakeLoopbackRuntimeTable(RHIRuntime* runtime)
{
    RHIRuntimeVT table{};
    table.user_data = runtime;
#define VRHI_LOOP0(num, Name, Suffix, Ret) \
    table.Suffix = [](void* userData) -> Ret { \
        return Velmar_RHI_RHIRuntime_##Suffix(static_cast<RHIRuntime*>(userData)); \
    };
#define VRHI_LOOPN(num, Name, Suffix, Ret, params) \
    table.Suffix = [](void* userData, VRHI_PARAMS(VRHI_CDECL_, params)) -> Ret { \
        return Velmar_RHI_RHIRuntime_##Suffix(static_cast<RHIRuntime*>(userData), VRHI_PARAMS(VRHI_NAME_, params)); \
    };
    VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_LOOP0, VRHI_LOOPN)
#undef VRHI_LOOP0
#undef VRHI_LOOPN
    return table;
}

} // namespace Velmar::RHI::Testing
