// The Direct3D 12 runtime's lifecycle, recording, state tracking and deferred release on libvkd3d,
// through a host core made as a host makes one. Handles are made here where the resource operations are
// not what is tested: a buffer or texture handle is only its native resource and where its state lives.
#include "D3D12Testing/D3D12HostCore.h"

#include "Core/BackendSeams.h"

#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include <memory>
#include <string>

namespace Velmar::RHI::Tests {
namespace {

using APID3D12::D3D12BarrierBatch;
using APID3D12::D3D12Bindings;
using APID3D12::D3D12Buffer;
using APID3D12::D3D12RHI;
using APID3D12::D3D12Texture2D;

// Drives the Direct3D 12 runtime through the fixture's host core and checks what reaches that
// core. Recordings must pair StartRecording with StopRecording, and each stop hands the core one
// list of state records. BindResourceStates and TransitionBuffer fill a barrier batch that Flush
// records on the open list. A handle made with isInternal false is not transitioned on first use:
// its first state is written into the records instead, and the table is cleared after each stop. A
// handle made with isInternal true keeps its state in the handle across recordings and gets
// transition barriers. PartialCore withholds the device or queue, or answers another API, to test
// Initialize, and the last test covers the native wait stall handler.
constexpr uint32_t UNORDERED_ACCESS = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
constexpr uint32_t COPY_DEST = D3D12_RESOURCE_STATE_COPY_DEST;
constexpr uint32_t DISPATCH_READ = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
// DRAW_READ contains every bit of DISPATCH_READ, so a resource already in DRAW_READ can be read by
// a dispatch without a barrier.
constexpr uint32_t DRAW_READ = DISPATCH_READ | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;

// Counts without clearing the batch, so the same batch can still be flushed afterwards.
uint32_t CountOfType(const D3D12BarrierBatch& batch, D3D12_RESOURCE_BARRIER_TYPE type)
{
    uint32_t count = 0;
    for (const D3D12_RESOURCE_BARRIER& barrier : batch.GetBarriers()) {
        count += barrier.Type == type ? 1 : 0;
    }
    return count;
}

class D3D12RuntimeLifecycle : public D3D12RuntimeTest {
protected:
    // Gives access to D3D12RHI members that the RHIRuntime interface lacks; the fixture's runtime
    // is expected to be a D3D12RHI.
    D3D12RHI& Rhi() { return *dynamic_cast<D3D12RHI*>(Runtime()); }

