// Lifecycle, recording, deferred release, the operations Vulkan does not support, and captures.
#include "Vulkan/VulkanRHI.h"

#include "Core/BackendSeams.h"
#include "Core/RenderDocCapture.h"
#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanResources.h"
#include "Vulkan/VulkanStandaloneGFXCore.h"

#include <new>

namespace Velmar::RHI::APIVulkan {

// m_FenceSource is built from m_GFXCore.get() after the move. That works only because members
// initialize in declaration order, not in this list's order, so m_GFXCore must stay declared
// before m_FenceSource.
VulkanRHI::VulkanRHI(std::shared_ptr<Integration::VulkanGFXCore> core)
    : m_GFXCore(std::move(core)), m_FenceSource(m_GFXCore.get())
{
}

VulkanRHI::~VulkanRHI() = default;

ReturnCode VulkanRHI::LoadAPIProcs()
{
    Integration::VulkanGFXCore* core = m_GFXCore.get();
    // LoadVulkanAPI asks this lambda for each command by name and reports whether every one
    // resolved. The captured raw pointer stays valid because m_GFXCore holds the core for as long
    // as the runtime exists.
    const bool complete = LoadVulkanAPI([core](const char* name) {
        return reinterpret_cast<PFN_vkVoidFunction>(core->GetInstanceProcAddr(name));
    });
    // A core that cannot resolve a Vulkan 1.3 command would make a later call jump through null.
    return complete ? VRHI_SUCCESS : VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::Initialize()
{
    if (!m_GFXCore || m_GFXCore->GetGFXAPI() != GFXAPI::Vulkan) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (m_Initialized) {
        return VRHI_ALREADY_INITIALIZED;
    }
    // The procedures must be loaded before the first Vulkan call below.
    if (const ReturnCode status = LoadAPIProcs(); status != VRHI_SUCCESS) {
        return status;
    }
    // Cached once here; buffer and texture creation pass these properties to AllocateVulkanMemory
    // to choose a memory type.
    vkGetPhysicalDeviceMemoryProperties(m_GFXCore->GetPhysicalDevice(), &m_MemoryProperties);
    // The queue is bound to the fence source before DeferRelease can enqueue anything, because
    // each item is tagged with that source's current fence value.
    m_GarbageCollectionQueue.Bind(&m_FenceSource);
    const ReturnCode status = InitializeUploadRingBuffer();
    // m_Initialized stays false when the ring buffer fails, so a later Initialize call tries again
    // instead of returning VRHI_ALREADY_INITIALIZED.
    m_Initialized = status == VRHI_SUCCESS;
    return status;
}

// Release ends with delete this, so the runtime must have come from new, as CreateVulkanRHI does,
// and no pointer to it may be used afterwards. An uninitialized runtime skips the device wait and
// the ring buffer teardown but still empties its queue and texture set.
void VulkanRHI::Release()
{
    if (m_Initialized) {
        // An empty submission whose fence signals only after everything submitted before it.
        VkFence fence = VK_NULL_HANDLE;
        // A refused start (a recording left open) still lets the stop submit what is open.
        m_GFXCore->StartRecording();
        const ReturnCode stopped = m_GFXCore->StopRecording(&fence);
        if (stopped != VRHI_SUCCESS || fence == VK_NULL_HANDLE ||
            vkWaitForFences(m_GFXCore->GetDevice(), 1, &fence, VK_TRUE, UINT64_MAX) != VK_SUCCESS) {
            // Without that fence (or a wait on it), only an idle device makes the destruction below safe.
            vkDeviceWaitIdle(m_GFXCore->GetDevice());
        }
        DestroyUploadRingBuffer();
    }
    // This runs after the fence wait or the idle above, once earlier submissions have finished on
    // the device.
    m_GarbageCollectionQueue.CollectAll();
    m_RegisteredTextures.clear();
    delete this;
}

// A false from Collect(false) is returned as VRHI_ITEMS_PENDING, so the caller can try again
// later.
ReturnCode VulkanRHI::GarbageCollect()
{
    return m_GarbageCollectionQueue.Collect(false) ? VRHI_SUCCESS : VRHI_ITEMS_PENDING;
}

GFXAPI VulkanRHI::GetGFXAPI()
{
    return GFXAPI::Vulkan;
}

ReturnCode VulkanRHI::DeferRelease(GarbageCollectableItem* item)
{
    try {
        // The item is tagged with the current recording's fence value, and a bad_alloc thrown by
        // the queue's storage is turned into VRHI_OUT_OF_HOST_MEMORY.
        m_GarbageCollectionQueue.Enqueue(item, m_FenceSource.GetCurrentFenceValue());
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

// Handles of this runtime are GarbageCollectableItem objects too.
ReturnCode VulkanRHI::ReleaseBuffer(Buffer* buffer)
{
    return DeferReleaseHandle<GarbageCollectableItem>(buffer);
}

ReturnCode VulkanRHI::ReleaseTexture2D(Texture2D* texture)
{
    // For a texture this runtime created, erase finds nothing, because only registered host
    // textures are in the set.
    m_RegisteredTextures.erase(dynamic_cast<VulkanTextureTracking*>(texture));
    // Framebuffers that draw into it refuse draws from now on instead of reaching a destroyed texture.
    if (auto* vk = dynamic_cast<VulkanTexture2D*>(texture)) {
        for (VulkanFramebuffer* framebuffer : vk->framebuffers) {
            framebuffer->ForgetTexture(vk);
        }
        // The texture no longer lists framebuffers it has already detached from.
        vk->framebuffers.clear();
    }
    return DeferReleaseHandle<GarbageCollectableItem>(texture);
}

ReturnCode VulkanRHI::ReleaseTexture3D(Texture3D* texture)
{
    m_RegisteredTextures.erase(dynamic_cast<VulkanTextureTracking*>(texture));
    return DeferReleaseHandle<GarbageCollectableItem>(texture);
}

ReturnCode VulkanRHI::ReleaseSampler(Sampler* sampler)
{
    return DeferReleaseHandle<GarbageCollectableItem>(sampler);
}

ReturnCode VulkanRHI::ReleaseDescriptorHeap(DescriptorHeap* heap)
{
    return DeferReleaseHandle<GarbageCollectableItem>(heap);
}

ReturnCode VulkanRHI::StartRecording()
{
    // When the core refuses to start, no registered texture is reported.
    const ReturnCode status = m_GFXCore->StartRecording();
    if (status != VRHI_SUCCESS) {
        return status;
    }
    // Tell a host core, at the start of every recording, where each of its images was left.
    for (VulkanTextureTracking* texture : m_RegisteredTextures) {
        // The info written into scratch is discarded. The call is made for its layout argument,
        // which is each texture's tracked layout.
        VulkanTextureInfo scratch{};
        m_GFXCore->GetTextureInfo(texture->resourceHandle, static_cast<uint32_t>(texture->layout), &scratch);
    }
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::StopRecording()
{
    VkFence fence = VK_NULL_HANDLE;
    return m_GFXCore->StopRecording(&fence);
}

// Vulkan offers none of these through this runtime.
bool VulkanRHI::QueryFeatureSupport(Feature)
{
    return false;
}

ReturnCode VulkanRHI::SetStablePowerState(bool)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CreateQueryHeap(QueryHeapType, uint64_t, const char*, QueryHeap**)
{
    return VRHI_NOT_SUPPORTED;
}

// Releasing succeeds with nothing to do, because CreateQueryHeap never hands a heap out.
ReturnCode VulkanRHI::ReleaseQueryHeap(QueryHeap*)
{
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::SubmitQuery(QueryHeap*, uint64_t, const QueryDesc*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::ResolveQuery(QueryHeap*, QueryType, uint64_t, uint64_t, void*, uint64_t)
{
    return VRHI_NOT_SUPPORTED;
}

// Zero, like the calibration and CPU timestamp below, since this runtime offers no timestamps.
uint64_t VulkanRHI::GetTimestampFrequency()
{
    return 0;
}

TimestampCalibrationInfo VulkanRHI::GetTimestampCalibration()
{
    return TimestampCalibrationInfo{0, 0, 0};
}

uint64_t VulkanRHI::GetCPUTimestamp()
{
    return 0;
}

ReturnCode VulkanRHI::StartDebugRegion(const char*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::EndDebugRegion()
{
    return VRHI_NOT_SUPPORTED;
}

void* VulkanRHI::GetRenderDocDevicePointer() const
{
    // RenderDoc knows a Vulkan instance by the dispatch pointer stored at its start.
    VkInstance instance = m_GFXCore ? m_GFXCore->GetInstance() : VK_NULL_HANDLE;
    return instance ? *reinterpret_cast<void* const*>(instance) : nullptr;
}

void VulkanRHI::StartFrameCapture(const char* captureName)
{
    if (!RenderDoc::IsRenderDocAvailable()) {
        return;
    }
    if (void* device = GetRenderDocDevicePointer()) {
        // A null capture name is passed to RenderDoc as an empty string.
        RenderDoc::BeginRenderDocCapture(device, captureName ? captureName : "");
    }
}

void VulkanRHI::StopFrameCapture()
{
    if (!RenderDoc::GetRenderDocAPI()) {
        return;
    }
    if (void* device = GetRenderDocDevicePointer()) {
        RenderDoc::EndRenderDocCapture(device);
    }
}

// The new runtime is not yet initialized. The caller calls Initialize before using it and Release,
// not delete, to end it. On failure *runtime is left untouched.
ReturnCode CreateVulkanRHI(std::shared_ptr<Integration::VulkanGFXCore> core, RHIRuntime** runtime)
{
    if (!core || !runtime) {
        return VRHI_INVALID_ARGUMENT;
    }
    try {
        *runtime = new VulkanRHI(std::move(core));
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

ReturnCode CreateStandaloneVulkanCore(bool softwareDevice, int64_t adapterIndex, Integration::VulkanGFXCore** core)
{
    if (!core) {
        return VRHI_INVALID_ARGUMENT;
    }
    try {
        // The unique_ptr frees the core when Initialize fails or anything throws. Ownership passes
        // to the caller, as a raw pointer, only on success.
        auto standalone = std::make_unique<Standalone::Vulkan::VulkanStandaloneGFXCore>();
        if (!standalone->Initialize(softwareDevice, adapterIndex)) {
            return VRHI_NOT_SUPPORTED;
        }
        *core = standalone.release();
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

ReturnCode OpenStandaloneVulkanSession(Integration::VulkanGFXCore* device,
                                       std::shared_ptr<Integration::VulkanGFXCore>* session)
{
    if (!device || !session) {
        return VRHI_INVALID_ARGUMENT;
    }
    try {
        // The static_cast requires device to be a standalone core, such as one returned by
        // CreateStandaloneVulkanCore; nothing here checks it.
        std::unique_ptr<Standalone::Vulkan::VulkanStandaloneGFXCore> opened =
            static_cast<Standalone::Vulkan::VulkanStandaloneGFXCore*>(device)->OpenSession();
        // A session that could not be opened is reported as VRHI_OUT_OF_DEVICE_MEMORY, and
        // *session is left unchanged.
        if (!opened) {
            return VRHI_OUT_OF_DEVICE_MEMORY;
        }
        *session = std::move(opened);
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::APIVulkan
