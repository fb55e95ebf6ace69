// The standalone Direct3D 12 core's recordings, fence values and pending work, on a libvkd3d device handed
// to it in place of the DXGI adapter choice (which this machine has no DXGI for); and the factory's answer
// when that choice fails.
#include "D3D12Testing/D3D12HostCore.h"

#include "Core/BackendSeams.h"
#include "Core/RHIInterface.h"
#include "D3D12/D3D12StandaloneGFXCore.h"

#include <gtest/gtest.h>

#include <memory>

namespace Velmar::RHI::Tests {
namespace {

using Standalone::D3D12::D3D12StandaloneGFXCore;

// Runs the standalone Direct3D 12 core on a device made for the test, skipping the adapter choice.
// The fixture makes a new core for each test and destroys it before the base teardown. MakeRuntime
// lends that core to runtimes without handing over ownership. The tests check that the fence value
// advances once per stop, that finished recordings are collected, that starts and stops must pair,
// that the core offers no host resources, and that two runtimes on one core cannot record at once.
// They also check struct-returning methods called through CallReturningRecord, and that the
// factory refuses D3D12 each time when the standalone device cannot be made.
class D3D12StandaloneCore : public VulkanValidatedTest {
protected:
    void SetUp() override
    {
        VulkanValidatedTest::SetUp();
        m_Core = std::make_unique<D3D12StandaloneGFXCore>();
        // A test device takes the place of the adapter choice, which needs DXGI.
        ID3D12Device* device = CreateD3D12TestDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(m_Core->InitializeWithDevice(device), VRHI_SUCCESS);
    }

    void TearDown() override
    {
        // The core is destroyed before the base teardown runs.
        m_Core.reset();
        VulkanValidatedTest::TearDown();
    }

    // A standalone runtime on the core, as the factory makes one (the core is not owned).
    RHIRuntime* MakeRuntime()
    {
        RHIRuntime* runtime = nullptr;
        // Aliasing a null owner gives a shared_ptr that never deletes the core; m_Core keeps
        // ownership, so runtimes must be released before TearDown.
        std::shared_ptr<Integration::D3D12GFXCore> borrowed(std::shared_ptr<Integration::D3D12GFXCore>(), m_Core.get());
        EXPECT_EQ(APID3D12::CreateD3D12RHI(borrowed, &runtime), VRHI_SUCCESS);
        EXPECT_EQ(runtime->Initialize(), VRHI_SUCCESS);
        return runtime;
    }

    std::unique_ptr<D3D12StandaloneGFXCore> m_Core;
};

void StopAndWait(D3D12StandaloneGFXCore& core)
{
    void* event = nullptr;
    // Zero records with a null array: nothing is handed over for the standalone core.
    ASSERT_EQ(core.StopRecording(0, nullptr, &event), VRHI_SUCCESS);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // The event belongs to the caller, who closes it after the wait.
    CloseHandle(event);
}

TEST_F(D3D12StandaloneCore, FenceValueCountsStops)
{
    EXPECT_EQ(m_Core->GetGFXAPI(), GFXAPI::D3D12);
    EXPECT_NE(m_Core->GetCommandQueue(), nullptr);
    // A fresh core has completed nothing and will signal 1 on its first stop.
    EXPECT_EQ(m_Core->GetFence()->GetCompletedValue(), 0u);
    EXPECT_EQ(m_Core->GetCurrentFenceValue(), 1u);
    for (uint64_t stops = 1; stops <= 3; ++stops) {
        ASSERT_EQ(m_Core->StartRecording(), VRHI_SUCCESS);
        EXPECT_NE(m_Core->GetCommandList(), nullptr);
        StopAndWait(*m_Core);
        EXPECT_EQ(m_Core->GetCommandList(), nullptr);
        // Each stop signals the current value and then advances it: after stop n, n is completed
        // and n + 1 is next.
        EXPECT_EQ(m_Core->GetCurrentFenceValue(), stops + 1);
        EXPECT_EQ(m_Core->GetFence()->GetCompletedValue(), stops);
    }
}

TEST_F(D3D12StandaloneCore, EachStopCollectsTheFinishedRecordings)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m_Core->StartRecording(), VRHI_SUCCESS);
        StopAndWait(*m_Core);
        // At most the last recording's allocator and list wait.
        EXPECT_LE(m_Core->GetPendingWorkCount(), 2u);
    }
    // After the forced collection nothing is left waiting, since every recording was already
    // waited on.
    m_Core->CollectFinishedWork(true);
    EXPECT_EQ(m_Core->GetPendingWorkCount(), 0u);
}

