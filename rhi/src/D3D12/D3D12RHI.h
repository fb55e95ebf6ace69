// The Direct3D 12 runtime. One class, implemented by area:
//   D3D12RHILifecycle.cpp    lifecycle, recording, feature queries, deferred release
//   D3D12RHIInternal.cpp     state tracking of resources, barrier batches, internal submissions
//   D3D12RHIResources.cpp    resources, registration, views, samplers and framebuffers
//   D3D12RHIDescriptors.cpp  descriptor heaps, root signatures and pipelines
//   D3D12RHICommands.cpp     dispatches, draws, clears, uploads, read-backs, copies and queries
//   D3D12PIX.cpp             debug regions and frame captures
#pragma once

#include "Core/GFXCore.h"
#include "Core/RHIRuntime.h"
#include "D3D12/D3D12Include.h"
#include "D3D12/D3D12RHIInternal.h"
#include "D3D12/D3D12ResourceTransitionManager.h"
#include "D3D12/D3D12UploadRingBuffer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Velmar::RHI::APID3D12 {

class D3D12Buffer;
class D3D12Texture2D;
class D3D12Texture3D;

// The resource bindings of a dispatch or draw description.
struct D3D12Bindings {
    uint64_t CBVsCount = 0;
    Buffer* const* CBVs = nullptr;
    uint64_t SRVsCount = 0;
    Resource* const* SRVs = nullptr;
    uint64_t UAVsCount = 0;
    Resource* const* UAVs = nullptr;
};

template <class TDesc> D3D12Bindings BindingsOf(const TDesc& desc)
{
    return D3D12Bindings{desc.CBVsCount, desc.CBVs, desc.SRVsCount, desc.SRVs, desc.UAVsCount, desc.UAVs};
}

class D3D12RHI final : public RHIRuntime {
public:
    explicit D3D12RHI(std::shared_ptr<Integration::D3D12GFXCore> core);
    // Frees the state table and the queue's storage only: Release frees the native objects.
    ~D3D12RHI() override;

    D3D12RHI(const D3D12RHI&) = delete;
    D3D12RHI& operator=(const D3D12RHI&) = delete;

    // D3D12RHILifecycle.cpp
    ReturnCode Initialize() override;
    void Release() override;
    ReturnCode GarbageCollect() override;
    GFXAPI GetGFXAPI() override;
    bool QueryFeatureSupport(Feature feature) override;
    ReturnCode SetStablePowerState(bool enable) override;
    ReturnCode StartRecording() override;
    ReturnCode StopRecording() override;

    // D3D12RHIResources.cpp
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
    ReturnCode ReleaseBuffer(Buffer* buffer) override;
    ReturnCode ReleaseTexture2D(Texture2D* texture) override;
    ReturnCode ReleaseTexture3D(Texture3D* texture) override;
    ReturnCode ReleaseSampler(Sampler* sampler) override;
    ReturnCode CreateFramebuffer(uint64_t renderTargetsCount, Texture2D** renderTargets, Texture2D* depthStencil,
                                 const char* name, Framebuffer** framebuffer) override;
    ReturnCode ReleaseFramebuffer(Framebuffer* framebuffer) override;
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

    // D3D12RHIDescriptors.cpp
    ReturnCode CreateDescriptorHeap(DescriptorHeapType heapType, const DescriptorHeapDesc& desc, const char* name,
                                    DescriptorHeap** heap) override;
    ReturnCode CloneDescriptorHeap(const DescriptorHeap* source, const char* name, DescriptorHeap** heap) override;
    ReturnCode ReleaseDescriptorHeap(DescriptorHeap* heap) override;
    ReturnCode CompileComputePSO(const ComputePSODesc& desc, ComputePSO** pso) override;
    ReturnCode CompileGraphicPSO(const GraphicsPSODesc& desc, GraphicsPSO** pso) override;
    ReturnCode ReleaseComputePSO(ComputePSO* pso) override;
    ReturnCode ReleaseGraphicPSO(GraphicsPSO* pso) override;

