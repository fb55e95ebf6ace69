/*
 * Implements the runtime factory: its setters only record the API, host core, adapter,
 * software-device and debug-layer choices, and Create turns them into a runtime. Without a host
 * core, the Vulkan and Direct3D 12 runtimes run on one process-wide standalone device per API,
 * made on the first request under a lock. A failed creation is remembered and refuses every later
 * request, except a failure for lack of host memory. Vulkan runtimes each open a session of their
 * own on that device, while Direct3D 12 runtimes share it directly. The debug layer, asked for by
 * the factory or by the environment, wraps the runtime last.
 */
#include "Core/RHIInterface.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Core/BackendSeams.h"
#include "Null/NullRHI.h"

namespace Velmar::RHI {

namespace {

// Process-wide, made by the first standalone request and never freed. Factories on different threads
// may ask at once: the lock makes exactly one device.
std::mutex g_StandaloneVulkanMutex;
// Null until the first successful standalone creation; read and written only under
// g_StandaloneVulkanMutex.
Integration::VulkanGFXCore* g_StandaloneVulkanCore = nullptr;
// Once true, every later standalone Vulkan request answers VRHI_NOT_SUPPORTED without trying
// again.
bool g_StandaloneVulkanFailed = false;
#if VELMAR_RHI_D3D12
std::mutex g_StandaloneD3D12Mutex;
Integration::D3D12GFXCore* g_StandaloneD3D12Core = nullptr;
bool g_StandaloneD3D12Failed = false;
#endif

// API numbers that Create refuses as VRHI_INVALID_ARGUMENT rather than as unsupported.
constexpr uint8_t API_REFUSED_100 = 100;
constexpr uint8_t API_REFUSED_255 = 255;

#if defined(_WIN32)
// GFXAPI::Auto resolves to this API in Create.
constexpr GFXAPI PLATFORM_DEFAULT_API = GFXAPI::D3D12;
#else
constexpr GFXAPI PLATFORM_DEFAULT_API = GFXAPI::Vulkan;
#endif

// A core the factory uses without owning it.
std::shared_ptr<Integration::GFXCore> Borrowed(Integration::GFXCore* core)
{
    // The aliasing constructor with an empty owner gives a usable pointer that keeps no count, so
    // nothing deletes core when the last copy goes.
    return std::shared_ptr<Integration::GFXCore>(std::shared_ptr<Integration::GFXCore>(), core);
}

} // namespace

bool IsEnvDebugLayerEnabled()
{
    const char* value = std::getenv("VRHI_DEBUG_LAYER");
    // The variable is read on every call; only the exact strings ON and 1 enable the layer, so on,
    // true or an empty value do not.
    return value != nullptr && (std::strcmp(value, "ON") == 0 || std::strcmp(value, "1") == 0);
}

// None of these setters checks anything: a bad combination surfaces only in Create.
ReturnCode RHIFactoryImpl::SetGFXAPI(GFXAPI api)
{
    m_API = api;
    return VRHI_SUCCESS;
}

ReturnCode RHIFactoryImpl::UseGFXCore(Integration::GFXCore* core)
{
    // The caller must keep core alive for as long as the factory and every runtime built from it
    // use it.
    m_Core = Borrowed(core);
    return VRHI_SUCCESS;
}

ReturnCode RHIFactoryImpl::UseSharedGFXCore(std::shared_ptr<Integration::GFXCore> core)
{
    m_Core = std::move(core);
    return VRHI_SUCCESS;
}

ReturnCode RHIFactoryImpl::UseForcedAdapter(uint32_t adapterIndex)
{
    // Widening a uint32_t leaves every forced index non-negative, so it never equals
    // AUTO_SELECTED_ADAPTER (-1).
    m_AdapterIndex = static_cast<int64_t>(adapterIndex);
    return VRHI_SUCCESS;
}

ReturnCode RHIFactoryImpl::UseAutoSelectedAdapter()
{
    m_AdapterIndex = AUTO_SELECTED_ADAPTER;
    return VRHI_SUCCESS;
}

ReturnCode RHIFactoryImpl::ForceSoftwareDevice()
{
    m_SoftwareDevice = true;
    return VRHI_SUCCESS;
}

ReturnCode RHIFactoryImpl::ForceEnableDebugLayer()
{
    m_DebugLayer = true;
    return VRHI_SUCCESS;
}

bool RHIFactoryImpl::IsDebugLayerRequested() const
{
    return m_DebugLayer || IsEnvDebugLayerEnabled();
}

ReturnCode RHIFactoryImpl::CreateVulkan(RHIRuntime** runtime)
{
    if (m_Core == nullptr) {
        // Each runtime gets a session of its own on the shared device.
        std::shared_ptr<Integration::VulkanGFXCore> session;
        {
            const std::lock_guard<std::mutex> lock(g_StandaloneVulkanMutex);
            // EnsureStandaloneVulkanCore relies on this lock; it takes none itself.
            const ReturnCode ready = EnsureStandaloneVulkanCore();
            if (ready != VRHI_SUCCESS) {
                return ready;
            }
            // The session is opened under the same lock, so it always sees a device that is fully
            // made.
            const ReturnCode opened = APIVulkan::OpenStandaloneVulkanSession(g_StandaloneVulkanCore, &session);
            if (opened != VRHI_SUCCESS) {
                return opened;
            }
        }
        // Only device and session creation are serialised; the runtime itself is built outside the
        // lock.
        return APIVulkan::CreateVulkanRHI(std::move(session), runtime);
    }
    std::shared_ptr<Integration::VulkanGFXCore> vulkanCore =
        std::dynamic_pointer_cast<Integration::VulkanGFXCore>(m_Core);
    // The cast shares ownership with m_Core, so the runtime keeps a shared host core or proxy
    // alive after the factory is gone.
    if (vulkanCore == nullptr) {
        // A core answering Vulkan that is not one: nothing a Vulkan runtime could run on.
        return VRHI_INVALID_ARGUMENT;
    }
    return APIVulkan::CreateVulkanRHI(std::move(vulkanCore), runtime);
}

// Precondition: the caller holds g_StandaloneVulkanMutex. The software and adapter settings of the
// first factory that succeeds decide the device; later factories' settings are not applied once it
// exists.
ReturnCode RHIFactoryImpl::EnsureStandaloneVulkanCore()
{
    {
        if (g_StandaloneVulkanFailed) {
            return VRHI_NOT_SUPPORTED;
        }
        if (g_StandaloneVulkanCore == nullptr) {
            Integration::VulkanGFXCore* core = nullptr;
            const ReturnCode created = APIVulkan::CreateStandaloneVulkanCore(m_SoftwareDevice, m_AdapterIndex, &core);
            // For example, a first call ending in VRHI_OUT_OF_HOST_MEMORY returns that status with
            // the failure flag still false, so the next request tries again.
            if (created == VRHI_OUT_OF_HOST_MEMORY) {
                // Running out of memory says nothing about the device: a later request may succeed.
                return created;
            }
            // A success that hands back no core is treated as a failed creation.
            if (created != VRHI_SUCCESS || core == nullptr) {
                g_StandaloneVulkanFailed = true;
                return VRHI_NOT_SUPPORTED;
            }
            g_StandaloneVulkanCore = core;
        }
    }
    return VRHI_SUCCESS;
}

#if VELMAR_RHI_D3D12
ReturnCode RHIFactoryImpl::CreateD3D12(RHIRuntime** runtime)
{
    // Unlike Vulkan, there is no per-runtime session: the lock covers only the device check and
    // its creation.
    if (m_Core == nullptr) {
        const std::lock_guard<std::mutex> lock(g_StandaloneD3D12Mutex);
        if (g_StandaloneD3D12Failed) {
            return VRHI_NOT_SUPPORTED;
        }
        if (g_StandaloneD3D12Core == nullptr) {
            Integration::D3D12GFXCore* core = nullptr;
            const ReturnCode created = APID3D12::CreateStandaloneD3D12Core(m_SoftwareDevice, m_AdapterIndex, &core);
            if (created == VRHI_OUT_OF_HOST_MEMORY) {
                return created;
            }
            if (created != VRHI_SUCCESS || core == nullptr) {
                g_StandaloneD3D12Failed = true;
                return VRHI_NOT_SUPPORTED;
            }
            g_StandaloneD3D12Core = core;
        }
        // Every standalone runtime shares the one device; the factory keeps it as its core.
        m_Core = Borrowed(g_StandaloneD3D12Core);
    }
    // After a standalone request m_Core borrows the shared device, so later Creates on this
    // factory skip the lock and reuse that device.
    std::shared_ptr<Integration::D3D12GFXCore> d3d12Core = std::dynamic_pointer_cast<Integration::D3D12GFXCore>(m_Core);
    if (d3d12Core == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return APID3D12::CreateD3D12RHI(std::move(d3d12Core), runtime);
}
#else
// Builds without the Direct3D 12 backend refuse every request for it.
ReturnCode RHIFactoryImpl::CreateD3D12(RHIRuntime**)
{
    return VRHI_NOT_SUPPORTED;
}
#endif

ReturnCode RHIFactoryImpl::Create(RHIRuntime** runtime)
{
    if (runtime == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // This runs before Auto is resolved, so with a core set, m_API is compared with the core's
    // answer exactly as the caller set it.
    if (m_Core != nullptr && m_Core->GetGFXAPI() != m_API) {
        return VRHI_INVALID_ARGUMENT;
    }
    // m_API is overwritten, so the resolved API sticks for later Creates on this factory.
    if (m_API == GFXAPI::Auto) {
        m_API = PLATFORM_DEFAULT_API;
    }

    // Only std::bad_alloc is caught here, from the allocations and the backends; any other
    // exception leaves Create.
    try {
        RHIRuntime* created = nullptr;
        switch (static_cast<uint8_t>(m_API)) {
        case static_cast<uint8_t>(GFXAPI::Null):
            // The Null runtime needs neither a core nor a device.
            created = new APINull::NullRHI();
            break;
        case static_cast<uint8_t>(GFXAPI::Vulkan): {
            const ReturnCode status = CreateVulkan(&created);
            if (status != VRHI_SUCCESS) {
                return status;
            }
            break;
        }
        case static_cast<uint8_t>(GFXAPI::D3D12): {
            // Only builds with the Direct3D 12 backend make one; the others answer VRHI_NOT_SUPPORTED.
            const ReturnCode status = CreateD3D12(&created);
            if (status != VRHI_SUCCESS) {
                return status;
            }
            break;
        }
        // The same two numbers CreateGFXCoreProxy refuses.
        case API_REFUSED_100:
        case API_REFUSED_255:
            return VRHI_INVALID_ARGUMENT;
        default:
            return VRHI_NOT_SUPPORTED;
        }

        // Wrapping happens only after the backend succeeded; if it fails, the new runtime is
        // released so the caller gets nothing.
        if (IsDebugLayerRequested()) {
            RHIRuntime* wrapped = nullptr;
            const ReturnCode status = Layers::CreateDebugLayer(created, &wrapped);
            if (status != VRHI_SUCCESS) {
                created->Release();
                return status;
            }
            created = wrapped;
        }
        *runtime = created;
        return VRHI_SUCCESS;
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
}

void RHIFactoryImpl::Release()
{
    // The factory must have been made with new, as the export does; standalone devices and
    // borrowed cores are not freed with it.
    delete this;
}

} // namespace Velmar::RHI
