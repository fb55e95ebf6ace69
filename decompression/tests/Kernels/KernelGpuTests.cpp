// The five decompression programs on lavapipe against the CPU reference, pass by pass.
#include "DecodeReference/KernelFixtures.h"
#include "DecodeReference/ReferenceDecoder.h"
#include "DecodeReference/RangeExpectations.h"
#include "DecodeReference/VulkanKernelHarness.h"

#include "VulkanTesting/VulkanValidationLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Velmar::QM::Decompression::KernelTests;

namespace {

// The layer's log must stay empty (checked at tear-down); the harness's own messenger names the step.
class CatalogOnGpu : public Velmar::RHI::Tests::VulkanValidatedTest, public testing::WithParamInterface<NamedFixture> {};
class KernelsOnGpu : public Velmar::RHI::Tests::VulkanValidatedTest {};

TEST_P(CatalogOnGpu, WholeFrameMatchesReference)
{
    const FrameData frame = WriteFrame(GetParam().spec);
    VulkanKernelHarness gpu;
    const GpuRangeResult got = gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount);
    ExpectRangeMatches(frame, 0, frame.header.spatialBlockCount, got);
    EXPECT_TRUE(got.guardsIntact);
    EXPECT_TRUE(gpu.Messages().empty()) << Joined(gpu.Messages());
}

TEST_P(CatalogOnGpu, CoefficientsAndScalesAreBitExactBeforeTheTransform)
{
    const FrameData frame = WriteFrame(GetParam().spec);
    VulkanKernelHarness gpu;
    GpuRunOptions options;
    options.skipInverseDct = true;
    const GpuRangeResult got = gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount, options);
    const ReferenceRange expected = DecodeRange(frame, 0, frame.header.spatialBlockCount, false);
    for (uint32_t k = 0; k < got.channelBlocksCount; ++k) {
        EXPECT_EQ(got.channelBlockInfo[k], expected.channelBlocks[k].scaleCode) << "channel block " << k;
        for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
            ASSERT_EQ(HalfToFloat(got.channelBlockData[size_t(k) * BLOCK_ELEMENTS + i]),
                      float(expected.channelBlocks[k].coded[i]))
                << "channel block " << k << " coding position " << i;
    }
    EXPECT_TRUE(gpu.Messages().empty()) << Joined(gpu.Messages());
}

INSTANTIATE_TEST_SUITE_P(Catalog, CatalogOnGpu, testing::ValuesIn(FixtureCatalog()),
                         [](const testing::TestParamInfo<NamedFixture>& info) { return info.param.name; });

TEST_F(KernelsOnGpu, PartialRangesEqualTheWholeFrame)
{
    const FrameData frame = WriteFrame(FixtureByName("RandomShuffled"));
    const uint32_t n = frame.header.spatialBlockCount;
    VulkanKernelHarness gpu;
    const GpuRangeResult whole = gpu.DecodeRange(frame, 0, n);
    // Small chunk and row limits take the same paths as 65535 blocks per clear or inverse-DCT dispatch
    // and 65535 groups per row of a Huffman decode dispatch do on frames too large for the test.
    struct Range {
        uint32_t first, count, maxChunk, maxGroupsPerRow;
    };
    const Range ranges[] = {{0, 1, 65535, 65535}, {n - 1, 1, 65535, 65535}, {5, 7, 65535, 65535},
                            {13, 9, 3, 1},        {17, 31, 65535, 65535},   {1, n - 1, 7, 2},
                            {0, n, 5, 1},         {33, 1, 1, 1},            {40, 19, 65535, 65535}};
    for (const Range& r : ranges) {
        GpuRunOptions options;
        options.maxChunk = r.maxChunk;
        options.maxGroupsPerRow = r.maxGroupsPerRow;
        const GpuRangeResult part = gpu.DecodeRange(frame, r.first, r.count, options);
        ExpectRangeMatches(frame, r.first, r.count, part);
        for (uint32_t i = 0; i < 3 * r.count; ++i)
            ASSERT_EQ(part.spatialBlockInfo[i], whole.spatialBlockInfo[3 * r.first + i]);
        for (uint32_t k = 0; k < part.channelBlocksCount; ++k) {
            const uint32_t w = part.firstChannelBlockIndex + k;
            EXPECT_EQ(part.channelBlockInfo[k], whole.channelBlockInfo[w]);
            for (uint32_t e = 0; e < BLOCK_ELEMENTS; ++e)
                ASSERT_EQ(part.channelBlockData[size_t(k) * 512 + e], whole.channelBlockData[size_t(w) * 512 + e])
                    << "range " << r.first << "+" << r.count << " block " << w << " voxel " << e;
        }
    }
    EXPECT_TRUE(gpu.Messages().empty()) << Joined(gpu.Messages());
}

