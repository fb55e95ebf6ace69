/*
 * Exercises a single decompressor through its member functions on the shared fixture, whose trace
 * turns every runtime call into a line to compare or count. The tests cover the exact call order
 * of Initialize, the sizes it reports, refusals that make nothing, and runtime failures or throws
 * part-way through setup. Initialize must succeed before RegisterResources, and a failed
 * Initialize leaves the object uninitialised, so it can be retried. RegisterResources swaps in a
 * freshly cloned descriptor heap, keeping the old one if the clone fails. Release gives back only
 * what the decompressor made, never the host's buffers.
 */
#include "Support/DecompressorFixture.h"

#include <gmock/gmock.h>

#include <memory>
#include <new>

namespace Velmar::QM::Decompression {
namespace {

using namespace Testing;
using testing::ElementsAreArray;

class DecompressorLifecycle : public DecompressorFixture {};

TEST_F(DecompressorLifecycle, InitializeCreatesHeapPipelinesAndBuffersInOrder)
{
    UseFrames({BuildFrame({2, 1, 3}, 3)});
    // CompressedData is sized to the frame's data words times 4, plus 4 bytes.
    const uint32_t dataBytes = uint32_t(decoder.frames[0].dataWords.size() * 4 + 4); // one word past the data
    Create();
    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);

