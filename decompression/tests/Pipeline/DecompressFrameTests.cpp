/*
 * Tests DecompressFrame through DecompressorFixture, whose host records each buffer creation,
 * upload and dispatch as a text line in trace.lines. Each test builds synthetic frames with
 * BuildFrame, hands them over with UseFrames and prepares the decompressor with Ready, or with
 * Create and Initialize for the earlier states. It then requests a range of spatial blocks and
 * checks the trace, the uploaded bytes through UploadTo and RecordOf, and the feedback. The cases
 * cover pass order for a whole frame, upload slicing for partial ranges and dispatch splitting
 * beyond 65535 groups. They also cover byte-to-element conversion of output offsets, refusals that
 * must record nothing and keep feedback, and host failures passed back.
 */
#include "Support/DecompressorFixture.h"

#include "Pipeline/BindingTable.h"

#include "Layers/DebugLayerEntry.h"
#include "Layers/DebugReporter.h"
#include "VulkanTesting/ReportCapture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>

namespace Velmar::QM::Decompression {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Reinterprets an uploaded constant block as Record, requiring it to exist and to match the record
// size exactly. A missing upload yields a zeroed record so later checks fail instead of crashing,
// and at most sizeof(Record) bytes are copied when the size is wrong.
template <typename Record>
Record RecordOf(const RecordedUpload* upload)
{
    Record record{};
    EXPECT_NE(upload, nullptr);
    if (upload != nullptr) {
        EXPECT_EQ(upload->bytes.size(), sizeof(Record));
        std::memcpy(&record, upload->bytes.data(), std::min(sizeof(Record), upload->bytes.size()));
    }
    return record;
}

// Copies words [first, first + count); the caller must keep that range inside words.
std::vector<uint32_t> Slice(const std::vector<uint32_t>& words, size_t first, size_t count)
{
    return {words.begin() + long(first), words.begin() + long(first + count)};
}

class DecompressFrame : public DecompressorFixture {};

// Frame {2, 1, 3} has 6 channel blocks, so the clear dispatches 6 groups while each decode pass
// and the inverse DCT fit in one group. The expected sizes are 27 floats of 4 bytes = 108, 3
// spatial words = 12, 6 channel words = 24 and 512 reorder words = 2048.
TEST_F(DecompressFrame, WholeFrameRecordsFivePassesInOrder)
{
    UseFrames({BuildFrame({2, 1, 3}, 3)});
    Ready();
    const FrameData& frame = decoder.frames[0];
    const size_t dataWords = frame.dataWords.size();
    DecompressFrameDesc desc{Fetch(0), 0, 3, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.firstChannelBlockIndex, 0u);
    EXPECT_EQ(feedback.channelBlocksCount, 6u);

    // Large inputs go through UploadBufferSlow before any dispatch. Each small constant record is
    // uploaded right before the first dispatch that reads it, and OutputBuffersConstants is reused
    // by the channel pass and the inverse DCT without another upload.
    EXPECT_THAT(trace.lines, ElementsAreArray(std::vector<std::string>{
        "UploadBuffer PerChannelDCTParameters size=108 offset=0",
        "UploadBufferSlow HuffmanTrees size=57344 offset=0",
        "UploadBufferSlow InverseCoefficientReorder size=2048 offset=0",
        "UploadBufferSlow SpatialBlockBitCounts size=12 offset=0",
        "UploadBufferSlow SpatialBlockBitOffsets size=12 offset=0",
        "UploadBufferSlow CompressedData size=" + std::to_string(dataWords * 4) + " offset=0",
        "UploadBufferSlow ChannelBlockBitOffsets size=24 offset=0",
        "UploadBuffer ClearCoefficientsConstants size=16 offset=0",
        "Dispatch ClearCoefficients groups=6,1,1 heap=heap1 cbv=[ClearCoefficientsConstants] srv=[null] uav=[hostData] samplers=[null]",
        "Dispatch BuildHuffmanTables groups=32,14,1 heap=heap1 cbv=[null] srv=[HuffmanTrees] uav=[HuffmanLookupTables] samplers=[null]",
        "UploadBuffer HuffmanDecodeConstants size=16 offset=0",
        "UploadBuffer OutputBuffersConstants size=16 offset=0",
        "Dispatch HuffmanDecodeSpatialBlocks groups=1,1,1 heap=heap1 cbv=[HuffmanDecodeConstants,OutputBuffersConstants] "
        "srv=[CompressedData,HuffmanTrees,HuffmanLookupTables,SpatialBlockBitOffsets,ChannelBlockBitOffsets,SpatialBlockBitCounts] "
        "uav=[hostSpatialInfo,ChannelBlockDecodeInfo] samplers=[null]",
        "Dispatch HuffmanDecodeChannelBlocks groups=1,1,1 heap=heap1 cbv=[HuffmanDecodeConstants,OutputBuffersConstants] "
        "srv=[CompressedData,HuffmanTrees,HuffmanLookupTables,ChannelBlockDecodeInfo] uav=[hostChannelInfo,hostData] samplers=[null]",
        "UploadBuffer DCTConstants size=16 offset=0",
        "Dispatch InverseDct groups=1,1,1 heap=heap1 cbv=[DCTConstants,OutputBuffersConstants] "
        "srv=[ChannelBlockDecodeInfo,PerChannelDCTParameters,InverseCoefficientReorder] uav=[hostChannelInfo,hostData] samplers=[null]",
    }));

    // Nine parameters per channel: parameters 0 to 6, isSigned, the largest absolute value.
    const std::vector<float> parameters = UploadTo("PerChannelDCTParameters")->As<float>();
    ASSERT_EQ(parameters.size(), 27u);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(parameters[9 * c + i], frame.header.channels[c].parameters[i]);
        }
        // Only channel 1 of this frame is flagged as signed, and the header's eighth parameter
        // lands in slot 8 after the flag.
        EXPECT_EQ(parameters[9 * c + 7], c == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(parameters[9 * c + 8], frame.header.channels[c].parameters[7]);
    }
    EXPECT_EQ(UploadTo("HuffmanTrees")->As<uint32_t>(), frame.huffmanTreeBitstream);
    const std::vector<uint32_t> inverse = UploadTo("InverseCoefficientReorder")->As<uint32_t>();
    for (uint32_t i = 0; i < 512; ++i) {
        // The uploaded table must be the inverse permutation of the frame's coefficient order:
        // entry reorder[i] holds i.
        ASSERT_EQ(inverse[frame.coefficientReorderBitstream[i]], i);
    }
    EXPECT_EQ(UploadTo("SpatialBlockBitCounts")->As<uint32_t>(), frame.blockBitCountBitstream);
    EXPECT_EQ(UploadTo("SpatialBlockBitOffsets")->As<uint32_t>(), frame.blockBitOffsets);
    EXPECT_EQ(UploadTo("CompressedData")->As<uint32_t>(), frame.dataWords);
    EXPECT_EQ(UploadTo("ChannelBlockBitOffsets")->As<uint32_t>(), frame.channelBitOffset);