// 70000 channel blocks: the clear and inverse-DCT passes take two dispatches each, one group per block.
TEST_F(KernelsOnGpu, MoreChannelBlocksThanOneDispatchTakes)
{
    const FrameSpec spec = SeventyThousandChannelBlocks(5);
    const FrameData frame = WriteFrame(spec);
    ASSERT_EQ(frame.header.channelBlockCount, 70000u);
    VulkanKernelHarness gpu;
    const GpuRangeResult got = gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount);
    const ReferenceRange expected = DecodeRange(frame, 0, frame.header.spatialBlockCount, false);
    for (uint32_t k : {0u, 1u, 997u, 30011u, 65533u, 65534u, 65535u, 65536u, 69998u, 69999u}) {
        ReferenceChannelBlock cb = expected.channelBlocks[k];
        cb.maxCode = ReconstructBlock(cb.coded, cb.scaleCode, MakeChannelVector(frame.header.channels[cb.channel]),
                                      frame.coefficientReorderBitstream, cb.voxels);
        ExpectBlockMatches(frame, cb, got, k, "block " + std::to_string(k));
    }
    EXPECT_TRUE(gpu.Messages().empty()) << Joined(gpu.Messages());
}

// Frames that pass every structural check but carry garbage: any output is acceptable, a crash, a
// hang or a validation message is not.
TEST_F(KernelsOnGpu, GarbageCodesNeverEscapeTheBuffers)
{
    VulkanKernelHarness gpu;
    uint32_t seed = 1;
    for (const NamedFixture& fixture : FixtureCatalog()) {
        const FrameData clean = WriteFrame(fixture.spec);
        for (int variant = 0; variant < 4; ++variant) {
            FrameData frame = Garble(clean, ++seed, variant >= 2);
            std::mt19937 rng(seed);
            if (variant == 1 || variant == 3) {
                // Offsets that point anywhere, also far past the uploaded data.
                for (uint32_t& o : frame.channelBitOffset)
                    o = rng() % 3 ? rng() : o;
                for (size_t i = 1; i + 1 < frame.blockBitOffsets.size(); ++i)
                    frame.blockBitOffsets[i] = rng();
            }
            if (variant == 3)
                std::fill(frame.huffmanTreeBitstream.begin(), frame.huffmanTreeBitstream.begin() + 4096, 0u); // loops
            GpuRunOptions options;
            if (variant == 2) {
                // Output offsets that reach past the ends of the host buffers.
                options.dataElementOffset = 300;
                options.channelInfoWordOffset = frame.header.channelBlockCount - 1;
                options.spatialInfoWordOffset = 3 * frame.header.spatialBlockCount - 2;
            }
            const GpuRangeResult result = gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount, options);
            EXPECT_TRUE(result.guardsIntact) << fixture.name << " variant " << variant;
            ASSERT_TRUE(gpu.Messages().empty()) << fixture.name << " variant " << variant << "\n" << Joined(gpu.Messages());
        }
    }
}

} // namespace
