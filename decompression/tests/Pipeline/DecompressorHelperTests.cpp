/*
 * Checks the sizing arithmetic the decompressor relies on, with no runtime involved. One part
 * finds how many spatial and channel blocks fit in one submit under a per-resource memory limit.
 * The other finds each buffer's size from a sequence's capacity cut to that maximum.
 */
#include "Pipeline/DecompressorHelper.h"

#include <gtest/gtest.h>

namespace Velmar::QM::Decompression {
namespace {

// One row: a memory limit, a channel count and the block maxima expected for them.
struct SubmitCase {
    const char* name;
    uint64_t limit;
    uint64_t channelNames;
    uint64_t maxSpatialBlocks;
    uint64_t maxChannelBlocks;
};

class PerSubmitMaximum : public testing::TestWithParam<SubmitCase> {};

TEST_P(PerSubmitMaximum, KeepsChannelBlockDataWithinLimit)
{
    const SubmitCase& c = GetParam();
    const MaxDimensionsPerSubmit m = ComputeMaxDimensionsPerSubmit(c.limit, c.channelNames);
    EXPECT_EQ(m.maxSpatialBlocks, c.maxSpatialBlocks);
    EXPECT_EQ(m.maxChannelBlocks, c.maxChannelBlocks);
    // The rule every row must keep: channel-block data for a full submit never exceeds the limit.
    EXPECT_LE(m.maxChannelBlocks * CHANNEL_BLOCK_DATA_BYTES, c.limit);
}

// The expected values divide the limit by 1024 bytes per channel block, then by the channel count.
// The default gives 2097152 blocks, 2097152/3 = 699050 spatial blocks and 699050*3 = 2097150
// channel blocks. With no channels the spatial maximum is the whole block count; 1023 bytes holds
// no block.
INSTANTIATE_TEST_SUITE_P(Cases, PerSubmitMaximum, testing::Values(
    SubmitCase{"DefaultThreeChannels", DEFAULT_MEMORY_LIMIT_PER_RESOURCE, 3, 699050, 2097150},
    SubmitCase{"BelowOneBlock", 1023, 3, 0, 0},
    SubmitCase{"NoChannelNames", DEFAULT_MEMORY_LIMIT_PER_RESOURCE, 0, 2097152, 0},
    SubmitCase{"EightChannelsOneBlockEach", 8 * 1024, 8, 1, 8},
    SubmitCase{"LargestLimit", ~0ull, 8, (~0ull / 1024) / 8, 8 * ((~0ull / 1024) / 8)}),
    [](const testing::TestParamInfo<SubmitCase>& info) { return std::string(info.param.name); });

TEST(DecompressorHelper, SizesBuffersFromSequenceCutToPerSubmitMaximum)
{
    DecompressorHelper helper;
    // The sizes below follow from these values: CompressedData 5000*4+4 = 20004, channel-block
    // data 250*1024, spatial info 100*12, per-channel DCT parameters 3*36 = 108.
    const SequenceCapacity capacity{5000, 100, 250, 3};
    helper.CalculateBufferSizes(capacity, ComputeMaxDimensionsPerSubmit(DEFAULT_MEMORY_LIMIT_PER_RESOURCE, 3));

    const DecompressorResourcesRequirements r = helper.GetResourcesRequirements();
    EXPECT_EQ(r.decompressionPerChannelBlockData.size, 256000u);
    EXPECT_EQ(r.decompressionPerChannelBlockData.stride, 0u);
    EXPECT_EQ(r.decompressionPerSpatialBlockInfo.size, 1200u);
    EXPECT_EQ(r.decompressionPerSpatialBlockInfo.stride, 4u);
    EXPECT_EQ(r.decompressionPerChannelBlockInfo.size, 1000u);
    EXPECT_EQ(r.decompressionPerChannelBlockInfo.stride, 4u);

    // Block-dependent sizes use 4 bytes per spatial block (400) or per channel block (1000), and 8
    // per channel block for decode info (2000). The Huffman tables, the reorder table and the
    // 16-byte constants do not follow the capacity, and the reserved slots are zero.
    const std::pair<BufID, uint64_t> expected[] = {
        {BufID::HuffmanTrees, 57344}, {BufID::HuffmanLookupTables, 229376}, {BufID::CompressedData, 20004},
        {BufID::ChannelBlockDecodeInfo, 2000}, {BufID::SpatialBlockBitOffsets, 400}, {BufID::ChannelBlockBitOffsets, 1000},
        {BufID::SpatialBlockBitCounts, 400}, {BufID::PerChannelDCTParameters, 108}, {BufID::InverseCoefficientReorder, 2048},
        {BufID::ReservedConstants12, 0}, {BufID::DCTConstants, 16}, {BufID::ReservedConstants14, 0},
        {BufID::ReservedConstants15, 0}, {BufID::HuffmanDecodeConstants, 16}, {BufID::ClearCoefficientsConstants, 16},
        {BufID::OutputBuffersConstants, 16}};
    for (const auto& [id, size] : expected) {
        EXPECT_EQ(helper.GetBufferSize(id), size) << "buffer " << uint32_t(id);
    }
    EXPECT_EQ(helper.GetSpatialBlockCapacity(), 100u);
    EXPECT_EQ(helper.GetChannelBlockCapacity(), 250u);
}

TEST(DecompressorHelper, SmallLimitCutsCapacityBelowSequence)
{
    DecompressorHelper helper;
    // 10*1024 bytes and two channels allow 10 channel blocks, so 5 spatial blocks. Both are below
    // the sequence's 100 and 250, so the sizes shrink to 10*1024 and 5*12.
    helper.CalculateBufferSizes(SequenceCapacity{5000, 100, 250, 2}, ComputeMaxDimensionsPerSubmit(10 * 1024, 2));
    EXPECT_EQ(helper.GetSpatialBlockCapacity(), 5u);
    EXPECT_EQ(helper.GetChannelBlockCapacity(), 10u);
    EXPECT_EQ(helper.GetBufferSize(BufID::DecompressionPerChannelBlockData), 10u * 1024);
    EXPECT_EQ(helper.GetBufferSize(BufID::DecompressionPerSpatialBlockInfo), 5u * 12);
}

} // namespace
} // namespace Velmar::QM::Decompression
