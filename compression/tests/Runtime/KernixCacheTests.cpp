// The caches and the backend against the recording host table: which runtime calls they make, and when.
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"
#include "Runtime/KernixResourceAllocator.h"

#include "Core/RHIRuntimeVTProxy.h"
#include "RuntimeTables/OperationNames.h"
#include "RuntimeTables/RecordingRuntimeTable.h"

#include "Support/ErrorOf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {
namespace {

using RHI::Testing::RecordedCall;
using RHI::Testing::RecordingRuntimeTable;
using ::testing::HasSubstr;

namespace Op = RHI::Testing::Op;

using Tests::ErrorOf;

// Routes every runtime call through the recording table, so tests count operations, read their
// arguments, react in onCall, and force a failure status per operation through host.status.
class RecordingHostTest : public ::testing::Test {
protected:
    RecordingRuntimeTable host;
    // host is declared first, so its table already exists when the proxy runtime is built over it.
    std::shared_ptr<RHI::RHIRuntime> runtime = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(host.table);

    size_t Count(int operation) const { return host.CallsOf(operation).size(); }
    // Handles passed to the releases of one operation, in order.
    template <class T> std::vector<T*> Released(int operation) const
    {
        // Argument 0 of each recorded call is the handle, giving the order in which resources were
        // destroyed.
        std::vector<T*> handles;
        for (const RecordedCall& call : host.CallsOf(operation)) {
            handles.push_back(call.Argument<T*>(0));
        }
        return handles;
    }
};

using BufferCacheTest = RecordingHostTest;

RHI::Buffer* Allocate(BufferCachedAllocator& cache, uint64_t size,
                      RHI::ResourceUsage usage = RHI::ResourceUsage::UnorderedAccess, uint32_t stride = 4)
{
    // Every helper allocation asks for the upload heap under the name "t"; the test below shows
    // which heap is actually created.
    return KernixResourceAllocator::AllocateBuffer(cache, size, RHI::ResourceHeapType::Upload, usage, stride, "t");
}

TEST_F(BufferCacheTest, ReusesAReleasedBufferOfTheSameSizeWhateverItsUsage)
{
    BufferCachedAllocator cache;
    cache.SetRHI(runtime.get());
    RHI::Buffer* first = Allocate(cache, 64);
    // Two live requests of one size each create a buffer: nothing is shared while in use.
    RHI::Buffer* second = Allocate(cache, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(Count(Op::CreateBuffer), 2u);
    // Default heap whatever the caller asked for.
    EXPECT_EQ(host.CallsOf(Op::CreateBuffer)[0].Argument<RHI::ResourceHeapType>(1), RHI::ResourceHeapType::Default);

    cache.Release(first);
    // A released buffer comes back for the same size even with another usage and stride, so size
    // alone selects it.
    EXPECT_EQ(Allocate(cache, 64, RHI::ResourceUsage::CopySource, 16), first);
    EXPECT_EQ(Count(Op::CreateBuffer), 2u);
    // A new size finds nothing idle and creates a third buffer.
    EXPECT_NE(Allocate(cache, 128), nullptr);
    EXPECT_EQ(Count(Op::CreateBuffer), 3u);

    host.status[Op::CreateBuffer] = VRHI_OUT_OF_DEVICE_MEMORY;
    // A failed creation returns nullptr and adds no entry, so the cache still tracks 3 buffers.
    EXPECT_EQ(Allocate(cache, 256), nullptr);
    EXPECT_EQ(cache.Size(), 3u);
}

TEST_F(BufferCacheTest, GrowsBeyondItsCapacityWhileAllIsInUseAndEvictsTheOldestFreeLater)
{
    BufferCachedAllocator cache;
    cache.SetRHI(runtime.get());
    std::vector<RHI::Buffer*> buffers;
    for (uint64_t i = 0; i < 129; ++i) {
        // Sizes 4, 8, 12 and so on are all distinct, so each request creates a new buffer and none
        // is evicted while all are live.
        buffers.push_back(Allocate(cache, 4 * (i + 1)));
    }
    EXPECT_EQ(cache.Size(), 129u);
    EXPECT_EQ(Count(Op::ReleaseBuffer), 0u);

    // Released in this order, so buffers[2] is the most recently used of the three.
    cache.Release(buffers[0]);
    cache.Release(buffers[1]);
    cache.Release(buffers[2]);
    // 100000 bytes matches no idle buffer, so the cache must create one and first make room.
    Allocate(cache, 100000);
    // Free entries nearest the back go until fewer than 128 remain; then the new one comes in.
    EXPECT_EQ(Released<RHI::Buffer>(Op::ReleaseBuffer), (std::vector<RHI::Buffer*>{buffers[0], buffers[1]}));
    // 129 - 2 evicted + 1 new = 128.
    EXPECT_EQ(cache.Size(), 128u);
    EXPECT_TRUE(cache.Contains(buffers[2]));
    EXPECT_FALSE(cache.IsInUse(buffers[2]));
}

TEST_F(BufferCacheTest, KeepsTheIdleBytesWithinItsBudget)
{
    // The second argument caps the idle bytes; this test has 600 + 600 exceeding 1000.
    BufferCachedAllocator cache(128, 1000);
    cache.SetRHI(runtime.get());
    RHI::Buffer* a = Allocate(cache, 600);
    RHI::Buffer* b = Allocate(cache, 600);
    RHI::Buffer* huge = Allocate(cache, 4000);
    cache.Release(a);
    // 600 idle bytes stay within the 1000 budget, so nothing is destroyed.
    EXPECT_EQ(Count(Op::ReleaseBuffer), 0u);
    cache.Release(b);
    // 1200 idle bytes: the least recently used idle buffer goes.
    EXPECT_EQ(Released<RHI::Buffer>(Op::ReleaseBuffer), std::vector<RHI::Buffer*>{a});
    // IdleKeySum is the total size of idle buffers: 1200 - 600 = 600.
    EXPECT_EQ(cache.IdleKeySum(), 600u);
    // A buffer larger than the whole budget goes at once, leaving the others.
    cache.Release(huge);
    EXPECT_EQ(Released<RHI::Buffer>(Op::ReleaseBuffer), (std::vector<RHI::Buffer*>{a, huge}));
    // The 4000-byte buffer never counts as idle, so the sum is unchanged.
    EXPECT_EQ(cache.IdleKeySum(), 600u);
    // b, the surviving idle buffer of 600 bytes, is handed out again.
    EXPECT_EQ(Allocate(cache, 600), b);
}

TEST_F(BufferCacheTest, ReleaseAllDestroysResourcesInUseAndForgetsThem)
{
    BufferCachedAllocator cache;
    cache.SetRHI(runtime.get());
    RHI::Buffer* used = Allocate(cache, 8);
    RHI::Buffer* free = Allocate(cache, 16);
    cache.Release(free);
    // Both the live and the idle buffer are destroyed, and the cache is emptied.
    cache.ReleaseAll();
    EXPECT_EQ(Count(Op::ReleaseBuffer), 2u);
    EXPECT_EQ(cache.Size(), 0u);
    // Releasing a handle the cache has forgotten makes no runtime call and adds no idle bytes.
    cache.Release(used);
    EXPECT_EQ(Count(Op::ReleaseBuffer), 2u);
    EXPECT_EQ(cache.IdleKeySum(), 0u);
}

TEST_F(RecordingHostTest, AReleasedHeapIsHandedOutAgainOnlyAfterReleasePending)
{
    std::vector<RHI::DescriptorBinding> set1;
    // Each heap creation is checked: one constant-buffer binding in set 0, and the set-1 bindings
    // kept for inspection below.
    host.onCall = [&](const RecordedCall& call) {
        if (call.operation == Op::CreateDescriptorHeap) {
            EXPECT_EQ(call.Argument<RHI::DescriptorHeapType>(0), RHI::DescriptorHeapType::CBVSRVUAV);
            const auto* desc = call.Argument<const RHI::DescriptorHeapDesc*>(1);
            ASSERT_EQ(desc->descriptorSetsCount, 2u);
            ASSERT_EQ(desc->descriptorSets[0].bindingsCount, 1u);
            EXPECT_EQ(desc->descriptorSets[0].bindings[0].type, RHI::DescriptorType::CBV);
            set1.assign(desc->descriptorSets[1].bindings,
                        desc->descriptorSets[1].bindings + desc->descriptorSets[1].bindingsCount);
            EXPECT_STREQ(call.Argument<const char*>(2), "Heap");
        }
    };
    DescriptorHeapCachedAllocator cache;
    cache.SetRHI(runtime.get());
    RHI::DescriptorHeap* first = KernixResourceAllocator::AllocateDescriptorHeap(cache, 3);
    // Three requested storage slots become bindings 0, 1 and 2 of set 1, each a buffer UAV.
    ASSERT_EQ(set1.size(), 3u);
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(set1[j].binding, j);
        EXPECT_EQ(set1[j].type, RHI::DescriptorType::BufferUAV);
    }

    cache.Release(first);
    // A release only marks the heap pending; it still counts as in use, so the next request
    // creates a second heap.
    EXPECT_EQ(cache.PendingCount(), 1u);
    EXPECT_TRUE(cache.IsInUse(first));
    RHI::DescriptorHeap* second = KernixResourceAllocator::AllocateDescriptorHeap(cache, 3);
    EXPECT_NE(second, first);
    EXPECT_EQ(Count(Op::CreateDescriptorHeap), 2u);

    cache.Release(second);
    // ReleasePending turns both pending heaps idle at once.
    cache.ReleasePending();
    EXPECT_EQ(cache.PendingCount(), 0u);
    // The first of the key in insertion order.
    EXPECT_EQ(KernixResourceAllocator::AllocateDescriptorHeap(cache, 3), first);
    EXPECT_EQ(KernixResourceAllocator::AllocateDescriptorHeap(cache, 3), second);
    // Both requests were served from the cache, with no new creation.
    EXPECT_EQ(Count(Op::CreateDescriptorHeap), 2u);

    host.status[Op::CreateDescriptorHeap] = VRHI_FAILED;
    // A failed creation returns nullptr for a key not yet cached.
    EXPECT_EQ(KernixResourceAllocator::AllocateDescriptorHeap(cache, 5), nullptr);
}

TEST_F(RecordingHostTest, DestroyingTheHeapCacheReleasesPendingAndInUseHeaps)
{
    {
        DescriptorHeapCachedAllocator cache;
        cache.SetRHI(runtime.get());
        RHI::DescriptorHeap* pending = KernixResourceAllocator::AllocateDescriptorHeap(cache, 1);
        KernixResourceAllocator::AllocateDescriptorHeap(cache, 2);
        cache.Release(pending);
    }
    // Leaving scope destroys the pending heap and the one never released.
    EXPECT_EQ(Count(Op::ReleaseDescriptorHeap), 2u);
}

// The backend over the recording host table, after Initialize and CreateKernels.
class RecordedBackendTest : public RecordingHostTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(backend.Initialize(runtime.get()), VRHI_SUCCESS);
        ASSERT_EQ(backend.CreateKernels(), VRHI_SUCCESS);
        // Calls made by setup are dropped, so each test counts only its own.
        host.calls.clear();
    }
    void TearDown() override
    {
        backend.ReleaseKernels();
        backend.ReleaseResources();
    }

    KXTensor Allocate(std::vector<uint64_t> shape, const char* name = "t", KXDataFormat format = KXInt32)
    {
        return context.Allocate(name, shape, format);
    }

    KernixBackend backend;
    KXProgramContext context{MakeKernixCallbacks(&backend)};
};