    // A buffer handle over a new default-heap resource; runtime-created ones start in COMMON.
    std::unique_ptr<D3D12Buffer> MakeBuffer(bool isInternal, ResourceHeapType heapType = ResourceHeapType::Default)
    {
        auto buffer = std::make_unique<D3D12Buffer>();
        // The state matches the heap type: upload starts in GENERIC_READ, readback in COPY_DEST,
        // default in COMMON; currentState gets the same value so the handle agrees with the
        // resource.
        const uint32_t initial = heapType == ResourceHeapType::Upload     ? D3D12_RESOURCE_STATE_GENERIC_READ
                                 : heapType == ResourceHeapType::Readback ? D3D12_RESOURCE_STATE_COPY_DEST
                                                                          : D3D12_RESOURCE_STATE_COMMON;
        // 256 bytes is enough for the bindings here; the UAV flag is needed because several tests
        // bind the buffer as a UAV.
        buffer->resource = Core().CreateBufferResource(256, static_cast<D3D12_RESOURCE_STATES>(initial),
                                                       D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
        buffer->isInternal = isInternal;
        buffer->heapType = heapType;
        buffer->currentState = initial;
        // Kept so TearDown can drop the test's reference after the runtime is gone.
        m_Resources.push_back(buffer->resource);
        return buffer;
    }

    // Only the resource and the isInternal flag matter to the state tracking tested here, so a
    // 256-byte buffer resource stands behind the texture handle.
    std::unique_ptr<D3D12Texture2D> MakeTexture(bool isInternal)
    {
        auto texture = std::make_unique<D3D12Texture2D>();
        texture->resource = Core().CreateBufferResource(256, D3D12_RESOURCE_STATE_COMMON);
        texture->isInternal = isInternal;
        m_Resources.push_back(texture->resource);
        return texture;
    }

    // Records the batch on the open list, as every recording operation does before its command.
    void Flush(D3D12BarrierBatch& batch)
    {
        // Flushing needs an open recording; the ASSERT returns from this helper only, not from the
        // calling test.
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        ASSERT_NE(list, nullptr);
        APID3D12::FlushBarriers(batch, list);
    }

    void TearDown() override
    {
        // The runtime goes first, since releasing it can still submit a recording that refers to
        // these resources.
        ReleaseRuntime();
        for (ID3D12Resource* resource : m_Resources) {
            resource->Release();
        }
        D3D12RuntimeTest::TearDown();
    }

private:
    // One reference per resource, owned by the fixture and dropped in TearDown.
    std::vector<ID3D12Resource*> m_Resources;
};

TEST_F(D3D12RuntimeLifecycle, RecordingIsSubmittedToTheHostCore)
{
    EXPECT_EQ(Runtime()->GetGFXAPI(), GFXAPI::D3D12);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_NE(Core().GetCommandList(), nullptr);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Core().GetCommandList(), nullptr);
    ASSERT_EQ(Core().Submissions().size(), 1u);
    // No records, because nothing was bound or transitioned in this recording.
    EXPECT_TRUE(Core().Submissions()[0].empty());
}

TEST_F(D3D12RuntimeLifecycle, RecordingsPairAndASecondStartIsRefused)
{
    // A stop with no recording open is refused.
    EXPECT_EQ(Runtime()->StopRecording(), VRHI_FAILED);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->StartRecording(), VRHI_FAILED);
    EXPECT_EQ(Core().StartCount(), 1); // refused before reaching the core
    EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Core().Submissions().size(), 1u);
}

TEST_F(D3D12RuntimeLifecycle, FeaturesOfACoreWithAQueue)
{
    EXPECT_TRUE(Runtime()->QueryFeatureSupport(Feature::Timestamp));
    EXPECT_TRUE(Runtime()->QueryFeatureSupport(Feature::TimestampCalibration));
    // libvkd3d over lavapipe reports a unified-memory architecture.
    EXPECT_TRUE(Runtime()->QueryFeatureSupport(Feature::UnifiedMemory));
    // The fixture has already initialized the runtime, so a second Initialize reports that instead
    // of redoing it.
    EXPECT_EQ(Runtime()->Initialize(), VRHI_ALREADY_INITIALIZED);
    // libvkd3d does not implement stable power states: the refusal is a status, not a success.
    EXPECT_EQ(Runtime()->SetStablePowerState(true), VRHI_NOT_SUPPORTED);
}

TEST_F(D3D12RuntimeLifecycle, HostBufferFirstUsedForUnorderedAccessIsExpectedInThatState)
{
    // A host buffer whose state the runtime does not know until its first use.
    auto buffer = MakeBuffer(false);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Resource* uavs[] = {buffer.get()};
    D3D12Bindings bindings;
    bindings.UAVsCount = 1;
    bindings.UAVs = uavs;
    D3D12BarrierBatch batch;
    Rhi().BindResourceStates(batch, bindings, true);
    // No barrier: the first use of a host buffer becomes the state the core must have it in, not a
    // transition.
    EXPECT_TRUE(batch.Empty());
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    ASSERT_EQ(Core().Submissions().size(), 1u);
    ASSERT_EQ(Core().Submissions()[0].size(), 1u);
    const D3D12ResourceStateRecord& record = Core().Submissions()[0][0];
    EXPECT_EQ(record.resource, buffer->resource);
    EXPECT_EQ(record.initialState, UNORDERED_ACCESS);
    // Final equals initial because nothing used the buffer after its first binding.
    EXPECT_EQ(record.finalState, UNORDERED_ACCESS);
    // The table lives for one recording only.
    EXPECT_EQ(Rhi().GetResourceStates().Size(), 0u);
}

