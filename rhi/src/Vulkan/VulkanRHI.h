// The Vulkan runtime. One class, implemented by area:
//   VulkanRHILifecycle.cpp   lifecycle, recording, deferred release, unsupported operations, captures
//   VulkanRHIResources.cpp   resources, views and samplers
//   VulkanRHIDescriptors.cpp descriptor heaps, pipelines and framebuffers
//   VulkanRHICommands.cpp    uploads, read-backs, dispatches, draws, copies (and the upload ring buffer)
#pragma once

#include "Core/GFXCore.h"
#include "Core/GarbageCollectionQueue.h"
#include "Core/RHIRuntime.h"
#include "Vulkan/VulkanInclude.h"
#include "Vulkan/VulkanResourceTransitionManager.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace Velmar::RHI::APIVulkan {

class VulkanUploadRingBuffer;

// What the runtime remembers of every texture it wraps: whether it owns the image, the host's handle,
// and the layout in which it last left the image (the state tracking keeps it current). The texture
// classes derive from it; registered textures are kept in VulkanRHI::m_RegisteredTextures.
struct VulkanTextureTracking {
    virtual ~VulkanTextureTracking() = default;
    bool isInternal = true;
    uint64_t resourceHandle = 0;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

class VulkanRHI final : public RHIRuntime {
public:
    explicit VulkanRHI(std::shared_ptr<Integration::VulkanGFXCore> core);
    ~VulkanRHI() override;

    VulkanRHI(const VulkanRHI&) = delete;
    VulkanRHI& operator=(const VulkanRHI&) = delete;

    // VulkanRHILifecycle.cpp
    ReturnCode Initialize() override;
    void Release() override;
    ReturnCode GarbageCollect() override;
    GFXAPI GetGFXAPI() override;
    bool QueryFeatureSupport(Feature feature) override;
    ReturnCode SetStablePowerState(bool enable) override;
    ReturnCode ReleaseBuffer(Buffer* buffer) override;
    ReturnCode ReleaseTexture2D(Texture2D* texture) override;
    ReturnCode ReleaseTexture3D(Texture3D* texture) override;
    ReturnCode ReleaseSampler(Sampler* sampler) override;
    ReturnCode ReleaseDescriptorHeap(DescriptorHeap* heap) override;
    ReturnCode CreateQueryHeap(QueryHeapType heapType, uint64_t queryCount, const char* name,
                               QueryHeap** heap) override;
    ReturnCode ReleaseQueryHeap(QueryHeap* heap) override;
    ReturnCode StartRecording() override;
    ReturnCode StopRecording() override;
    ReturnCode SubmitQuery(QueryHeap* queryHeap, uint64_t queryIndex, const QueryDesc* queryDesc) override;
    ReturnCode ResolveQuery(QueryHeap* queryHeap, QueryType queryType, uint64_t firstQuery, uint64_t count,
                            void* result, uint64_t size) override;
    uint64_t GetTimestampFrequency() override;
    TimestampCalibrationInfo GetTimestampCalibration() override;
    uint64_t GetCPUTimestamp() override;
    ReturnCode StartDebugRegion(const char* regionName) override;
    ReturnCode EndDebugRegion() override;
    void StartFrameCapture(const char* captureName) override;
    void StopFrameCapture() override;