TEST_F(RecordedBackendTest, CreatesEveryKernelWithTheLayoutOfItsList)
{
    // A second backend is used because the fixture's kernels already exist and their creation was
    // cleared from the record.
    KernixBackend fresh;
    std::vector<uint64_t> storageCounts;
    host.onCall = [&](const RecordedCall& call) {
        if (call.operation == Op::CompileComputePSO) {
            const auto* desc = call.Argument<const RHI::ComputePSODesc*>(0);
            EXPECT_STREQ(desc->entryPoint, "main");
            // The pipeline is compiled with group size 1 in x.
            EXPECT_EQ(desc->threadGroupSize[0], 1u);
            ASSERT_EQ(desc->descriptorSetsCount, 2u);
            EXPECT_EQ(desc->descriptorSets[0].bindingsCount, 1u);
            EXPECT_EQ(desc->descriptorSets[0].bindings[0].type, RHI::DescriptorType::CBV);
            storageCounts.push_back(desc->descriptorSets[1].bindingsCount);
            EXPECT_EQ(std::string(desc->debugName), "KXKernel_" + std::to_string(storageCounts.size() - 1) + ".PSO");
        }
        // Creations of 128 bytes are taken here as the kernels' constant buffers, which must be
        // both constant and copy-destination buffers.
        if (call.operation == Op::CreateBuffer && call.Argument<uint64_t>(0) == 128) {
            EXPECT_EQ(call.Argument<RHI::ResourceUsage>(2),
                      RHI::ResourceUsage::ConstantBuffer | RHI::ResourceUsage::CopyDest);
        }
    };
    ASSERT_EQ(fresh.Initialize(runtime.get()), VRHI_SUCCESS);
    ASSERT_EQ(fresh.CreateKernels(), VRHI_SUCCESS);
    // One compilation per kernel, in id order, 135 in all, each with its table's storage-binding
    // count.
    ASSERT_EQ(storageCounts.size(), 135u);
    EXPECT_EQ(storageCounts[0], 6u);
    EXPECT_EQ(storageCounts[46], 8u);
    EXPECT_EQ(storageCounts[99], 11u);
    EXPECT_EQ(storageCounts[134], 3u);
    for (uint64_t id = 0; id < 135; ++id) {
        EXPECT_EQ(storageCounts[id], KXKernelTable[id].storageBufferCount);
    }
    // The sentinel after the last id.
    EXPECT_EQ(KXKernelTable[135].spirv, nullptr);
    EXPECT_EQ(KXKernelTable[135].spirvSize, 0u);
    fresh.ReleaseKernels();
    fresh.ReleaseResources();
}