TEST_F(D3D12RuntimeLifecycle, TwoWritesOfOneBufferAreSeparatedByAUAVBarrier)
{
    auto created = MakeBuffer(true);
    auto host = MakeBuffer(false);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Resource* uavs[] = {created.get(), host.get()};
    D3D12Bindings bindings;
    bindings.UAVsCount = 2;
    bindings.UAVs = uavs;
    D3D12BarrierBatch batch;

    // The true argument marks a dispatch, so the UAV bindings are writes.
    Rhi().BindResourceStates(batch, bindings, true);
    // The created buffer leaves COMMON; the host buffer's first use needs nothing.
    EXPECT_EQ(CountOfType(batch, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION), 1u);
    EXPECT_EQ(CountOfType(batch, D3D12_RESOURCE_BARRIER_TYPE_UAV), 0u);
    Flush(batch);

    // Both buffers are already in UNORDERED_ACCESS, so the second write needs one UAV barrier per
    // buffer (2) and no transitions.
    Rhi().BindResourceStates(batch, bindings, true);
    EXPECT_EQ(CountOfType(batch, D3D12_RESOURCE_BARRIER_TYPE_UAV), 2u);
    EXPECT_EQ(batch.GetBarriers().size(), 2u);
    Flush(batch);
    // Flushing records the barriers and empties the batch, ready for the next operation.
    EXPECT_TRUE(batch.Empty());
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
}

TEST_F(D3D12RuntimeLifecycle, TextureReadByADrawThenADispatchNeedsNoBarrierAndStaysInTheWiderState)
{
    auto hostTexture = MakeTexture(false);
    auto createdTexture = MakeTexture(true);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Resource* srvs[] = {hostTexture.get(), createdTexture.get()};
    D3D12Bindings bindings;
    bindings.SRVsCount = 2;
    bindings.SRVs = srvs;
    D3D12BarrierBatch batch;

    // false marks a draw, so both textures are wanted in DRAW_READ; only the created one needs a
    // barrier out of COMMON.
    Rhi().BindResourceStates(batch, bindings, false);
    ASSERT_EQ(batch.GetBarriers().size(), 1u); // the created texture leaves COMMON
    Flush(batch);
    // The dispatch wants DISPATCH_READ, which DRAW_READ already holds, so nothing is added and the
    // state is not narrowed.
    Rhi().BindResourceStates(batch, bindings, true);
    EXPECT_TRUE(batch.Empty());

    // A runtime-created texture keeps its state in its handle, like a buffer, and is not handed over.
    EXPECT_EQ(createdTexture->currentState, DRAW_READ);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // The one record is the host texture; the created texture keeps its state in its handle
    // instead.
    ASSERT_EQ(Core().Submissions()[0].size(), 1u);
    EXPECT_EQ(Core().Submissions()[0][0].initialState, DRAW_READ);
    EXPECT_EQ(Core().Submissions()[0][0].finalState, DRAW_READ);
}

TEST_F(D3D12RuntimeLifecycle, CreatedBufferKeepsItsStateAcrossRecordings)
{
    auto buffer = MakeBuffer(true);
    D3D12BarrierBatch batch;
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Rhi().TransitionBuffer(batch, buffer.get(), UNORDERED_ACCESS);
    Flush(batch);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // A created buffer never appears in the records; its state stays in the handle.
    EXPECT_TRUE(Core().Submissions()[0].empty());

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // The barrier starts from UNORDERED_ACCESS, the state the handle kept from the first
    // recording, not COMMON.
    Rhi().TransitionBuffer(batch, buffer.get(), COPY_DEST);
    ASSERT_EQ(batch.GetBarriers().size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(batch.GetBarriers()[0].Transition.StateBefore), UNORDERED_ACCESS);
    EXPECT_EQ(static_cast<uint32_t>(batch.GetBarriers()[0].Transition.StateAfter), COPY_DEST);
    Flush(batch);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    EXPECT_EQ(buffer->currentState, COPY_DEST);
}

