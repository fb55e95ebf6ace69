/*
 * Checks a GPU decode of a range of spatial blocks against the CPU reference decoder through
 * gtest. DecodeRange gives the expected spatial and channel blocks, and ExpectRangeMatches
 * compares the per-block words and, when asked, the decode info. ExpectBlockMatches then compares
 * each channel block's voxels and maximum. Count, word and index mismatches use ASSERT and end the
 * check, because later indexing relies on them, while voxel mismatches are reported and checking
 * goes on.
 */
#include "RangeExpectations.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Velmar::QM::Decompression::KernelTests {

std::string Joined(const std::vector<std::string>& messages)
{
    // Ends every message, the last one included, with a newline; an empty list gives an empty
    // string.
    std::string all;
    for (const std::string& m : messages)
        all += m + "\n";
    return all;
}

void ExpectBlockMatches(const FrameData& frame, const ReferenceChannelBlock& expected, const GpuRangeResult& got,
                        uint32_t k, const std::string& where)
{
    const ChannelVector channel = MakeChannelVector(frame.header.channels[expected.channel]);
    // The tolerance scales with the channel's largest absolute value, floored at 1e-6 so that a
    // largest value of 0 still allows some error. A largest value of 4.0 gives 4 ×
    // VOXEL_TOLERANCE.
    const double tolerance =
        VOXEL_TOLERANCE * std::max(1e-6, double(std::abs(channel[Voxtrel::CHANNEL_VECTOR_LARGEST_VALUE])));
    uint32_t mismatches = 0;
    // Stops after five mismatching voxels so one broken block does not flood the output.
    for (uint32_t e = 0; e < BLOCK_ELEMENTS && mismatches < 5; ++e) {
        const float voxel = HalfToFloat(got.channelBlockData[size_t(k) * BLOCK_ELEMENTS + e]);
        // Written as a negated <= so that a NaN voxel counts as a mismatch.
        if (!(std::abs(double(voxel) - double(expected.voxels[e])) <= tolerance)) {
            ADD_FAILURE() << where << ": channel block " << expected.frameIndex << " voxel " << e << ": " << voxel
                          << " vs " << expected.voxels[e];
            ++mismatches;
        }
    }
    EXPECT_NEAR(double(got.channelBlockInfo[k]), double(expected.maxCode), 1.0)
        << where << ": maximum of channel block " << expected.frameIndex;
}

// Spatial-block words and channel-block decode info bit-exact, voxels and maxima within tolerance.
void ExpectRangeMatches(const FrameData& frame, uint32_t first, uint32_t count, const GpuRangeResult& got, bool decodeInfo)
{
    const std::string where = "range " + std::to_string(first) + "+" + std::to_string(count);
    const ReferenceRange expected = DecodeRange(frame, first, count);
    ASSERT_EQ(got.channelBlocksCount, expected.channelBlocks.size()) << where;
    constexpr uint32_t words = Voxtrel::SPATIAL_BLOCK_INFO_WORD_COUNT;
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t w = 0; w < words; ++w)
            ASSERT_EQ(got.spatialBlockInfo[words * i + w], expected.spatialBlocks[i].infoWords[w])
                << where << ": spatial block " << first + i << " word " << w;
    // Start bits are expected relative to the first block's bit offset rounded down to a whole
    // 32-bit word. An offset of 70 gives base 64, so a channel block starting at bit 100 expects
    // 36.
    const uint32_t baseBit = frame.blockBitOffsets[first] / 32 * 32;
    for (uint32_t k = 0; k < got.channelBlocksCount; ++k) {
        const ReferenceChannelBlock& cb = expected.channelBlocks[k];
        // Channel blocks must be numbered contiguously from firstChannelBlockIndex, or the per-k
        // comparisons below would pair the wrong blocks.
        ASSERT_EQ(cb.frameIndex, got.firstChannelBlockIndex + k);
        if (decodeInfo) {
            // Word 0 packs the bit count below bit 24, the channel from bit 24, and the index
            // within the spatial block, kept to four bits, from bit 28.
            EXPECT_EQ(got.channelBlockDecodeInfo[2 * k], cb.bitCount | cb.channel << 24 | (cb.indexInSpatialBlock & 15) << 28)
                << where << ": channel block " << cb.frameIndex;
            EXPECT_EQ(got.channelBlockDecodeInfo[2 * k + 1], uint32_t(cb.startBit - baseBit)) << where;
        }
        ExpectBlockMatches(frame, cb, got, k, where);
    }
}

} // namespace Velmar::QM::Decompression::KernelTests
