#pragma once

// A host's Direct3D 12 device for the native tests: libvkd3d over lavapipe at feature level 11_0 (the
// highest it offers), behind the D3D12GFXCore interface and a D3D12GFXCoreVT made of it.
//
//   D3D12HostCore        the device, one direct queue and fence, a fresh allocator and list per recording;
//                        keeps what every StopRecording was handed, and answers GetBufferResource etc.
//                        for the resources a test registers with AddHostResource.
//   D3D12RuntimeTest     fixture (Vulkan validation log on): a host core and a runtime made through the
//                        factory exports with the core's table, as hosts do, initialised in SetUp and
//                        released in TearDown before the validation checks.

#include "VulkanTesting/VulkanValidationLog.h"

#include <Velmar/VelmarRHI.h>

#include "Core/GFXCore.h"
#include "Core/RHIRuntime.h"
#include "D3D12/D3D12Include.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Velmar::RHI::Tests {

// Feature level of every device the native tests make: libvkd3d refuses 12_0.
inline constexpr D3D_FEATURE_LEVEL D3D12_TEST_FEATURE_LEVEL = D3D_FEATURE_LEVEL_11_0;

// A device at D3D12_TEST_FEATURE_LEVEL; null (and a gtest failure) when none can be made.
ID3D12Device* CreateD3D12TestDevice();

class D3D12HostCore final : public Integration::D3D12GFXCore {
public:
    D3D12HostCore() = default;
    D3D12HostCore(const D3D12HostCore&) = delete;
    D3D12HostCore& operator=(const D3D12HostCore&) = delete;
    // Waits for the queue, then releases everything it made.
    ~D3D12HostCore() override;

    // Device, queue and fence. False (and a gtest failure message) when any step fails.
    bool Create();

    // The table a host hands to Velmar_RHI_RHIFactory_UseGFXCore; user_data is this core.
    D3D12GFXCoreVT Table();

    // A host resource that the runtime may register under handle (the core takes a reference).
    void AddHostResource(uint64_t handle, ID3D12Resource* resource);
    // A committed buffer on the default heap in `state`, for tests that register host buffers.
    ID3D12Resource* CreateBufferResource(uint64_t size, D3D12_RESOURCE_STATES state,
                                         D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE);

    // Submits an empty list and waits until the fence has passed everything submitted.
    void WaitIdle();

    // What StopRecording was handed, one entry per call (internal submissions included).
    const std::vector<std::vector<D3D12ResourceStateRecord>>& Submissions() const { return m_Submissions; }
    // The next StopRecording fails with this status (and submits nothing) when not VRHI_SUCCESS.
    void FailNextStop(ReturnCode status) { m_FailNextStop = status; }
    uint64_t CompletedFenceValue() const { return m_Fence ? m_Fence->GetCompletedValue() : 0; }
    int StartCount() const { return m_StartCount; }

    GFXAPI GetGFXAPI() override { return GFXAPI::D3D12; }
    ID3D12Device* GetDevice() override { return m_Device; }
    ID3D12GraphicsCommandList* GetCommandList() override { return m_CommandList; }
    ID3D12Fence* GetFence() override { return m_Fence; }
    uint64_t GetCurrentFenceValue() override { return m_NextFenceValue; }
    ID3D12CommandQueue* GetCommandQueue() override { return m_Queue; }
    ReturnCode GetBufferResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode GetTexture2DResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode GetTexture3DResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode StartRecording() override;
    ReturnCode StopRecording(uint64_t recordsCount, const D3D12ResourceStateRecord* records,
                             void** completionEvent) override;

private:
    ReturnCode LookUp(uint64_t resourceHandle, ID3D12Resource** resource);
    // Releases the allocators and lists of submissions the fence has passed.
    void CollectFinished();

    ID3D12Device* m_Device = nullptr;
    ID3D12CommandQueue* m_Queue = nullptr;
    ID3D12Fence* m_Fence = nullptr;
    ID3D12CommandAllocator* m_Allocator = nullptr;
    ID3D12GraphicsCommandList* m_CommandList = nullptr;
    uint64_t m_NextFenceValue = 1;
    struct Pending {
        uint64_t fenceValue;
        ID3D12CommandAllocator* allocator;
        ID3D12GraphicsCommandList* list;
    };
    std::vector<Pending> m_Pending;
    std::map<uint64_t, ID3D12Resource*> m_HostResources;
    std::vector<std::vector<D3D12ResourceStateRecord>> m_Submissions;
    ReturnCode m_FailNextStop = VRHI_SUCCESS;
    int m_StartCount = 0;
};

// Runtime on a D3D12HostCore, made through the factory exports with the core's table.
class D3D12RuntimeTest : public VulkanValidatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    RHIRuntime* Runtime() const { return m_Runtime; }
    D3D12HostCore& Core() { return *m_Core; }
    // Releases the runtime now (TearDown then has nothing to release).
    void ReleaseRuntime();

private:
    std::unique_ptr<D3D12HostCore> m_Core;
    RHIRuntime* m_Runtime = nullptr;
};

} // namespace Velmar::RHI::Tests