    // D3D12RHICommands.cpp: commands
    ReturnCode Dispatch(const DispatchDesc& desc) override;
    ReturnCode DispatchIndirect(const DispatchIndirectDesc& desc) override;
    ReturnCode DrawInstanced(const DrawInstancedDesc& desc) override;
    ReturnCode DrawIndexedInstanced(const DrawIndexedInstancedDesc& desc) override;
    ReturnCode DrawInstancedIndirect(const DrawInstancedIndirectDesc& desc) override;
    ReturnCode DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc& desc) override;
    ReturnCode ClearFormattedBuffer(Buffer* buffer, uint32_t bufferSize, uint8_t clearValue,
                                    const DescriptorLocation& descriptorLocation) override;
    // D3D12RHICommands.cpp: transfers and queries
    ReturnCode UploadBuffer(Buffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    ReturnCode UploadBufferSlow(Buffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    ReturnCode UploadTextureSlow(Texture3D* texture, const UploadData& uploadData) override;
    ReturnCode GetBufferData(Buffer* buffer, void* destination, uint64_t size, uint64_t offset) override;
    ReturnCode GetBufferDataImmediately(Buffer* buffer, void* destination, uint64_t size, uint64_t offset) override;
    ReturnCode CopyBufferRegion(Buffer* dstBuffer, uint32_t dstOffset, Buffer* srcBuffer, uint32_t srcOffset,
                                uint32_t size) override;
    ReturnCode CreateQueryHeap(QueryHeapType heapType, uint64_t queryCount, const char* name,
                               QueryHeap** heap) override;
    ReturnCode ReleaseQueryHeap(QueryHeap* heap) override;
    ReturnCode SubmitQuery(QueryHeap* queryHeap, uint64_t queryIndex, const QueryDesc* queryDesc) override;
    ReturnCode ResolveQuery(QueryHeap* queryHeap, QueryType queryType, uint64_t firstQuery, uint64_t count,
                            void* result, uint64_t size) override;
    uint64_t GetTimestampFrequency() override;
    TimestampCalibrationInfo GetTimestampCalibration() override;
    uint64_t GetCPUTimestamp() override;

    // D3D12PIX.cpp
    ReturnCode StartDebugRegion(const char* regionName) override;
    ReturnCode EndDebugRegion() override;
    void StartFrameCapture(const char* captureName) override;
    void StopFrameCapture() override;

    // D3D12RHIInternal.cpp: state tracking. Each brings the tracked state of one resource to `state`,
    // adding to the batch the barrier that needs. Upload and read-back buffers are never transitioned.
    void TransitionBuffer(D3D12BarrierBatch& batch, Buffer* buffer, uint32_t state);
    void TransitionTexture2D(D3D12BarrierBatch& batch, Texture2D* texture, uint32_t state);
    void TransitionTexture3D(D3D12BarrierBatch& batch, Texture3D* texture, uint32_t state);
    // Constant buffers, then shader resources (0x40 for a dispatch, 0xC0 for a draw), then unordered
    // access, each in order; null entries are skipped.
    void BindResourceStates(D3D12BarrierBatch& batch, const D3D12Bindings& bindings, bool isDispatch);
    // The open recording's list, or null when no recording is open.
    ID3D12GraphicsCommandList* GetRecordingCommandList() const;
    // Queues a native object until the GPU has passed fenceValue; takes over one reference.
    ReturnCode EnqueueRelease(IUnknown* object, uint64_t fenceValue);
    // Queues a native object until the open (or next) recording has completed.
    ReturnCode EnqueueRelease(IUnknown* object);
    // Stops the open recording on the core, handing it the state records of what the recording used,
    // and empties the table once the core has accepted it. completionEvent (may be null) receives the
    // core's event, which the caller then owns. Used by StopRecording and by internal submissions.
    ReturnCode SubmitRecording(void** completionEvent);
    // See D3D12RHIResources.cpp: releases a runtime-created buffer's native resource now.
    void DestroyBufferImmediately(Buffer* buffer);

    Integration::D3D12GFXCore* GetGFXCore() const { return m_GFXCore.get(); }
    ID3D12Device* GetDevice() const { return m_Device; }
    ID3D12CommandQueue* GetQueue() const { return m_Queue; }
    bool IsRecording() const { return m_Recording; }
    const D3D12ResourceStateTable& GetResourceStates() const { return m_ResourceStates; }
    size_t GetPendingReleaseCount() const { return m_DeferredReleaseQueue.Size(); }
    // Where the upload ring puts its next block if it fits before the end.
    uint64_t GetUploadRingOffset() const { return m_UploadRingBuffer.GetCurrentOffset(); }

private:
    // D3D12RHICommands.cpp: transfers. Transitions, then one buffer copy on the open list.
    void RecordBufferCopy(ID3D12GraphicsCommandList* list, Buffer* dstBuffer, uint64_t dstOffset, Buffer* srcBuffer,
                          uint64_t srcOffset, uint64_t size);
    // Submits the open recording and waits until the GPU has finished it; submitted tells whether the core
    // took it (no recording is open then).
    ReturnCode SubmitAndWait(bool& submitted);

    // States of the host resources and host textures used in the open recording.
    D3D12ResourceStateTable m_ResourceStates;
    D3D12DeferredReleaseQueue m_DeferredReleaseQueue;
    // Bound to the core's fence at Initialize.
    std::unique_ptr<D3D12FenceSource> m_FenceSource;
    D3D12UploadRingBuffer m_UploadRingBuffer;
    ID3D12Device* m_Device = nullptr;      // the core's
    ID3D12CommandQueue* m_Queue = nullptr; // the core's
    std::shared_ptr<Integration::D3D12GFXCore> m_GFXCore;
    // Command signatures of the indirect commands.
    ID3D12CommandSignature* m_DrawSignature = nullptr;
    ID3D12CommandSignature* m_DrawIndexedSignature = nullptr;
    ID3D12CommandSignature* m_DispatchSignature = nullptr;
    std::array<bool, static_cast<size_t>(Feature::Count)> m_Features{};
    // The barriers of the command being recorded; reused so that recording allocates nothing once warm.
    D3D12BarrierBatch m_BarrierBatch;
    bool m_Initialized = false;
    bool m_Recording = false;
};

} // namespace Velmar::RHI::APID3D12