TEST_F(RecordedBackendTest, AFailedKernelCreationReleasesWhatItMadeAndReportsTheStatus)
{
    // Kernels are released first so creation starts from none.
    backend.ReleaseKernels();
    host.calls.clear();
    int compiled = 0;
    host.onCall = [&](const RecordedCall& call) {
        // The recorded call has its answer already: the 41st fails.
        if (call.operation == Op::CompileComputePSO && ++compiled == 40) {
            // From here on every compilation reports out of host memory.
            host.status[Op::CompileComputePSO] = VRHI_OUT_OF_HOST_MEMORY;
        }
    };
    EXPECT_EQ(backend.CreateKernels(), VRHI_OUT_OF_HOST_MEMORY);
    // Creation stops at the first failure and destroys the 40 pipelines and 40 constant buffers it
    // had made.
    EXPECT_EQ(Count(Op::ReleaseComputePSO), 40u);
    EXPECT_EQ(Count(Op::ReleaseBuffer), 40u);
    for (uint64_t id = 0; id < 135; ++id) {
        EXPECT_EQ(backend.GetKernel(KXKernelID(id)).pipeline, nullptr) << id;
        EXPECT_EQ(backend.GetKernel(KXKernelID(id)).constantBuffer, nullptr) << id;
    }
    host.status[Op::CompileComputePSO] = VRHI_SUCCESS;
    host.onCall = nullptr;
    // With the status restored, the same backend creates its kernels again.
    EXPECT_EQ(backend.CreateKernels(), VRHI_SUCCESS);
}