    const auto clear = RecordOf<ClearCoefficientsParameters>(UploadTo("ClearCoefficientsConstants"));
    EXPECT_EQ(clear.chunkStart, 0u);
    EXPECT_EQ(clear.perChannelBlockDataOffset, 0u);
    const auto huffman = RecordOf<HuffmanDecodeParameters>(UploadTo("HuffmanDecodeConstants"));
    EXPECT_EQ(huffman.spatialBlocksCount, 3u);
    EXPECT_EQ(huffman.channelBlocksCount, 6u);
    EXPECT_EQ(huffman.firstChannelBlockIndex, 0u);
    EXPECT_EQ(huffman.baseBitOffset, 0u);
    const auto output = RecordOf<OutputBuffersParameters>(UploadTo("OutputBuffersConstants"));
    // With all offsets in the request at zero, the four output words are checked together through
    // their sum.
    EXPECT_EQ(output.perChannelBlockDataOffset + output.perChannelBlockInfoOffset + output.perSpatialBlockInfoOffset + output.reserved, 0u);
    const auto dct = RecordOf<DCTParameters>(UploadTo("DCTConstants"));
    EXPECT_EQ(dct.chunkStart, 0u);
    EXPECT_EQ(dct.channelBlocksCount, 6u);
}

// One partial-range case: first and count select the spatial blocks, firstChannelBlock and
// channelBlocksCovered give the expected feedback, and firstWord and words give the expected slice
// of compressed data.
struct RangeCase {
    const char* name;
    std::vector<uint32_t> channelBlocks;
    uint32_t bitsPerChannelBlock;
    uint64_t first;
    uint64_t count;
    uint64_t firstChannelBlock;
    uint64_t channelBlocksCovered;
    uint64_t firstWord;
    uint64_t words;
};

class PartialRanges : public DecompressorFixture, public testing::WithParamInterface<RangeCase> {};