    // VulkanRHIResources.cpp
    ReturnCode RegisterBuffer(uint64_t resourceHandle, const char* name, Buffer** buffer) override;
    ReturnCode RegisterTexture2D(uint64_t resourceHandle, const char* name, Texture2D** texture) override;
    ReturnCode RegisterTexture3D(uint64_t resourceHandle, const char* name, Texture3D** texture) override;
    ReturnCode CreateBuffer(uint64_t size, ResourceHeapType heapType, ResourceUsage usage, uint32_t structuredStride,
                            const char* name, Buffer** buffer) override;
    ReturnCode CreateTexture2D(uint64_t width, uint64_t height, uint64_t mipLevels, TextureFormat format,
                               ResourceUsage usage, const char* name, Texture2D** texture) override;
    ReturnCode CreateTexture3D(uint64_t width, uint64_t height, uint64_t depth, uint64_t mipLevels,
                               TextureFormat format, ResourceUsage usage, const char* name,
                               Texture3D** texture) override;
    ReturnCode CreateSampler(SamplerAddressMode addressMode, SamplerFilter filter, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations, const char* name,
                             Sampler** sampler) override;
    ReturnCode InitializeSRV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;
    ReturnCode InitializeSRV(Texture2D* texture, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;
    ReturnCode InitializeSRV(Texture3D* texture, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;
    ReturnCode InitializeUAV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;
    ReturnCode InitializeUAV(Texture2D* texture, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;
    ReturnCode InitializeUAV(Texture3D* texture, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;
    ReturnCode InitializeCBV(Buffer* buffer, uint64_t descriptorLocationsCount,
                             const DescriptorLocation* descriptorLocations) override;

    // VulkanRHIDescriptors.cpp
    ReturnCode CompileComputePSO(const ComputePSODesc& desc, ComputePSO** pso) override;
    ReturnCode CompileGraphicPSO(const GraphicsPSODesc& desc, GraphicsPSO** pso) override;
    ReturnCode ReleaseComputePSO(ComputePSO* pso) override;
    ReturnCode ReleaseGraphicPSO(GraphicsPSO* pso) override;
    ReturnCode CreateDescriptorHeap(DescriptorHeapType heapType, const DescriptorHeapDesc& desc, const char* name,
                                    DescriptorHeap** heap) override;
    ReturnCode CloneDescriptorHeap(const DescriptorHeap* source, const char* name, DescriptorHeap** heap) override;
    ReturnCode CreateFramebuffer(uint64_t renderTargetsCount, Texture2D** renderTargets, Texture2D* depthStencil,
                                 const char* name, Framebuffer** framebuffer) override;
    ReturnCode ReleaseFramebuffer(Framebuffer* framebuffer) override;

    // VulkanRHICommands.cpp
    ReturnCode UploadBuffer(Buffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    ReturnCode UploadBufferSlow(Buffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    ReturnCode UploadTextureSlow(Texture3D* texture, const UploadData& uploadData) override;
    ReturnCode GetBufferData(Buffer* buffer, void* destination, uint64_t size, uint64_t offset) override;
    ReturnCode GetBufferDataImmediately(Buffer* buffer, void* destination, uint64_t size, uint64_t offset) override;
    ReturnCode Dispatch(const DispatchDesc& desc) override;
    ReturnCode DrawIndexedInstanced(const DrawIndexedInstancedDesc& desc) override;
    ReturnCode DrawInstanced(const DrawInstancedDesc& desc) override;
    ReturnCode DispatchIndirect(const DispatchIndirectDesc& desc) override;
    ReturnCode DrawInstancedIndirect(const DrawInstancedIndirectDesc& desc) override;
    ReturnCode DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc& desc) override;
    ReturnCode CopyBufferRegion(Buffer* dstBuffer, uint32_t dstOffset, Buffer* srcBuffer, uint32_t srcOffset,
                                uint32_t size) override;
    ReturnCode ClearFormattedBuffer(Buffer* buffer, uint32_t bufferSize, uint8_t clearValue,
                                    const DescriptorLocation& descriptorLocation) override;

    Integration::VulkanGFXCore* GetGFXCore() const { return m_GFXCore.get(); }
    size_t GetPendingReleaseCount() const { return m_GarbageCollectionQueue.Size(); }

private:
    // VulkanRHILifecycle.cpp
    ReturnCode LoadAPIProcs();
    // Queues a released object until the open (or next) recording has completed on the GPU.
    ReturnCode DeferRelease(GarbageCollectableItem* item);
    // Null is a no-op; a handle that is not an Item (another runtime's) is refused rather than queued.
    template <typename Item, typename Handle>
    ReturnCode DeferReleaseHandle(Handle* handle)
    {
        if (handle == nullptr) {
            return VRHI_SUCCESS;
        }
        auto* item = dynamic_cast<Item*>(handle);
        return item ? DeferRelease(item) : VRHI_INVALID_ARGUMENT;
    }
    void* GetRenderDocDevicePointer() const;

    // VulkanRHICommands.cpp: the upload ring buffer's 1 MiB buffer, made at Initialize and destroyed at
    // once by Release (after the GPU is idle).
    ReturnCode InitializeUploadRingBuffer();
    void DestroyUploadRingBuffer();

    std::shared_ptr<Integration::VulkanGFXCore> m_GFXCore;
    CoreFenceSource<Integration::VulkanGFXCore> m_FenceSource;
    GarbageCollectionQueue m_GarbageCollectionQueue;
    // Every creation and destruction passes no allocator.
    const VkAllocationCallbacks* m_AllocationCallbacks = nullptr;
    VkPhysicalDeviceMemoryProperties m_MemoryProperties{};
    // Textures made by RegisterTexture2D/3D and not yet released; their layouts are reported to the core
    // at every StartRecording.
    std::unordered_set<VulkanTextureTracking*> m_RegisteredTextures;
    VulkanUploadRingBuffer* m_UploadRingBuffer = nullptr; // owned
    // VulkanRHICommands.cpp: the barriers of the command being recorded; reused so that recording
    // allocates nothing once warm.
    BarrierBatch m_BarrierBatch;
    bool m_Initialized = false;
};

} // namespace Velmar::RHI::APIVulkan