TEST_F(RecordedBackendTest, KernelsNeedBytecodeForTheRuntimesAPI)
{
    host.gfxAPI = RHI::GFXAPI::D3D12;
    KernixBackend other;
    ASSERT_EQ(other.Initialize(runtime.get()), VRHI_SUCCESS);
    // With D3D12 as the runtime's API no bytecode is found, so creation fails before compiling
    // anything.
    EXPECT_EQ(other.CreateKernels(), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(Count(Op::CompileComputePSO), 0u);
    EXPECT_EQ(other.GetKernelBytecode(KXKernelID::ClearMagnitudes), nullptr);
    other.ReleaseResources();
}

TEST_F(RecordedBackendTest, TensorBuffersComeFromTheCacheBySize)
{
    KXTensor a = Allocate({4, 4}, "first");
    EXPECT_EQ(Count(Op::CreateBuffer), 1u);
    const RecordedCall create = host.CallsOf(Op::CreateBuffer)[0];
    // Four by four int32 elements take 64 bytes.
    EXPECT_EQ(create.Argument<uint64_t>(0), 64u);
    EXPECT_EQ(create.Argument<RHI::ResourceUsage>(2), RHI::ResourceUsage(216));
    EXPECT_EQ(create.Argument<uint32_t>(3), 4u);
    EXPECT_STREQ(create.Argument<const char*>(4), "first");
    backend.FreeTensor(a);
    KXTensor b = Allocate({16}, "second", KXFloat32);
    // Sixteen float32 elements also take 64 bytes, so the freed buffer is reused without a
    // creation.
    EXPECT_EQ(Count(Op::CreateBuffer), 1u);
    // 5 elements take 20 bytes, a new size.
    KXTensor c = Allocate({5});
    EXPECT_EQ(Count(Op::CreateBuffer), 2u);

    KXTensor none;
    // Freeing a default tensor does nothing and leaves both live tensors counted.
    backend.FreeTensor(none);
    EXPECT_EQ(backend.LiveTensorCount(), 2u);
    backend.FreeTensor(b);
    backend.FreeTensor(c);
    EXPECT_EQ(backend.GetBufferAllocator().InUseCount(), 0u);

    host.status[Op::CreateBuffer] = VRHI_OUT_OF_DEVICE_MEMORY;
    // Each failed allocation throws the same message and leaves no live tensor, including a shape
    // with a zero dimension.
    EXPECT_EQ(ErrorOf([&] { Allocate({7}); }), "Failed GPU Buffer allocation.");
    EXPECT_EQ(ErrorOf([&] { Allocate({uint64_t(1) << 62}); }), "Failed GPU Buffer allocation.");
    const uint64_t empty[] = {4, 0};
    EXPECT_EQ(ErrorOf([&] { backend.AllocateTensor(empty, 2, KXInt32, "empty"); }), "Failed GPU Buffer allocation.");
    EXPECT_EQ(backend.LiveTensorCount(), 0u);
}

TEST_F(RecordedBackendTest, DispatchesUseAHeapEachUntilTheNextReadBack)
{
    KXTensor t = Allocate({512});
    std::vector<RHI::DescriptorHeap*> heaps;
    host.onCall = [&](const RecordedCall& call) {
        if (call.operation == Op::Dispatch) {
            heaps.push_back(call.Argument<const RHI::DispatchDesc*>(0)->heap);
        }
    };
    context.Dispatch(KXKernelID::ClearMagnitudes, {t}, {}, {}, {512});
    context.Dispatch(KXKernelID::IdentityOrder, {t}, {}, {}, {512});
    ASSERT_EQ(heaps.size(), 2u);
    // A heap stays in use after its dispatch, so the second dispatch needs another.
    EXPECT_NE(heaps[0], heaps[1]);
    backend.ReadElement(t, 0);
    // A read-back frees every heap held by earlier dispatches.
    EXPECT_EQ(backend.GetDescriptorHeapAllocator().InUseCount(), 0u);
    context.Dispatch(KXKernelID::IdentityOrder, {t}, {}, {}, {512});
    // The first heap is reused, and no third heap is created.
    EXPECT_EQ(heaps[2], heaps[0]);
    EXPECT_EQ(Count(Op::CreateDescriptorHeap), 2u);
    backend.FreeTensor(t);
}

TEST_F(RecordedBackendTest, ADispatchRecordsItsViewsUniformsAndGroups)
{
    KXTensor out = Allocate({3, 8, 8, 8}, "out", KXFloat32);
    KXTensor params = Allocate({9}, "params", KXFloat32);
    KXTensor count = Allocate({1}, "count");
    KXTensor channels = Allocate({3}, "channels");
    KXTensor coefficients = Allocate({3, 8, 8, 8}, "coefficients", KXFloat32);
    host.calls.clear();
    RHI::DispatchDesc seen{};
    std::vector<RHI::Resource*> seenUAVs;
    host.onCall = [&](const RecordedCall& call) {
        if (call.operation == Op::Dispatch) {
            seen = *call.Argument<const RHI::DispatchDesc*>(0);
            seenUAVs.assign(seen.UAVs, seen.UAVs + seen.UAVsCount);
            EXPECT_EQ(seen.CBVs[0], backend.GetKernel(KXKernelID::DivideByQuantisationStep).constantBuffer);
        }
    };
    // Output tensors bind first, then inputs, so the five buffers occupy set-1 bindings 0 to 4 in
    // that order.
    context.Dispatch(KXKernelID::DivideByQuantisationStep, {out}, {params, count, channels, coefficients}, {3, 9},
                     {3, 8, 8, 8});
    EXPECT_EQ(seen.pso, backend.GetKernel(KXKernelID::DivideByQuantisationStep).pipeline);
    EXPECT_EQ(seen.CBVsCount, 1u);
    EXPECT_EQ(seen.SRVsCount, 0u);
    EXPECT_EQ(seen.samplersCount, 0u);
    EXPECT_EQ(seenUAVs, (std::vector<RHI::Resource*>{out.buffer->buffer, params.buffer->buffer, count.buffer->buffer,
                                                     channels.buffer->buffer, coefficients.buffer->buffer}));
    // This 3 x 8 x 8 x 8 shape runs as 3 groups along x.
    EXPECT_EQ(seen.dimensions.groupCountX, 3u);
    EXPECT_EQ(seen.dimensions.groupCountY, 1u);

    // Each tensor's buffer is viewed at set 1 in binding order, and the words are written before the dispatch.
    std::vector<RHI::Buffer*> viewed;
    const auto uavs = host.CallsOf(Op::InitializeUAV_B);
    ASSERT_EQ(uavs.size(), 5u);
    for (const RecordedCall& call : uavs) {
        const auto view = call.Argument<RHI::BufferViewDesc>(1);
        EXPECT_EQ(view.type, RHI::BufferViewType::Structured);
        EXPECT_EQ(view.structuredStride, 4u);
        EXPECT_EQ(call.Argument<uint64_t>(2), 1u);
        viewed.push_back(call.Argument<RHI::Buffer*>(0));
    }
    EXPECT_EQ(viewed, (std::vector<RHI::Buffer*>{out.buffer->buffer, params.buffer->buffer, count.buffer->buffer,
                                                 channels.buffer->buffer, coefficients.buffer->buffer}));
    // The indices of the last upload and the last dispatch are found so that their order can be
    // compared.
    size_t uploadAt = 0, dispatchAt = 0;
    for (size_t k = 0; k < host.calls.size(); ++k) {
        uploadAt = host.calls[k].operation == Op::UploadBuffer ? k : uploadAt;
        dispatchAt = host.calls[k].operation == Op::Dispatch ? k : dispatchAt;
    }
    EXPECT_LT(uploadAt, dispatchAt);
    const RecordedCall upload = host.CallsOf(Op::UploadBuffer)[0];
    EXPECT_EQ(upload.Argument<RHI::Buffer*>(0), backend.GetKernel(KXKernelID::DivideByQuantisationStep).constantBuffer);
    // 12 bytes: the two listed words plus the group-offset word.
    EXPECT_EQ(upload.Argument<uint32_t>(2), 12u);
    EXPECT_EQ(upload.Argument<uint32_t>(3), 0u);
    for (KXTensor t : {out, params, count, channels, coefficients}) {
        backend.FreeTensor(t);
    }
}

TEST_F(RecordedBackendTest, LargeGridsAreSplitWithTheirOwnOffsetWords)
{
    KXTensor t = Allocate({512});
    std::vector<std::vector<uint32_t>> words;
    std::vector<uint32_t> groups;
    host.onCall = [&](const RecordedCall& call) {
        if (call.operation == Op::UploadBuffer) {
            const auto* data = call.Argument<const uint32_t*>(1);
            words.emplace_back(data, data + call.Argument<uint32_t>(2) / 4);
        }
        if (call.operation == Op::Dispatch) {
            groups.push_back(call.Argument<const RHI::DispatchDesc*>(0)->dimensions.groupCountX);
        }
    };
    const uint32_t uniforms[] = {77, 5};
    KXDispatchInfo info;
    info.kernel_id = uint64_t(KXKernelID::IdentityOrder);
    info.tensor_count = 1;
    info.tensors = &t;
    info.uniform_count = 2;
    info.uniforms = uniforms;
    // 2 x 65535 + 10 groups exceed one dispatch's limit and run in three parts.
    info.work_group_count = 2 * 65535 + 10;
    backend.Dispatch(info);
    EXPECT_EQ(groups, (std::vector<uint32_t>{65535, 65535, 10}));
    // The last uniform word is raised by 65535 for each earlier part, so each part sees its own
    // group offset.
    EXPECT_EQ(words, (std::vector<std::vector<uint32_t>>{{77, 5}, {77, 5 + 65535}, {77, 5 + 2 * 65535}}));
    // One heap for all parts, returned once.
    EXPECT_EQ(backend.GetDescriptorHeapAllocator().PendingCount(), 1u);
    backend.FreeTensor(t);
}

TEST_F(RecordedBackendTest, RefusesDispatchesItCannotRecordFaithfully)
{
    KXTensor t = Allocate({512});
    std::vector<uint32_t> words(32, 0);
    KXDispatchInfo info;
    info.kernel_id = uint64_t(KXKernelID::IdentityOrder);
    info.tensor_count = 1;
    info.tensors = &t;
    info.uniforms = words.data();
    info.uniform_count = 32;
    info.work_group_count = 1;
    // 32 uniform words are refused and 31 are accepted, so that dispatch reaches the runtime.
    EXPECT_THAT(ErrorOf([&] { backend.Dispatch(info); }), HasSubstr("32 uniform words"));
    info.uniform_count = 31;
    EXPECT_EQ(ErrorOf([&] { backend.Dispatch(info); }), "");

    info.uniform_count = 0;
    info.work_group_count = 65536;
    // Without uniform words there is no offset word to split with, so 65536 groups are refused.
    EXPECT_THAT(ErrorOf([&] { backend.Dispatch(info); }), HasSubstr("65536 thread groups"));
    info.uniform_count = 1;
    info.work_group_count = uint64_t(1) << 32;
    // Even with an offset word, 2^32 groups are refused.
    EXPECT_THAT(ErrorOf([&] { backend.Dispatch(info); }), HasSubstr("thread groups"));

    info.work_group_count = 1;
    info.kernel_id = uint64_t(KXKernelID::BlockMaximum);
    // BlockMaximum binds three tensors; a dispatch giving only one is refused.
    EXPECT_THAT(ErrorOf([&] { backend.Dispatch(info); }), HasSubstr("it binds 3"));

    KXTensor freed;
    info.kernel_id = uint64_t(KXKernelID::IdentityOrder);
    info.tensors = &freed;
    EXPECT_THAT(ErrorOf([&] { backend.Dispatch(info); }), HasSubstr("without buffer"));
    // Only the accepted 31-word dispatch reached the runtime.
    EXPECT_EQ(Count(Op::Dispatch), 1u);
    backend.FreeTensor(t);
}

TEST_F(RecordedBackendTest, TransfersOutsideATensorAreRefused)
{
    KXTensor t = Allocate({8});
    std::vector<uint32_t> data(9, 1);
    EXPECT_EQ(ErrorOf([&] { backend.UploadTensor(t, data.data(), 8, 0); }), "");
    // A full upload and a single write to the last element are both in range.
    EXPECT_EQ(ErrorOf([&] { backend.UploadTensor(t, data.data(), 1, 7); }), "");
    EXPECT_THAT(ErrorOf([&] { backend.UploadTensor(t, data.data(), 9, 0); }), HasSubstr("outside a tensor of 8"));
    EXPECT_THAT(ErrorOf([&] { backend.UploadTensor(t, data.data(), 2, 7); }), HasSubstr("outside"));
    // An offset of UINT64_MAX plus one element must still be seen as outside.
    EXPECT_THAT(ErrorOf([&] { backend.UploadTensor(t, data.data(), 1, UINT64_MAX); }), HasSubstr("outside"));
    EXPECT_THAT(ErrorOf([&] { backend.WriteElement(t, 8, 1); }), HasSubstr("outside"));
    EXPECT_THAT(ErrorOf([&] { backend.ReadElement(t, 8); }), HasSubstr("outside"));
    EXPECT_THAT(ErrorOf([&] { backend.DownloadTensor(t, data.data(), 9, 0); }), HasSubstr("outside"));
    // The two accepted uploads used the slow path; the refused transfers made no runtime call.
    EXPECT_EQ(Count(Op::UploadBufferSlow), 2u);
    EXPECT_EQ(Count(Op::UploadBuffer), 0u);
    EXPECT_EQ(Count(Op::GetBufferDataImmediately), 0u);

    backend.FreeTensor(t);
}

TEST_F(RecordedBackendTest, ATensorScopeFreesWhatAFailedStepLeftAllocated)
{
    KXTensor kept = Allocate({4}, "kept");
    {
        // A scope left normally frees nothing: leftover and kept remain live.
        KernixBackend::TensorScope scope(backend);
        KXTensor done = Allocate({4}, "done");
        backend.FreeTensor(done);
        KXTensor leftover = Allocate({4}, "leftover");
        (void)leftover;
    }
    // Left normally: what is still allocated stays.
    EXPECT_EQ(backend.LiveTensorCount(), 2u);

    EXPECT_EQ(ErrorOf([&] {
                  KernixBackend::TensorScope scope(backend);
                  Allocate({16}, "a");
                  Allocate({32}, "b");
                  // The zero dimension throws inside the scope, which frees a and b on the way
                  // out.
                  context.Allocate("c", {2, 0}, KXInt32);
              }),
              "Invalid shape on dimension 1 for c. Expected positive integer, got 0");
    EXPECT_EQ(backend.LiveTensorCount(), 2u);
    // Only kept and leftover still hold buffers.
    EXPECT_EQ(backend.GetBufferAllocator().InUseCount(), 2u);
    backend.FreeTensor(kept);
}

} // namespace
} // namespace Velmar::QM::Compression