TEST_P(PartialRanges, UploadOnlyWhatTheRangeNeeds)
{
    const RangeCase& c = GetParam();
    UseFrames({BuildFrame(c.channelBlocks, 3, c.bitsPerChannelBlock)});
    Ready();
    const FrameData& frame = decoder.frames[0];
    DecompressFrameDesc desc{Fetch(0), c.first, c.count, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.firstChannelBlockIndex, c.firstChannelBlock);
    EXPECT_EQ(feedback.channelBlocksCount, c.channelBlocksCovered);

    EXPECT_EQ(UploadTo("SpatialBlockBitCounts")->As<uint32_t>(), Slice(frame.blockBitCountBitstream, c.first, c.count));
    EXPECT_EQ(UploadTo("SpatialBlockBitOffsets")->As<uint32_t>(), Slice(frame.blockBitOffsets, c.first, c.count));
    EXPECT_EQ(UploadTo("CompressedData")->As<uint32_t>(), Slice(frame.dataWords, c.firstWord, c.words));
    const auto huffman = RecordOf<HuffmanDecodeParameters>(UploadTo("HuffmanDecodeConstants"));
    EXPECT_EQ(huffman.spatialBlocksCount, c.count);
    EXPECT_EQ(huffman.channelBlocksCount, c.channelBlocksCovered);
    EXPECT_EQ(huffman.firstChannelBlockIndex, c.firstChannelBlock);
    EXPECT_EQ(huffman.baseBitOffset, c.firstWord * 32);
    // The spatial-block pass always runs: the host's spatial-block words are written either way.
    EXPECT_EQ(Count("Dispatch HuffmanDecodeSpatialBlocks groups=1,1,1"), 1u);
    // Without covered channel blocks the clear, channel decode and inverse DCT are not dispatched
    // at all, and the channel offsets are not uploaded.
    const size_t channelPasses = c.channelBlocksCovered == 0 ? 0 : 1;
    EXPECT_EQ(Count("Dispatch ClearCoefficients groups=" + std::to_string(c.channelBlocksCovered) + ",1,1"), channelPasses);
    EXPECT_EQ(Count("Dispatch HuffmanDecodeChannelBlocks groups=1,1,1"), channelPasses);
    // The inverse DCT takes 64 channel blocks per group.
    EXPECT_EQ(Count("Dispatch InverseDct groups=" + std::to_string((c.channelBlocksCovered + 63) / 64) + ",1,1"), channelPasses);
    if (channelPasses != 0) {
        EXPECT_EQ(UploadTo("ChannelBlockBitOffsets")->As<uint32_t>(),
                  Slice(frame.channelBitOffset, c.firstChannelBlock, c.channelBlocksCovered));
    } else {
        EXPECT_EQ(UploadTo("ChannelBlockBitOffsets"), nullptr);
    }
    // Hosts and the validation layer refuse empty uploads and dispatches without groups.
    for (const std::string& line : trace.lines) {
        EXPECT_EQ(line.find(" size=0 "), std::string::npos) << line;
        // Matches a zero in any of the three group counts.
        EXPECT_FALSE(std::regex_search(line, std::regex(" groups=(0,|[0-9]+,0,|[0-9]+,[0-9]+,0 )"))) << line;
    }
}