TEST_F(D3D12StandaloneCore, RecordingsMustPair)
{
    // Preset to a non-null value to show that the failed stop clears the output.
    void* event = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(m_Core->StopRecording(0, nullptr, &event), VRHI_FAILED);
    EXPECT_EQ(event, nullptr);
    ASSERT_EQ(m_Core->StartRecording(), VRHI_SUCCESS);
    ID3D12GraphicsCommandList* open = m_Core->GetCommandList();
    EXPECT_EQ(m_Core->StartRecording(), VRHI_FAILED);
    // The refused start leaves the open list in place.
    EXPECT_EQ(m_Core->GetCommandList(), open);
    StopAndWait(*m_Core);
}

TEST_F(D3D12StandaloneCore, HasNoHostResources)
{
    // A sentinel value shows that the refused calls do not write their output.
    ID3D12Resource* untouched = reinterpret_cast<ID3D12Resource*>(0x1234);
    EXPECT_EQ(m_Core->GetBufferResource(1, &untouched), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(m_Core->GetTexture2DResource(1, &untouched), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(m_Core->GetTexture3DResource(1, &untouched), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(untouched, reinterpret_cast<ID3D12Resource*>(0x1234));
}

TEST_F(D3D12StandaloneCore, TwoRuntimesNeverRecordAtOnce)
{
    RHIRuntime* first = MakeRuntime();
    RHIRuntime* second = MakeRuntime();
    ASSERT_EQ(first->StartRecording(), VRHI_SUCCESS);
    // The core is already recording for the first runtime, so the second one's start is refused.
    EXPECT_EQ(second->StartRecording(), VRHI_FAILED);
    ASSERT_EQ(first->StopRecording(), VRHI_SUCCESS);
    // Once the first recording stops, the second runtime can start.
    ASSERT_EQ(second->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(second->StopRecording(), VRHI_SUCCESS);
    first->Release();
    second->Release();
}

// Methods that return a record reach libvkd3d's implementation in the form it has.
TEST_F(D3D12StandaloneCore, RecordReturningMethodsAnswerTheRecord)
{
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    desc.NumDescriptors = 7;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    ID3D12DescriptorHeap* heap = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_Core->GetDevice()->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap))));
    // CallReturningRecord calls a method that returns a struct and gives back the record libvkd3d
    // fills in.
    const D3D12_DESCRIPTOR_HEAP_DESC answered = APID3D12::CallReturningRecord(heap, &ID3D12DescriptorHeap::GetDesc);
    EXPECT_EQ(answered.Type, desc.Type);
    EXPECT_EQ(answered.NumDescriptors, 7u);
    EXPECT_EQ(answered.Flags, desc.Flags);
    EXPECT_NE(APID3D12::CallReturningRecord(heap, &ID3D12DescriptorHeap::GetCPUDescriptorHandleForHeapStart).ptr, 0u);
    EXPECT_NE(APID3D12::CallReturningRecord(heap, &ID3D12DescriptorHeap::GetGPUDescriptorHandleForHeapStart).ptr, 0u);
    heap->Release();

    D3D12HostCore host;
    ASSERT_TRUE(host.Create());
    // A host core supplies a real resource so that ID3D12Resource::GetDesc can be checked too.
    ID3D12Resource* buffer = host.CreateBufferResource(4096, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(buffer, nullptr);
    const D3D12_RESOURCE_DESC resourceDesc = APID3D12::CallReturningRecord(buffer, &ID3D12Resource::GetDesc);
    EXPECT_EQ(resourceDesc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
    EXPECT_EQ(resourceDesc.Width, 4096u);
    buffer->Release();
}

// Without DXGI the standalone device cannot be made: the first request and every later one answer
// VRHI_NOT_SUPPORTED.
TEST(D3D12StandaloneFactory, FailedStandaloneCoreIsNotRetried)
{
    // A new factory each time: every attempt gets VRHI_NOT_SUPPORTED and leaves neither a runtime
    // nor a core behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RHIFactoryImpl factory;
        ASSERT_EQ(factory.SetGFXAPI(GFXAPI::D3D12), VRHI_SUCCESS);
        RHIRuntime* runtime = nullptr;
        EXPECT_EQ(factory.Create(&runtime), VRHI_NOT_SUPPORTED);
        EXPECT_EQ(runtime, nullptr);
        EXPECT_EQ(factory.GetGFXCore(), nullptr);
    }
}

} // namespace
} // namespace Velmar::RHI::Tests
