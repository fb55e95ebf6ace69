#include "Pipeline/SpatialBlockHeaderDecoder.h"

#include "Support/CodedData.h"

#include <gtest/gtest.h>

namespace Velmar::QM::Decompression {
namespace {

using namespace Testing;

TEST(SpatialBlockHeaderDecoder, DecodesHeadersAtUnalignedPositions)
{
    const std::vector<uint32_t> trees = MakeHeaderTrees();
    BitWriter writer;
    writer.Write(0x5, 3); // three bits before the first header
    const HeaderSymbols first{1, 2, 3, 0x030201, 0x05, 2};
    WriteHeader(writer, first);
    const uint64_t second = writer.BitCount();
    WriteHeader(writer, HeaderSymbols{255, 0, 7, 70000, 0xFF, 8});

    auto h = DecodeSpatialBlockHeader(trees, writer.Words(), 3);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->blockX, 1u);
    EXPECT_EQ(h->blockY, 2u);
    EXPECT_EQ(h->blockZ, 3u);
    EXPECT_EQ(h->firstChannelBlockIndex, 0x030201u);
    EXPECT_EQ(h->channelMask, 5u);
    EXPECT_EQ(h->channelBlockCount, 2u);

    h = DecodeSpatialBlockHeader(trees, writer.Words(), second);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->blockX, 255u);
    EXPECT_EQ(h->firstChannelBlockIndex, 70000u);
    EXPECT_EQ(h->channelMask, 0xFFu);
    EXPECT_EQ(h->channelBlockCount, 8u);
}

TEST(SpatialBlockHeaderDecoder, SingleLeafTreesTakeNoBits)
{
    std::vector<uint32_t> trees(size_t(TREE_COUNT) * TREE_WORDS, 0);
    for (uint32_t t = 0; t < 8; ++t) {
        WriteSingleLeafTree(trees, t, t + 1);
    }
    // No data at all: every symbol is a root leaf.
    const auto h = DecodeSpatialBlockHeader(trees, {}, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->blockX, 1u);
    EXPECT_EQ(h->firstChannelBlockIndex, 4u | (5u << 8) | (6u << 16));
    EXPECT_EQ(h->channelMask, 8u);
    EXPECT_EQ(h->channelBlockCount, 7u);
}

TEST(SpatialBlockHeaderDecoder, RefusesWhatCannotBeDecodedWithinTheFrame)
{
    const std::vector<uint32_t> trees = MakeHeaderTrees();
    BitWriter writer;
    WriteHeader(writer, HeaderSymbols{1, 2, 3, 4, 1, 1});
    const std::vector<uint32_t> words = writer.Words();

    // Data ends inside the header.
    EXPECT_FALSE(DecodeSpatialBlockHeader(trees, std::span(words).first(1), 0));
    EXPECT_FALSE(DecodeSpatialBlockHeader(trees, words, 1));
    EXPECT_FALSE(DecodeSpatialBlockHeader(trees, words, uint64_t(1) << 40));

    // Trees shorter than the 8 used by a header.
    EXPECT_FALSE(DecodeSpatialBlockHeader(std::span(trees).first(7 * TREE_WORDS + 10), words, 0));

    // A child index beyond the tree's 1024 words.
    std::vector<uint32_t> outOfTree = trees;
    outOfTree[0] = 1023u << 1;
    EXPECT_FALSE(DecodeSpatialBlockHeader(outOfTree, words, 0));

    // A cycle without leaves: the walk stops after 1024 steps instead of spinning.
    std::vector<uint32_t> cycle = trees;
    cycle[0] = 0;
    const std::vector<uint32_t> zeros(64, 0);
    EXPECT_FALSE(DecodeSpatialBlockHeader(cycle, zeros, 0));
}

} // namespace
} // namespace Velmar::QM::Decompression