// Spatial blocks take 64 header bits plus n channel blocks; with 40-bit channel blocks they start off
// word boundaries (offsets 0, 144, 248, 432, 576 for {2, 1, 3, 2, 1}), with 32-bit ones on them.
INSTANTIATE_TEST_SUITE_P(Cases, PartialRanges, testing::Values(
    RangeCase{"UnalignedMiddle", {2, 1, 3, 2, 1}, 40, 1, 2, 2, 4, 4, 10},
    RangeCase{"FirstBlockOnly", {2, 1, 3, 2, 1}, 40, 0, 1, 0, 2, 0, 5},
    RangeCase{"LastBlockAlone", {2, 1, 3, 2, 1}, 40, 4, 1, 8, 1, 18, 4},
    RangeCase{"AlignedEndUploadsNoExtraWord", {2, 1, 3, 2, 1}, 32, 1, 2, 2, 4, 4, 8},
    RangeCase{"AllButFirst", {2, 1, 3, 2, 1}, 32, 1, 4, 2, 7, 4, 15},
    // Empty spatial blocks at bits 144 and 208 of a frame whose other blocks have channel blocks.
    RangeCase{"EmptyBlocksBetween", {2, 0, 0, 1}, 40, 1, 2, 2, 0, 4, 5},
    RangeCase{"EmptyLastBlock", {2, 1, 0}, 40, 2, 1, 3, 0, 7, 3}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// 8750 spatial blocks of 8 channel blocks give 70000. The clear takes one block per group, so it
// splits into 65535 + 4465 groups. The spatial pass needs ceil(8750 / 32) = 274 groups and the
// channel pass ceil(70000 / 32) = 2188, both under the limit.
TEST_F(DecompressFrame, SeventyThousandChannelBlocksSplitIntoDispatchesOf65535Groups)
{
    UseFrames({BuildFrame(std::vector<uint32_t>(8750, 8), 8, 8)}, 8);
    Ready();
    DecompressFrameDesc desc{Fetch(0), 0, 8750, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.channelBlocksCount, 70000u);

    std::vector<std::string> dispatches;
    for (const std::string& line : trace.lines) {
        if (line.rfind("Dispatch", 0) == 0) {
            // Cuts each dispatch line at " heap=" so only the pass name and group counts are
            // compared.
            dispatches.push_back(line.substr(0, line.find(" heap=")));
        }
    }
    EXPECT_THAT(dispatches, ElementsAre("Dispatch ClearCoefficients groups=65535,1,1", "Dispatch ClearCoefficients groups=4465,1,1",
                                        "Dispatch BuildHuffmanTables groups=32,14,1",
                                        "Dispatch HuffmanDecodeSpatialBlocks groups=274,1,1",
                                        "Dispatch HuffmanDecodeChannelBlocks groups=2188,1,1",
                                        "Dispatch InverseDct groups=1094,1,1"));
    EXPECT_EQ(RecordOf<ClearCoefficientsParameters>(UploadTo("ClearCoefficientsConstants", 0)).chunkStart, 0u);
    // The second clear chunk starts where the first one's 65535 blocks end.
    EXPECT_EQ(RecordOf<ClearCoefficientsParameters>(UploadTo("ClearCoefficientsConstants", 1)).chunkStart, 65535u);
    // The inverse DCT takes 64 channel blocks per group: one dispatch of 1094 groups covers them all.
    const auto dct0 = RecordOf<DCTParameters>(UploadTo("DCTConstants", 0));
    EXPECT_EQ(dct0.chunkStart, 0u);
    EXPECT_EQ(dct0.channelBlocksCount, 70000u);
    EXPECT_EQ(UploadTo("DCTConstants", 1), nullptr);
    // Each constant upload sits right before the dispatch that reads it.
    for (size_t i = 1; i < trace.lines.size(); ++i) {
        if (trace.lines[i].rfind("Dispatch ClearCoefficients", 0) == 0) {
            EXPECT_EQ(trace.lines[i - 1], "UploadBuffer ClearCoefficientsConstants size=16 offset=0");
        }
        if (trace.lines[i].rfind("Dispatch InverseDct", 0) == 0) {
            EXPECT_EQ(trace.lines[i - 1], "UploadBuffer DCTConstants size=16 offset=0");
        }
    }
}

// Ready takes the per-resource memory limit, as the refusal cases show, and this frame gets 4 GiB.
TEST_F(DecompressFrame, HuffmanDecodeGroupsWrapIntoRowsBeyond65535)
{
    // 2097153 channel blocks need 65537 groups of 32: two rows of 65535.
    UseFrames({BuildFrame(std::vector<uint32_t>(262144, 8), 8, 0)}, 8);
    FrameData& frame = decoder.frames[0];
    // Appends a spatial block of zero bits and one more channel block, taking 262144 * 8 = 2097152
    // channel blocks to one past a multiple of 32.
    frame.header.channelBlockCount += 1;
    frame.header.spatialBlockCount += 1;
    frame.blockBitCountBitstream.push_back(0);
    // The new block starts where the previous one ends, at the previous offset plus its bit count.
    frame.blockBitOffsets.push_back(frame.blockBitOffsets.back() + frame.blockBitCountBitstream[frame.blockBitCountBitstream.size() - 2]);
    frame.channelBitOffset.push_back(0);
    // Rebuilds the sequence header from the changed frame so its capacities cover the extra
    // blocks.
    decoder.header = HeaderFor(decoder.frames, 8);
    Ready(4ull * 1024 * 1024 * 1024);
    DecompressFrameDesc desc{Fetch(0), 0, 262145, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.channelBlocksCount, 2097153u);
    // Spatial blocks: ceil(262145 / 32) = 8193 groups, in one row.
    EXPECT_EQ(Count("Dispatch HuffmanDecodeSpatialBlocks groups=8193,1,1"), 1u);
    EXPECT_EQ(Count("Dispatch HuffmanDecodeChannelBlocks groups=65535,2,1"), 1u);
    // Clear chunks of 65535 blocks: 32 full chunks cover 2097120 and a 33rd takes the remaining
    // 33.
    EXPECT_EQ(Count("Dispatch ClearCoefficients"), 33u);
}

TEST_F(DecompressFrame, OutputOffsetsReachEveryPassInElementsOfTheirBuffer)
{
    UseFrames({BuildFrame({2, 1, 3}, 3)});
    Ready();
    // Offsets are in bytes: 2048 bytes of 16-bit data, 64 bytes and 36 bytes of 32-bit info.
    DecompressFrameDesc desc{Fetch(0), 0, 3, 2048, 64, 36};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
    const auto output = RecordOf<OutputBuffersParameters>(UploadTo("OutputBuffersConstants"));
    EXPECT_EQ(output.perChannelBlockDataOffset, 1024u); // 16-bit elements
    EXPECT_EQ(output.perChannelBlockInfoOffset, 16u);   // 32-bit words
    EXPECT_EQ(output.perSpatialBlockInfoOffset, 9u);
    EXPECT_EQ(RecordOf<ClearCoefficientsParameters>(UploadTo("ClearCoefficientsConstants")).perChannelBlockDataOffset, 1024u);
}

// Range 0..2 of {2, 1, 3, 2, 1} covers 2 + 1 = 3 channel blocks, and range 2..5 covers 3 + 2 + 1 =
// 6 starting at block 3. The second call's feedback overwrites the first's, and each call uploads
// its own decode record.
TEST_F(DecompressFrame, ConsecutiveRequestsReuploadTheirConstants)
{
    UseFrames({BuildFrame({2, 1, 3, 2, 1}, 3)});
    Ready();
    CompressedFrameContainer* frame = Fetch(0);
    DecompressFrameFeedback feedback{};
    DecompressFrameDesc first{frame, 0, 2, 0, 0, 0};
    DecompressFrameDesc second{frame, 2, 3, 0, 0, 0};
    ASSERT_EQ(decompressor->DecompressFrame(&first, &feedback), VRHI_SUCCESS);
    ASSERT_EQ(decompressor->DecompressFrame(&second, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.firstChannelBlockIndex, 3u);
    EXPECT_EQ(feedback.channelBlocksCount, 6u);
    const auto h0 = RecordOf<HuffmanDecodeParameters>(UploadTo("HuffmanDecodeConstants", 0));
    const auto h1 = RecordOf<HuffmanDecodeParameters>(UploadTo("HuffmanDecodeConstants", 1));
    EXPECT_EQ(h0.channelBlocksCount, 3u);
    EXPECT_EQ(h1.firstChannelBlockIndex, 3u);
    EXPECT_EQ(h1.spatialBlocksCount, 3u);
    // The container may go once the call returns: everything the GPU needs was uploaded.
    frame->Release();
}

// The validation layer between the decompressor and the host's table reports nothing, for a whole frame
// and for partial ranges with and without channel blocks.
TEST_F(DecompressFrame, ValidationLayerOverTheHostTableReportsNothing)
{
    // Frame {2, 0, 0, 1} gives ranges with channel blocks at both ends and an inner range of two
    // empty spatial blocks.
    UseFrames({BuildFrame({2, 0, 0, 1}, 3)});
    RHI::Testing::ReportCapture capture;
    RHI::RHIRuntime* layer = nullptr;
    ASSERT_EQ(RHI::Layers::CreateDebugLayer(RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::CreateOwnedByRelease(host.table), &layer),
              VRHI_SUCCESS);
    ASSERT_EQ(layer->Initialize(), VRHI_SUCCESS);
    // The decompressor is built over the layer rather than the host table, so every call it makes
    // passes through validation.
    decompressor = new TemporalDecompressor(layer, nullptr, &decoder, DEFAULT_MEMORY_LIMIT_PER_RESOURCE);
    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
    const DecompressorResourcesRequirements req = decompressor->GetResourcesRequirements();
    DecompressorResources resources{};
    auto create = [&](const BufferRequirements& r, const char* name, RHI::Buffer** buffer) {
        // Each size is raised to at least 4 bytes so the layer is never asked for an empty buffer.
        ASSERT_EQ(layer->CreateBuffer(std::max<uint64_t>(r.size, 4), RHI::ResourceHeapType::Default,
                                      RHI::ResourceUsage::UnorderedAccess, uint32_t(r.stride), name, buffer),
                  VRHI_SUCCESS);
    };
    create(req.decompressionPerChannelBlockData, "data", &resources.decompressionPerChannelBlockData);
    create(req.decompressionPerChannelBlockInfo, "channelInfo", &resources.decompressionPerChannelBlockInfo);
    create(req.decompressionPerSpatialBlockInfo, "spatialInfo", &resources.decompressionPerSpatialBlockInfo);
    ASSERT_EQ(decompressor->RegisterResources(&resources), VRHI_SUCCESS);
    mapper = decompressor->GetFormatMapper();
    CompressedFrameContainer* frame = Fetch(0);

    struct Range {
        uint64_t first, count, channelBlocks;
    };
    // Whole frame (3 channel blocks), the two empty middle blocks (0), the last two blocks (1) and
    // the first block alone (2); each range is recorded separately.
    for (const Range& r : {Range{0, 4, 3}, Range{1, 2, 0}, Range{2, 2, 1}, Range{0, 1, 2}}) {
        DecompressFrameDesc desc{frame, r.first, r.count, 0, 0, 0};
        DecompressFrameFeedback feedback{};
        ASSERT_EQ(layer->StartRecording(), VRHI_SUCCESS);
        EXPECT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_SUCCESS);
        ASSERT_EQ(layer->StopRecording(), VRHI_SUCCESS);
        EXPECT_EQ(feedback.channelBlocksCount, r.channelBlocks) << r.first << "+" << r.count;
    }

    // Everything is released before capture.Stop so reports raised during teardown are collected
    // too.
    frame->Release();
    mapper->Release();
    mapper = nullptr;
    decompressor->Release();
    decompressor = nullptr;
    layer->ReleaseBuffer(resources.decompressionPerChannelBlockData);
    layer->ReleaseBuffer(resources.decompressionPerChannelBlockInfo);
    layer->ReleaseBuffer(resources.decompressionPerSpatialBlockInfo);
    layer->Release();
    // The internal buffers are made without a name, which the layer reports; nothing else may be.
    std::istringstream reports(capture.Stop());
    size_t unnamed = 0;
    for (std::string line; std::getline(reports, line);) {
        if (line.rfind(RHI::Layers::DEBUG_LAYER_REPORT_PREFIX, 0) != 0) {
            continue;
        }
        const std::string message = line.substr(RHI::Layers::DEBUG_LAYER_REPORT_PREFIX.size());
        if (message == "Input name must be valid pointer to string.") {
            ++unnamed;
        } else {
            ADD_FAILURE() << message;
        }
    }
    // Only the three host buffers created above have names, so every other CreateBuffer in the
    // trace accounts for exactly one unnamed report.
    EXPECT_EQ(unnamed, Count("CreateBuffer") - 3);
    // Each of the four ranges dispatches the spatial pass, so more than three shows that every
    // range reached the GPU.
    EXPECT_GT(Count("Dispatch HuffmanDecodeSpatialBlocks"), 3u);
}

// One case that must be refused: change applies the fault, memoryLimit goes to Ready, and
// withFrame false leaves the request without a frame.
struct Refusal {
    const char* name;
    ReturnCode expected;
    // Changes the request (or the frame behind it) before the call.
    std::function<void(DecompressFrameDesc&, FrameData&)> change;
    uint64_t memoryLimit = DEFAULT_MEMORY_LIMIT_PER_RESOURCE;
    bool withFrame = true;
};

class DecompressFrameRefusals : public DecompressorFixture, public testing::WithParamInterface<Refusal> {};

TEST_P(DecompressFrameRefusals, RecordNothingAndWriteNoFeedback)
{
    const Refusal& c = GetParam();
    // Frame 0 sets the capacities; the request reads frame 1, a copy that the case may change.
    FrameData frame = BuildFrame({2, 1, 3, 2, 1}, 3);
    UseFrames({frame, frame});
    // Blocks 1 to 3 of five form the valid request that each case breaks.
    DecompressFrameDesc desc{nullptr, 1, 3, 0, 0, 0};
    // The change runs before Ready and Fetch, so frame-level edits are already in place when the
    // frame is handed over.
    c.change(desc, decoder.frames[1]);
    Ready(c.memoryLimit);
    if (c.withFrame) {
        desc.frame = Fetch(1);
    }
    // Feedback is filled with sentinels so any write by a refused call shows up.
    DecompressFrameFeedback feedback{77, 88};
    EXPECT_EQ(decompressor->DecompressFrame(&desc, &feedback), c.expected);
    // gtest evaluates the streamed message only on failure, when the trace has a first line to
    // show.
    EXPECT_TRUE(trace.lines.empty()) << trace.lines.front();
    EXPECT_EQ(feedback.firstChannelBlockIndex, 77u);
    EXPECT_EQ(feedback.channelBlocksCount, 88u);
}

// Overwrites the first word of the given tree, with trees 1024 words apart in the bitstream.
void CorruptTreeRoot(FrameData& f, uint32_t tree)
{
    f.huffmanTreeBitstream[size_t(tree) * 1024] = 1023u << 1;
}

// Bad request values are refused as invalid parameters, while frame data that contradicts its
// header or stream lengths is refused as an invalid file.
INSTANTIATE_TEST_SUITE_P(Cases, DecompressFrameRefusals, testing::Values(
    Refusal{"NullFrame", VRHI_INVALID_PARAMETERS, [](DecompressFrameDesc&, FrameData&) {}, DEFAULT_MEMORY_LIMIT_PER_RESOURCE, false},
    Refusal{"PastLastSpatialBlock", VRHI_INVALID_PARAMETERS, [](DecompressFrameDesc& d, FrameData&) { d.firstSpatialBlockIndex = 3; }},
    Refusal{"FirstBeyondFrame", VRHI_INVALID_PARAMETERS, [](DecompressFrameDesc& d, FrameData&) { d.firstSpatialBlockIndex = 6; d.spatialBlocksCount = 0; }},
    Refusal{"SumWrapsAround", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc& d, FrameData&) { d.firstSpatialBlockIndex = std::numeric_limits<uint64_t>::max(); d.spatialBlocksCount = 2; }},
    // A limit of three spatial blocks of three channels each.
    Refusal{"AboveMaxSpatialBlocks", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc& d, FrameData&) { d.firstSpatialBlockIndex = 0; d.spatialBlocksCount = 4; }, 3 * 3 * 1024},
    Refusal{"OddDataOffset", VRHI_INVALID_PARAMETERS, [](DecompressFrameDesc& d, FrameData&) { d.decompressionPerChannelBlockDataOffset = 1; }},
    Refusal{"UnalignedChannelInfoOffset", VRHI_INVALID_PARAMETERS, [](DecompressFrameDesc& d, FrameData&) { d.decompressionPerChannelBlockInfoOffset = 2; }},
    Refusal{"UnalignedSpatialInfoOffset", VRHI_INVALID_PARAMETERS, [](DecompressFrameDesc& d, FrameData&) { d.decompressionPerSpatialBlockInfoOffset = 6; }},
    Refusal{"DataOffsetBeyond32BitElements", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc& d, FrameData&) { d.decompressionPerChannelBlockDataOffset = 2ull * 0xFFFFFF00ull; }},
    Refusal{"MoreSpatialBlocksThanSequenceMaximum", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc& d, FrameData& f) { f = BuildFrame({1, 1, 1, 1, 1, 1}, 3); d.firstSpatialBlockIndex = 0; d.spatialBlocksCount = 6; }},
    Refusal{"MoreChannelBlocksThanSequenceMaximum", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc& d, FrameData& f) { f = BuildFrame({3, 3, 3, 3, 3}, 3, 24); d.firstSpatialBlockIndex = 0; d.spatialBlocksCount = 5; }},
    Refusal{"MoreDataWordsThanSequenceMaximum", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc& d, FrameData& f) { f = BuildFrame({2, 1, 3, 2, 1}, 3, 400); d.firstSpatialBlockIndex = 0; d.spatialBlocksCount = 5; }},
    Refusal{"MoreChannelsThanChannelNames", VRHI_INVALID_PARAMETERS,
            [](DecompressFrameDesc&, FrameData& f) { f.header.channels.push_back(f.header.channels[0]); }},
    Refusal{"HeaderLeavesItsTree", VRHI_INVALID_FILE, [](DecompressFrameDesc&, FrameData& f) { CorruptTreeRoot(f, 7); }},
    Refusal{"HeaderReadsPastData", VRHI_INVALID_FILE, [](DecompressFrameDesc& d, FrameData& f) {
                d.firstSpatialBlockIndex = 3; d.spatialBlocksCount = 2; f.dataWords.resize(f.dataWords.size() - 1); }},
    Refusal{"ChannelRangeOutsideFrame", VRHI_INVALID_FILE, [](DecompressFrameDesc&, FrameData& f) { f.header.channelBlockCount = 5; f.channelBitOffset.resize(5); }},
    Refusal{"StreamsShorterThanHeader", VRHI_INVALID_FILE, [](DecompressFrameDesc&, FrameData& f) { f.blockBitOffsets.pop_back(); }},
    Refusal{"ReorderNotFullLength", VRHI_INVALID_FILE, [](DecompressFrameDesc&, FrameData& f) { f.coefficientReorderBitstream.resize(100); }},
    Refusal{"TooManyTreeWords", VRHI_INVALID_FILE, [](DecompressFrameDesc&, FrameData& f) { f.huffmanTreeBitstream.push_back(0); }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Before Initialize and before RegisterResources the call reports not-initialized, and after
// registration a null request or null feedback is an invalid argument. None of these refused calls
// records anything.
TEST_F(DecompressFrame, RefusedBeforeRegistrationOrWithoutRecords)
{
    UseFrames({BuildFrame({2, 1}, 3)});
    Create();
    DecompressFrameDesc desc{nullptr, 0, 2, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    EXPECT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_NOT_INITIALIZED);
    ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
    mapper = decompressor->GetFormatMapper();
    desc.frame = Fetch(0);
    const size_t mark = trace.lines.size();
    EXPECT_EQ(decompressor->DecompressFrame(&desc, &feedback), VRHI_NOT_INITIALIZED);
    ASSERT_EQ(decompressor->RegisterResources(&hostBuffers), VRHI_SUCCESS);
    EXPECT_EQ(decompressor->DecompressFrame(nullptr, &feedback), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(decompressor->DecompressFrame(&desc, nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(trace.lines.size(), mark + 5); // the registration only
}

TEST_F(DecompressFrame, EmptyRangeAndFrameWithoutChannelBlocksRecordNothing)
{
    // A frame with no blocks at all, apart from the full-length 512-entry reorder.
    FrameData empty;
    empty.coefficientReorderBitstream.resize(512);
    UseFrames({BuildFrame({2, 1}, 3), empty});
    Ready();
    DecompressFrameFeedback feedback{77, 88};
    DecompressFrameDesc emptyRange{Fetch(0), 1, 0, 0, 0, 0};
    EXPECT_EQ(decompressor->DecompressFrame(&emptyRange, &feedback), VRHI_SUCCESS);
    // The empty range reports channel block 0 and a count of 0 in its feedback.
    EXPECT_EQ(feedback.firstChannelBlockIndex, 0u);
    EXPECT_EQ(feedback.channelBlocksCount, 0u);
    feedback = {77, 88};
    DecompressFrameDesc emptyFrame{Fetch(1), 0, 0, 0, 0, 0};
    EXPECT_EQ(decompressor->DecompressFrame(&emptyFrame, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.channelBlocksCount, 0u);
    EXPECT_TRUE(trace.lines.empty());
}

// operation indexes host.status to make that host call return failure; expected is what
// DecompressFrame must return.
struct RecordingFailure {
    const char* name;
    int operation;
    ReturnCode failure;
    ReturnCode expected;
};

class DecompressFrameRuntimeFailures : public DecompressorFixture, public testing::WithParamInterface<RecordingFailure> {};

TEST_P(DecompressFrameRuntimeFailures, ArePropagatedWithoutFeedback)
{
    const RecordingFailure& c = GetParam();
    UseFrames({BuildFrame({2, 1, 3}, 3)});
    Ready();
    // From here on the chosen host operation returns the failure code.
    host.status[c.operation] = c.failure;
    DecompressFrameDesc desc{Fetch(0), 0, 3, 0, 0, 0};
    DecompressFrameFeedback feedback{77, 88};
    EXPECT_EQ(decompressor->DecompressFrame(&desc, &feedback), c.expected);
    EXPECT_EQ(feedback.channelBlocksCount, 88u);
    // A failure stops recording before the last pass and leaves the feedback sentinel in place.
    EXPECT_EQ(Count("Dispatch InverseDct"), 0u);
}

// Upload failures are returned unchanged, while a failed dispatch is reported as VRHI_FAILED
// whatever code the host gave.
INSTANTIATE_TEST_SUITE_P(Cases, DecompressFrameRuntimeFailures, testing::Values(
    RecordingFailure{"SmallUpload", Op::UploadBuffer, VRHI_FAILED, VRHI_FAILED},
    RecordingFailure{"LargeUploadOutOfMemory", Op::UploadBufferSlow, VRHI_OUT_OF_HOST_MEMORY, VRHI_OUT_OF_HOST_MEMORY},
    RecordingFailure{"Dispatch", Op::Dispatch, VRHI_INVALID_PARAMETERS, VRHI_FAILED}),
    [](const testing::TestParamInfo<RecordingFailure>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::QM::Decompression