TEST_F(D3D12RuntimeLifecycle, UploadAndReadbackBuffersAreNeverTransitioned)
{
    auto upload = MakeBuffer(true, ResourceHeapType::Upload);
    auto readback = MakeBuffer(true, ResourceHeapType::Readback);
    D3D12BarrierBatch batch;
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Rhi().TransitionBuffer(batch, upload.get(), D3D12_RESOURCE_STATE_COPY_SOURCE);
    Rhi().TransitionBuffer(batch, readback.get(), COPY_DEST);
    Rhi().TransitionBuffer(batch, upload.get(), DISPATCH_READ);
    // Requests for upload and readback buffers are ignored: no barrier is added and the state set
    // at creation stays.
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(upload->currentState, static_cast<uint32_t>(D3D12_RESOURCE_STATE_GENERIC_READ));
    EXPECT_EQ(readback->currentState, COPY_DEST);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
}

TEST_F(D3D12RuntimeLifecycle, OneRecordPerDistinctResourceInAddressOrder)
{
    auto first = MakeBuffer(false);
    auto second = MakeBuffer(false);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // first appears twice among the CBVs and second appears again as an SRV, yet each resource
    // gets a single record.
    Buffer* cbvs[] = {first.get(), second.get(), first.get()};
    // A null slot is skipped rather than recorded.
    Resource* srvs[] = {nullptr, second.get()};
    D3D12Bindings bindings;
    bindings.CBVsCount = 3;
    bindings.CBVs = cbvs;
    bindings.SRVsCount = 2;
    bindings.SRVs = srvs;
    D3D12BarrierBatch batch;
    Rhi().BindResourceStates(batch, bindings, true);
    // Binding the same set twice adds no records.
    Rhi().BindResourceStates(batch, bindings, true);
    Flush(batch);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    const std::vector<D3D12ResourceStateRecord>& records = Core().Submissions()[0];
    ASSERT_EQ(records.size(), 2u);
    // Records come sorted by resource address.
    EXPECT_LT(reinterpret_cast<uintptr_t>(records[0].resource), reinterpret_cast<uintptr_t>(records[1].resource));
    for (const D3D12ResourceStateRecord& record : records) {
        // The initial state is the one from the first use, as a constant buffer, even for the
        // buffer also bound as an SRV later.
        EXPECT_EQ(record.initialState, static_cast<uint32_t>(D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER));
    }
}

TEST_F(D3D12RuntimeLifecycle, FailedStopKeepsTheStatesForTheNextTry)
{
    auto buffer = MakeBuffer(false);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    D3D12BarrierBatch batch;
    Rhi().TransitionBuffer(batch, buffer.get(), UNORDERED_ACCESS);
    Core().FailNextStop(VRHI_OUT_OF_DEVICE_MEMORY);
    // The core's failure is passed on unchanged.
    EXPECT_EQ(Runtime()->StopRecording(), VRHI_OUT_OF_DEVICE_MEMORY);
    // The state table and the open recording both survive the failed stop, so the next stop
    // submits the same record.
    EXPECT_EQ(Rhi().GetResourceStates().Size(), 1u);
    EXPECT_TRUE(Rhi().IsRecording());

    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Core().Submissions().size(), 1u);
    EXPECT_EQ(Core().Submissions()[0].size(), 1u);
}

TEST_F(D3D12RuntimeLifecycle, ReleasedObjectLivesUntilTheFencePassesItsRecording)
{
    // The queue takes over the creation reference, so with the AddRef below the count is 2 and the
    // final Release brings it to 0.
    ID3D12Resource* resource = Core().CreateBufferResource(64, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(resource, nullptr);
    resource->AddRef(); // the test's own reference, to watch the count
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Rhi().EnqueueRelease(resource), VRHI_SUCCESS);
    // The recording that might use the object has not been submitted, so it is still held.
    EXPECT_EQ(Runtime()->GarbageCollect(), VRHI_ITEMS_PENDING);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // Only after the fence passes this recording's value can the collector release it.
    Core().WaitIdle();
    EXPECT_EQ(Runtime()->GarbageCollect(), VRHI_SUCCESS);
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), 0u);
    EXPECT_EQ(resource->Release(), 0u); // the queue released its reference
}

