// The library's own Direct3D 12 device, queue, fence and recordings, for runtimes made without a host
// core. One per process, shared by every standalone runtime; it holds one recording at a time and refuses
// a second start, so two runtimes never mix their commands in one list.
#pragma once

#include "Core/GFXCore.h"
#include "D3D12/D3D12Include.h"

#include <cstdint>
#include <unordered_map>

namespace Velmar::RHI::Standalone::D3D12 {

class D3D12StandaloneGFXCore final : public Integration::D3D12GFXCore {
public:
    D3D12StandaloneGFXCore();
    // Waits for the submitted work and releases every native object (only a test or a failed core is
    // ever destroyed; the process-wide one lives until the process ends).
    ~D3D12StandaloneGFXCore() override;

    D3D12StandaloneGFXCore(const D3D12StandaloneGFXCore&) = delete;
    D3D12StandaloneGFXCore& operator=(const D3D12StandaloneGFXCore&) = delete;

    GFXAPI GetGFXAPI() override;
    ID3D12Device* GetDevice() override;
    ID3D12GraphicsCommandList* GetCommandList() override;
    ID3D12Fence* GetFence() override;
    uint64_t GetCurrentFenceValue() override;
    ID3D12CommandQueue* GetCommandQueue() override;
    // The standalone core has no host resources: VRHI_NOT_SUPPORTED, the out-parameter untouched.
    ReturnCode GetBufferResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode GetTexture2DResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode GetTexture3DResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    // VRHI_FAILED while a recording is open or when the allocator or list cannot be made.
    ReturnCode StartRecording() override;
    // Closes, submits and signals the open recording; VRHI_FAILED when none is open or a step fails.
    ReturnCode StopRecording(uint64_t recordsCount, const D3D12ResourceStateRecord* records,
                             void** completionEvent) override;

    // D3D12StandaloneGFXCoreWindows.cpp: DXGI factory, adapter choice, a device at feature level 12_0,
    // then InitializeWithDevice. VRHI_FAILED on any failure, with nothing left behind.
    ReturnCode Initialize(bool forceSoftwareDevice, uint32_t adapterIndex);
    // Takes over one reference of device and makes the queue and the fence; VRHI_FAILED (and the device
    // released) when either cannot be made.
    ReturnCode InitializeWithDevice(ID3D12Device* device);

    // Releases the allocators and lists of finished recordings; with wait, waits for all of them.
    void CollectFinishedWork(bool wait);

    size_t GetPendingWorkCount() const { return m_PendingWork.size(); }

private:
    void DiscardRecording();

    ID3D12Device* m_Device = nullptr;
    ID3D12CommandQueue* m_Queue = nullptr;
    ID3D12CommandAllocator* m_Allocator = nullptr;
    ID3D12GraphicsCommandList* m_CommandList = nullptr;
    ID3D12Fence* m_Fence = nullptr;
    uint64_t m_NextFenceValue = 1;
    // Each submitted allocator and list, with the event set when the GPU has passed its fence value.
    std::unordered_map<HANDLE, IUnknown*> m_PendingWork;
};

} // namespace Velmar::RHI::Standalone::D3D12
