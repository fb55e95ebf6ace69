// The Velmar_RHI_* exports: each forwards to one operation of the object it is given. Nothing thrown
// inside reaches the host.
#include <Velmar/VelmarRHI.h>

#include "Core/ExportGuard.h"
#include "Core/GFXCoreVTProxies.h"
#include "Core/RHIInterface.h"
#include "Core/RHIRuntime.h"

namespace Velmar::RHI {

using CAPI::Guarded;

extern "C" {

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_CreateRHIFactory(RHIFactory** factory)
{
    // This is checked outside Guarded, so a null out-pointer answers VRHI_INVALID_ARGUMENT and
    // nothing is allocated.
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The allocation runs inside Guarded, so a throw from new does not reach the host; *factory is
    // written only once the object exists.
    return Guarded([&] {
        *factory = new RHIFactoryImpl();
        return VRHI_SUCCESS;
    });
}

VELMAR_API Version VELMAR_CALL Velmar_RHI_GetVersion(void)
{
    // The version is built from compile-time constants alone: no state is read and nothing can
    // fail.
    return Version{VELMAR_RHI_VERSION_MAJOR, VELMAR_RHI_VERSION_MINOR, VELMAR_RHI_VERSION_PATCH,
                   VELMAR_RHI_VERSION_BUILD};
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_SetGFXAPI(RHIFactory* factory, GFXAPI api)
{
    return Guarded([&] { return factory->SetGFXAPI(api); });
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_UseGFXCore(RHIFactory* factory, const void* gfxCoreTable)
{
    return Guarded([&] {
        std::shared_ptr<Integration::GFXCore> core;
        // On a failed proxy the status is returned before the factory is touched, so any core it
        // already had stays in place.
        const ReturnCode status = CAPI::CreateGFXCoreProxy(gfxCoreTable, &core);
        if (status != VRHI_SUCCESS) {
            return status;
        }
        // Every factory the exports hand out is an RHIFactoryImpl; it owns the proxy together with the
        // runtimes built on it.
        return static_cast<RHIFactoryImpl*>(factory)->UseSharedGFXCore(std::move(core));
    });
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_UseForcedAdapter(RHIFactory* factory, uint32_t adapterIndex)
{
    // The index is widened inside the factory, so this entry can only force an index in [0, 2^32)
    // and never asks for the automatic choice.
    return Guarded([&] { return factory->UseForcedAdapter(adapterIndex); });
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_UseAutoSelectedAdapter(RHIFactory* factory)
{
    return Guarded([&] { return factory->UseAutoSelectedAdapter(); });
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_ForceSoftwareDevice(RHIFactory* factory)
{
    return Guarded([&] { return factory->ForceSoftwareDevice(); });
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_ForceEnableDebugLayer(RHIFactory* factory)
{
    return Guarded([&] { return factory->ForceEnableDebugLayer(); });
}

VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_Create(RHIFactory* factory, RHIRuntime** runtime)
{
    return Guarded([&] { return factory->Create(runtime); });
}

VELMAR_API void VELMAR_CALL Velmar_RHI_RHIFactory_Release(RHIFactory* factory)
{
    // The factory is deleted here; the handle must not be used afterwards, while runtimes already
    // built keep their own cores alive.
    Guarded([&] { factory->Release(); });
}

// One export per operation, named Velmar_RHI_RHIRuntime_ followed by its Suffix; this
// zero-parameter form takes only the runtime.
#define VRHI_EXPORT0(num, Name, Suffix, Ret) \
    VELMAR_API Ret VELMAR_CALL Velmar_RHI_RHIRuntime_##Suffix(RHIRuntime* runtime) \
    { \
        return Guarded([&]() -> Ret { return runtime->Name(); }); \
    }
// Records arrive as const pointers (VRHI_CDECL_) and VRHI_FROMC_ dereferences them into the const
// references the C++ operation takes: VRHI_R(T, n) becomes the parameter const T* n and the
// argument *n, so each record pointer must be non-null.
#define VRHI_EXPORTN(num, Name, Suffix, Ret, params) \
    VELMAR_API Ret VELMAR_CALL Velmar_RHI_RHIRuntime_##Suffix(RHIRuntime* runtime, VRHI_PARAMS(VRHI_CDECL_, params)) \
    { \
        return Guarded([&]() -> Ret { return runtime->Name(VRHI_PARAMS(VRHI_FROMC_, params)); }); \
    }
VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_EXPORT0, VRHI_EXPORTN)
#undef VRHI_EXPORT0
#undef VRHI_EXPORTN

} // extern "C"

} // namespace Velmar::RHI