    // The order is part of the contract: the heap, the five pipelines, four 16-byte constant
    // buffers with their CBVs, then nine structured buffers. Sizes follow the frame's 3 spatial
    // and 6 channel blocks, for example ChannelBlockBitOffsets 6*4 = 24 and ChannelBlockDecodeInfo
    // 6*8 = 48. HuffmanLookupTables and ChannelBlockDecodeInfo get both an SRV and a UAV.
    const std::vector<std::string> expected = {
        "GetGFXAPI",
        "CreateDescriptorHeap heap0 type=0 sets=2:0,18 name=Unnamed",
        "GetGFXAPI",
        "CompileComputePSO BuildHuffmanTables size=8 entry=main group=000 sets=2:0,18 name=Unnamed code=0",
        "CompileComputePSO HuffmanDecodeChannelBlocks size=8 entry=main group=000 sets=2:0,18 name=Unnamed code=1",
        "CompileComputePSO HuffmanDecodeSpatialBlocks size=8 entry=main group=000 sets=2:0,18 name=Unnamed code=2",
        "CompileComputePSO ClearCoefficients size=8 entry=main group=000 sets=2:0,18 name=Unnamed code=3",
        "CompileComputePSO InverseDct size=8 entry=main group=000 sets=2:0,18 name=Unnamed code=4",
        "CreateBuffer HuffmanDecodeConstants size=16 heap=0 usage=132 stride=0 name=null",
        "InitializeCBV HuffmanDecodeConstants at heap0:1/2",
        "CreateBuffer ClearCoefficientsConstants size=16 heap=0 usage=132 stride=0 name=null",
        "InitializeCBV ClearCoefficientsConstants at heap0:1/14",
        "CreateBuffer DCTConstants size=16 heap=0 usage=132 stride=0 name=null",
        "InitializeCBV DCTConstants at heap0:1/15",
        "CreateBuffer OutputBuffersConstants size=16 heap=0 usage=132 stride=0 name=null",
        "InitializeCBV OutputBuffersConstants at heap0:1/3",
        "CreateBuffer CompressedData size=" + std::to_string(dataBytes) + " heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B CompressedData S4 at heap0:1/4",
        "CreateBuffer HuffmanTrees size=57344 heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B HuffmanTrees S4 at heap0:1/0",
        "CreateBuffer HuffmanLookupTables size=229376 heap=0 usage=216 stride=4 name=null",
        "InitializeSRV_B HuffmanLookupTables S4 at heap0:1/5",
        "InitializeUAV_B HuffmanLookupTables S4 at heap0:1/1",
        "CreateBuffer InverseCoefficientReorder size=2048 heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B InverseCoefficientReorder S4 at heap0:1/17",
        "CreateBuffer ChannelBlockBitOffsets size=24 heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B ChannelBlockBitOffsets S4 at heap0:1/10",
        "CreateBuffer SpatialBlockBitCounts size=12 heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B SpatialBlockBitCounts S4 at heap0:1/11",
        "CreateBuffer SpatialBlockBitOffsets size=12 heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B SpatialBlockBitOffsets S4 at heap0:1/9",
        "CreateBuffer ChannelBlockDecodeInfo size=48 heap=0 usage=216 stride=4 name=null",
        "InitializeSRV_B ChannelBlockDecodeInfo S4 at heap0:1/6",
        "InitializeUAV_B ChannelBlockDecodeInfo S4 at heap0:1/13",
        "CreateBuffer PerChannelDCTParameters size=108 heap=0 usage=200 stride=4 name=null",
        "InitializeSRV_B PerChannelDCTParameters S4 at heap0:1/16",
    };
    EXPECT_THAT(trace.lines, ElementsAreArray(expected));
    // A second Initialize is refused without any runtime call, so the trace keeps its length.
    EXPECT_EQ(decompressor->Initialize(), VRHI_ALREADY_INITIALIZED);
    EXPECT_EQ(trace.lines.size(), expected.size());
}

TEST_F(DecompressorLifecycle, RequirementsAndPerSubmitMaximum)
{
    FrameData frame = BuildFrame({1}, 3);
    UseFrames({frame});
    // Raising the header's maxima makes the sizes follow 100 and 250 rather than the single small
    // frame.
    decoder.header.maxSpatialBlockCount = 100;
    decoder.header.maxChannelBlockCount = 250;
    Create();

    const DecompressorResourcesRequirements before = decompressor->GetResourcesRequirements();
    const MaxDimensionsPerSubmit beforeMax = decompressor->GetMaxDimensionsPerSubmit();
    // Before Initialize every size and stride is zero.
    EXPECT_EQ(before.decompressionPerChannelBlockData.size + before.decompressionPerSpatialBlockInfo.size +
                  before.decompressionPerChannelBlockInfo.size + before.decompressionPerSpatialBlockInfo.stride,
              0u);
    EXPECT_EQ(beforeMax.maxSpatialBlocks + beforeMax.maxChannelBlocks, 0u);

    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
    const DecompressorResourcesRequirements r = decompressor->GetResourcesRequirements();
    // 250*1024 = 256000, 100*12 = 1200 and 250*4 = 1000; channel-block data has stride 0, the two
    // info buffers stride 4.
    EXPECT_EQ(r.decompressionPerChannelBlockData.size, 256000u);
    EXPECT_EQ(r.decompressionPerChannelBlockData.stride, 0u);
    EXPECT_EQ(r.decompressionPerSpatialBlockInfo.size, 1200u);
    EXPECT_EQ(r.decompressionPerSpatialBlockInfo.stride, 4u);
    EXPECT_EQ(r.decompressionPerChannelBlockInfo.size, 1000u);
    EXPECT_EQ(r.decompressionPerChannelBlockInfo.stride, 4u);
    const MaxDimensionsPerSubmit m = decompressor->GetMaxDimensionsPerSubmit();
    // The per-submit maximum ignores the header; it comes from the default limit and three
    // channels.
    EXPECT_EQ(m.maxSpatialBlocks, 699050u);
    EXPECT_EQ(m.maxChannelBlocks, 2097150u);
}

TEST_F(DecompressorLifecycle, EmptySequenceInitialisesWithoutBuffers)
{
    // With no frames there is nothing to size, so no buffer is created, not even a constant
    // buffer, while the five pipelines still are.
    UseFrames({});
    Create();
    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
    EXPECT_EQ(Count("CreateBuffer"), 0u);
    EXPECT_EQ(Count("CompileComputePSO"), 5u);
    EXPECT_EQ(decompressor->GetResourcesRequirements().decompressionPerSpatialBlockInfo.size, 0u);
}

// One way Initialize can refuse: the runtime's graphics API, whether kernel bytecode is installed,
// and the memory limit.
struct InitializeRefusal {
    const char* name;
    RHI::GFXAPI api;
    bool standInBytecode;
    uint64_t memoryLimit;
    ReturnCode expected;
};

class InitializeRefusals : public DecompressorFixture, public testing::WithParamInterface<InitializeRefusal> {};

TEST_P(InitializeRefusals, CreateNothing)
{
    const InitializeRefusal& c = GetParam();
    UseFrames({BuildFrame({2, 1}, 3)});
    host.gfxAPI = c.api;
    if (!c.standInBytecode) {
        OverridePipelineBytecode(RHI::GFXAPI::Vulkan, nullptr);
    }
    Create(c.memoryLimit);
    EXPECT_EQ(decompressor->Initialize(), c.expected);
    // Each refusal comes right after the graphics API query: no heap, pipeline or buffer is made,
    // the maximum stays zero and registration is still refused.
    EXPECT_THAT(trace.lines, ElementsAreArray(std::vector<std::string>{"GetGFXAPI"}));
    EXPECT_EQ(decompressor->GetMaxDimensionsPerSubmit().maxSpatialBlocks, 0u);
    EXPECT_EQ(decompressor->RegisterResources(&hostBuffers), VRHI_NOT_INITIALIZED);
}

// 1023 bytes holds no 1024-byte channel block, and 3*1024-1 bytes holds two, which falls short of
// one spatial block of three channels, so both limits give a spatial maximum of zero.
INSTANTIATE_TEST_SUITE_P(Cases, InitializeRefusals, testing::Values(
    // The Linux build carries SPIR-V only.
    InitializeRefusal{"NullRuntime", RHI::GFXAPI::Null, true, DEFAULT_MEMORY_LIMIT_PER_RESOURCE, VRHI_NOT_SUPPORTED},
    InitializeRefusal{"D3D12WithoutDXIL", RHI::GFXAPI::D3D12, true, DEFAULT_MEMORY_LIMIT_PER_RESOURCE, VRHI_NOT_SUPPORTED},
    InitializeRefusal{"LimitBelowOneBlock", RHI::GFXAPI::Vulkan, true, 1023, VRHI_INVALID_PARAMETERS},
    InitializeRefusal{"LimitBelowOneSpatialBlockOfThreeChannels", RHI::GFXAPI::Vulkan, true, 3 * 1024 - 1, VRHI_INVALID_PARAMETERS}),
    [](const testing::TestParamInfo<InitializeRefusal>& info) { return std::string(info.param.name); });

// One row: which runtime operation fails, on which of its calls, what the runtime answers, and the
// code Initialize must return.
struct RuntimeFailure {
    const char* name;
    int operation;
    int nth;
    ReturnCode failure;
    ReturnCode expected;
    // The runtime throws std::bad_alloc on that call instead of answering (and makes nothing).
    bool throws = false;
};

class InitializeRuntimeFailures : public DecompressorFixture, public testing::WithParamInterface<RuntimeFailure> {};

TEST_P(InitializeRuntimeFailures, ArePropagatedAndReleaseWhatWasMade)
{
    const RuntimeFailure& c = GetParam();
    UseFrames({BuildFrame({2, 1}, 3)});
    if (c.throws) {
        // The lambda is not mutable, so the call count sits behind a shared pointer that every
        // copy of the callback updates.
        auto seen = std::make_shared<int>(0);
        trace.after = [c, seen](const RecordedCall& call) {
            if (call.operation == c.operation && ++*seen == c.nth) {
                throw std::bad_alloc();
            }
        };
    } else {
        // Otherwise the runtime answers c.failure for this operation from its nth call on.
        trace.FailFrom(c.operation, c.nth, c.failure);
    }
    Create();
    if (c.throws) {
        // What was made before goes back to the runtime; the exports turn the throw into a code.
        EXPECT_THROW(decompressor->Initialize(), std::bad_alloc);
    } else {
        EXPECT_EQ(decompressor->Initialize(), c.expected);
    }

    // A failing creation call is traced but made nothing, so it is left out of what must be
    // released; view calls create nothing and need no correction.
    const size_t buffersMade = Count("CreateBuffer") - (c.operation == Op::CreateBuffer ? 1 : 0);
    const size_t psosMade = Count("CompileComputePSO") - (c.operation == Op::CompileComputePSO ? 1 : 0);
    const size_t heapsMade = Count("CreateDescriptorHeap") - (c.operation == Op::CreateDescriptorHeap ? 1 : 0);
    EXPECT_EQ(Count("ReleaseBuffer"), buffersMade);
    EXPECT_EQ(Count("ReleaseComputePSO"), psosMade);
    EXPECT_EQ(Count("ReleaseDescriptorHeap"), heapsMade);
    // A failed Initialize reports no per-submit maximum and no requirements.
    EXPECT_EQ(decompressor->GetMaxDimensionsPerSubmit().maxSpatialBlocks, 0u);
    EXPECT_EQ(decompressor->GetResourcesRequirements().decompressionPerChannelBlockData.size, 0u);

    // Nothing is left half-made: once the runtime recovers, Initialize starts over.
    for (ReturnCode& status : host.status) {
        status = VRHI_SUCCESS;
    }
    trace.after = nullptr;
    EXPECT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
}

// Out-of-memory answers pass through unchanged, while other pipeline and view failures become
// VRHI_FAILED. Buffer call 13 is the last of the thirteen buffers Initialize makes.
INSTANTIATE_TEST_SUITE_P(Cases, InitializeRuntimeFailures, testing::Values(
    RuntimeFailure{"HeapOutOfHostMemory", Op::CreateDescriptorHeap, 1, VRHI_OUT_OF_HOST_MEMORY, VRHI_OUT_OF_HOST_MEMORY},
    // Leaks of the descriptor manager are what AddressSanitizer reports here.
    RuntimeFailure{"HeapThrows", Op::CreateDescriptorHeap, 1, VRHI_SUCCESS, VRHI_OUT_OF_HOST_MEMORY, true},
    RuntimeFailure{"SecondPipelineThrows", Op::CompileComputePSO, 2, VRHI_SUCCESS, VRHI_OUT_OF_HOST_MEMORY, true},
    RuntimeFailure{"ThirdPipelineFails", Op::CompileComputePSO, 3, VRHI_INVALID_ARGUMENT, VRHI_FAILED},
    RuntimeFailure{"FifthBufferOutOfDeviceMemory", Op::CreateBuffer, 5, VRHI_OUT_OF_DEVICE_MEMORY, VRHI_OUT_OF_DEVICE_MEMORY},
    RuntimeFailure{"LastBufferFails", Op::CreateBuffer, 13, VRHI_FAILED, VRHI_FAILED},
    RuntimeFailure{"ShaderResourceViewFails", Op::InitializeSRV_B, 2, VRHI_INVALID_PARAMETERS, VRHI_FAILED},
    RuntimeFailure{"UnorderedAccessViewFails", Op::InitializeUAV_B, 1, VRHI_FAILED, VRHI_FAILED},
    RuntimeFailure{"ConstantBufferViewFails", Op::InitializeCBV, 4, VRHI_NOT_SUPPORTED, VRHI_FAILED}),
    [](const testing::TestParamInfo<RuntimeFailure>& info) { return std::string(info.param.name); });

TEST_F(DecompressorLifecycle, CreationThatSucceedsWithoutHandleIsFailure)
{
    UseFrames({BuildFrame({2, 1}, 3)});
    // The runtime reports success but writes no handle. Initialize treats this as failure at its
    // first creation, the heap, so no pipeline is compiled.
    host.writeHandles = false;
    Create();
    EXPECT_EQ(decompressor->Initialize(), VRHI_FAILED);
    EXPECT_EQ(Count("CompileComputePSO"), 0u);
}

TEST_F(DecompressorLifecycle, RegisterResourcesTwiceLeavesOneLiveHeapWithTheSecondBuffers)
{
    UseFrames({BuildFrame({2, 1, 3}, 3)});
    Create();
    // Registering before Initialize is refused.
    EXPECT_EQ(decompressor->RegisterResources(&hostBuffers), VRHI_NOT_INITIALIZED);
    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
    ASSERT_EQ(decompressor->RegisterResources(&hostBuffers), VRHI_SUCCESS);

    const DecompressorResources second{FakeHostBuffer(0xDA7A0001), FakeHostBuffer(0xC1F00001), FakeHostBuffer(0x5B1F0001)};
    trace.NameHostBuffer(second.decompressionPerChannelBlockData, "hostData2");
    trace.NameHostBuffer(second.decompressionPerChannelBlockInfo, "hostChannelInfo2");
    trace.NameHostBuffer(second.decompressionPerSpatialBlockInfo, "hostSpatialInfo2");
    const size_t mark = trace.lines.size();
    // A new registration clones the live heap and writes UAVs for the three new buffers into the
    // clone. Only then is the old heap released, so a failed clone never loses the working one.
    ASSERT_EQ(decompressor->RegisterResources(&second), VRHI_SUCCESS);
    EXPECT_THAT(trace.Since(mark), ElementsAreArray(std::vector<std::string>{
        "CloneDescriptorHeap heap2 from=heap1 name=Autogen_MasterHeap",
        "InitializeUAV_B hostData2 F16 at heap2:1/8",
        "InitializeUAV_B hostSpatialInfo2 S4 at heap2:1/12",
        "InitializeUAV_B hostChannelInfo2 S4 at heap2:1/7",
        "ReleaseDescriptorHeap heap1",
    }));
    // After all creations, clones and releases, exactly one heap stays live.
    EXPECT_EQ(Count("CreateDescriptorHeap") + Count("CloneDescriptorHeap") - Count("ReleaseDescriptorHeap"), 1u);

    // Frames now decode into the second buffers through the live heap.
    mapper = decompressor->GetFormatMapper();
    DecompressFrameDesc desc{Fetch(0), 0, 3, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    // The last traced call is the submit, which binds heap2 and the second buffers.
    EXPECT_THAT(trace.lines.back(), testing::HasSubstr("heap=heap2"));
    EXPECT_THAT(trace.lines.back(), testing::HasSubstr("uav=[hostChannelInfo2,hostData2]"));
}

TEST_F(DecompressorLifecycle, RegisterResourcesRefusesMissingBuffers)
{
    UseFrames({BuildFrame({2, 1}, 3)});
    Create();
    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
    const size_t mark = trace.lines.size();
    // A null resources pointer, or any single null buffer, is refused as VRHI_INVALID_ARGUMENT
    // before any runtime call.
    EXPECT_EQ(decompressor->RegisterResources(nullptr), VRHI_INVALID_ARGUMENT);
    for (int missing = 0; missing < 3; ++missing) {
        DecompressorResources resources = hostBuffers;
        RHI::Buffer** slots[] = {&resources.decompressionPerChannelBlockData, &resources.decompressionPerChannelBlockInfo,
                                 &resources.decompressionPerSpatialBlockInfo};
        *slots[missing] = nullptr;
        EXPECT_EQ(decompressor->RegisterResources(&resources), VRHI_INVALID_ARGUMENT) << missing;
    }
    EXPECT_EQ(trace.lines.size(), mark);
}

TEST_F(DecompressorLifecycle, FailedCloneKeepsThePreviousRegistration)
{
    UseFrames({BuildFrame({2, 1}, 3)});
    Ready();
    // Failing UAV writes make the new registration fail. Unlike Initialize, which turns view
    // failures into VRHI_FAILED, RegisterResources returns the runtime's code as it is.
    host.status[Op::InitializeUAV_B] = VRHI_OUT_OF_HOST_MEMORY;
    const DecompressorResources second{FakeHostBuffer(0xDA7A0001), FakeHostBuffer(0xC1F00001), FakeHostBuffer(0x5B1F0001)};
    EXPECT_EQ(decompressor->RegisterResources(&second), VRHI_OUT_OF_HOST_MEMORY);
    // The half-made clone, heap2, is released, which leaves heap1 in place.
    EXPECT_THAT(trace.lines.back(), "ReleaseDescriptorHeap heap2");
    host.status[Op::InitializeUAV_B] = VRHI_SUCCESS;

    DecompressFrameDesc desc{Fetch(0), 0, 2, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    // Decoding still uses heap1 and the first host buffers.
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    EXPECT_THAT(trace.lines.back(), testing::HasSubstr("heap=heap1"));
    EXPECT_THAT(trace.lines.back(), testing::HasSubstr("uav=[hostChannelInfo,hostData]"));
}

TEST_F(DecompressorLifecycle, ReleaseGivesBackOnlyWhatItMade)
{
    UseFrames({BuildFrame({2, 1}, 3)});
    Ready();
    decompressor->Release();
    decompressor = nullptr;
    // The thirteen buffers, five pipelines and the heap go back to the runtime; the host's three
    // buffers are never released.
    EXPECT_EQ(Count("ReleaseBuffer"), 13u);
    EXPECT_EQ(Count("ReleaseBuffer host"), 0u);
    EXPECT_EQ(Count("ReleaseComputePSO"), 5u);
    EXPECT_THAT(trace.lines.back(), "ReleaseDescriptorHeap heap1");
}

TEST_F(DecompressorLifecycle, ReleaseBeforeInitializeTouchesNothing)
{
    UseFrames({BuildFrame({2, 1}, 3)});
    Create();
    decompressor->Release();
    decompressor = nullptr;
    // With nothing made, Release makes no runtime call.
    EXPECT_TRUE(trace.lines.empty());
}

} // namespace
} // namespace Velmar::QM::Decompression