TEST_F(D3D12RuntimeLifecycle, ReleaseSubmitsAnOpenRecordingAndReleasesEverythingQueued)
{
    auto buffer = MakeBuffer(false);
    ID3D12Resource* resource = Core().CreateBufferResource(64, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(resource, nullptr);
    resource->AddRef();
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    D3D12BarrierBatch batch;
    Rhi().TransitionBuffer(batch, buffer.get(), COPY_DEST);
    ASSERT_EQ(Rhi().EnqueueRelease(resource), VRHI_SUCCESS);

    // Releasing the runtime stops the open recording and then submits one of its own before
    // releasing what was queued.
    ReleaseRuntime();
    // The open recording with its record, then the runtime's own empty one.
    ASSERT_EQ(Core().Submissions().size(), 2u);
    EXPECT_EQ(Core().Submissions()[0].size(), 1u);
    EXPECT_TRUE(Core().Submissions()[1].empty());
    EXPECT_EQ(resource->Release(), 0u);
}

TEST_F(D3D12RuntimeLifecycle, InternalSubmissionHandsItsStatesToTheCore)
{
    auto buffer = MakeBuffer(false);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    D3D12BarrierBatch batch;
    Rhi().TransitionBuffer(batch, buffer.get(), D3D12_RESOURCE_STATE_COPY_SOURCE);
    void* event = nullptr;
    // Submits the open recording and returns an event the caller must wait on and close.
    ASSERT_EQ(Rhi().SubmitRecording(&event), VRHI_SUCCESS);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    CloseHandle(event);
    ASSERT_EQ(Core().Submissions().size(), 1u);
    ASSERT_EQ(Core().Submissions()[0].size(), 1u);
    // The record from the internal submission reaches the core just as a normal stop's would.
    EXPECT_EQ(Core().Submissions()[0][0].initialState, static_cast<uint32_t>(D3D12_RESOURCE_STATE_COPY_SOURCE));
    // The recording is closed afterwards; the caller must start a new one before recording again.
    EXPECT_FALSE(Rhi().IsRecording());
}

// A core that answers from a host core but leaves out what a test names.
class PartialCore final : public Integration::D3D12GFXCore {
public:
    // The host core is held by reference, so it must outlive this wrapper and any runtime built on
    // it.
    PartialCore(D3D12HostCore& inner, bool withDevice, bool withQueue, GFXAPI api)
        : m_Inner(inner), m_WithDevice(withDevice), m_WithQueue(withQueue), m_API(api)
    {
    }
    GFXAPI GetGFXAPI() override { return m_API; }
    // Returning a null device lets a test see Initialize refuse the core.
    ID3D12Device* GetDevice() override { return m_WithDevice ? m_Inner.GetDevice() : nullptr; }
    ID3D12GraphicsCommandList* GetCommandList() override { return m_Inner.GetCommandList(); }
    ID3D12Fence* GetFence() override { return m_Inner.GetFence(); }
    uint64_t GetCurrentFenceValue() override { return m_Inner.GetCurrentFenceValue(); }
    // Returning a null queue lets a test see timestamp support switch off while Initialize still
    // succeeds.
    ID3D12CommandQueue* GetCommandQueue() override { return m_WithQueue ? m_Inner.GetCommandQueue() : nullptr; }
    ReturnCode GetBufferResource(uint64_t handle, ID3D12Resource** out) override
    {
        return m_Inner.GetBufferResource(handle, out);
    }
    ReturnCode GetTexture2DResource(uint64_t handle, ID3D12Resource** out) override
    {
        return m_Inner.GetTexture2DResource(handle, out);
    }
    ReturnCode GetTexture3DResource(uint64_t handle, ID3D12Resource** out) override
    {
        return m_Inner.GetTexture3DResource(handle, out);
    }
    ReturnCode StartRecording() override { return m_Inner.StartRecording(); }
    ReturnCode StopRecording(uint64_t count, const D3D12ResourceStateRecord* records, void** event) override
    {
        return m_Inner.StopRecording(count, records, event);
    }

private:
    D3D12HostCore& m_Inner;
    bool m_WithDevice;
    bool m_WithQueue;
    GFXAPI m_API;
};

struct PartialCoreCase {
    const char* name;
    bool withDevice;
    bool withQueue;
    GFXAPI api;
    // Expected result of Initialize on this core.
    ReturnCode initialized;
    // Expected answer for both timestamp features, checked only when Initialize succeeds.
    bool timestamps;
};

void PrintTo(const PartialCoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class D3D12RuntimeOnPartialCore : public VulkanValidatedTest, public testing::WithParamInterface<PartialCoreCase> {};

TEST_P(D3D12RuntimeOnPartialCore, InitializeAndFeaturesFollowWhatTheCoreGives)
{
    const PartialCoreCase& c = GetParam();
    {
        D3D12HostCore host;
        ASSERT_TRUE(host.Create());
        auto core = std::make_shared<PartialCore>(host, c.withDevice, c.withQueue, c.api);
        RHIRuntime* runtime = nullptr;
        ASSERT_EQ(APID3D12::CreateD3D12RHI(core, &runtime), VRHI_SUCCESS);
        // A core without a device, or one that answers Vulkan, is refused with
        // VRHI_INVALID_ARGUMENT.
        EXPECT_EQ(runtime->Initialize(), c.initialized);
        if (c.initialized == VRHI_SUCCESS) {
            EXPECT_EQ(runtime->QueryFeatureSupport(Feature::Timestamp), c.timestamps);
            EXPECT_EQ(runtime->QueryFeatureSupport(Feature::TimestampCalibration), c.timestamps);
        } else {
            // A runtime that failed to initialize refuses to record and never reaches the host
            // core, so its start count stays 0.
            EXPECT_EQ(runtime->StartRecording(), VRHI_NOT_INITIALIZED);
            EXPECT_EQ(host.StartCount(), 0);
        }
        // Released inside the block so the runtime is gone before the host core it borrows is
        // destroyed.
        runtime->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cores, D3D12RuntimeOnPartialCore,
    testing::Values(PartialCoreCase{"Complete", true, true, GFXAPI::D3D12, VRHI_SUCCESS, true},
                    PartialCoreCase{"WithoutQueue", true, false, GFXAPI::D3D12, VRHI_SUCCESS, false},
                    PartialCoreCase{"WithoutDevice", false, true, GFXAPI::D3D12, VRHI_INVALID_ARGUMENT, false},
                    PartialCoreCase{"AnsweringVulkan", true, true, GFXAPI::Vulkan, VRHI_INVALID_ARGUMENT, false}),
    [](const testing::TestParamInfo<PartialCoreCase>& info) { return std::string(info.param.name); });

// On libvkd3d a wait without end that stalls calls the handler of the queue's owner, which here sets
// the event itself; a removal by another context leaves the handler in place. A thread sets the event
// after five seconds so that a handler never called fails the test instead of hanging it.
TEST(D3D12NativeEvents, StalledWaitWithoutEndCallsTheStallHandler)
{
    struct Stall {
        HANDLE event = nullptr;
        std::atomic<int> calls{0};
    } stall;
    // Flags 0 give an auto-reset event that starts unsignaled.
    stall.event = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    ASSERT_NE(stall.event, nullptr);
    // The stall handler is registered with the Stall struct as its context.
    APID3D12::SetNativeWaitStallHandler(
        [](void* context) {
            auto& s = *static_cast<Stall*>(context);
            ++s.calls;
            SetEvent(s.event);
        },
        &stall);
    int someoneElse = 0;
    // Removal with a context that did not register the handler must leave it in place.
    APID3D12::SetNativeWaitStallHandler(nullptr, &someoneElse);
    std::atomic<bool> woken{false};
    // Polls for up to 500 × 10 ms = 5 s before setting the event itself.
    std::thread fallback([&] {
        for (int i = 0; i < 500 && !woken; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!woken) {
            SetEvent(stall.event);
        }
    });
    // The wait never ends on its own, so only a handler call or the fallback thread can end it.
    EXPECT_EQ(WaitForSingleObject(stall.event, INFINITE), WAIT_OBJECT_0);
    woken = true;
    // Exactly one call shows the handler, not the fallback, woke the wait.
    EXPECT_EQ(stall.calls.load(), 1);
    // Removed with its own context before the event is closed, so a later stall cannot set a
    // closed handle.
    APID3D12::SetNativeWaitStallHandler(nullptr, &stall);
    fallback.join();
    CloseHandle(stall.event);
}

} // namespace
} // namespace Velmar::RHI::Tests
