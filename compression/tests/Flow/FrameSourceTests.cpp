// The compressor's view of a frame: its chunks, the value range the quality model sees, and the frame
// data handed to the encoder.
#include "Flow/FrameAssembly.h"
#include "Flow/SparseVolume.h"

#include "FileEncoder.h"
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace Velmar::QM::Compression {
namespace {

// Spatial blocks with the given channel-block counts, one after the other; no voxel data is needed.
struct ChunkFrame {
    // Owns the array that frame.spatialBlocks points into, so nothing may be pushed onto it after
    // construction: a reallocation would leave the frame pointing at freed storage.
    std::vector<SpatialBlockInfo> blocks;
    SparseFrame frame{};
    // Points at this object's own frame member, so a ChunkFrame must be used where it was built; a
    // copy's source would still point at the original's frame.
    SparseVolumeSource source;

    ChunkFrame(const std::vector<int32_t>& counts, uint64_t channelCount)
    {
        // Running index of the next channel block, so the blocks sit one after the other: counts
        // {2, 2, 1} give first channel blocks 0, 2 and 4 and a frame total of 5.
        int32_t next = 0;
        for (int32_t count : counts) {
            SpatialBlockInfo block{};
            block.firstChannelBlockIndex = next;
            block.channelBlockCount = count;
            // Sets the low `count` bits, one per channel block, so count 3 gives 0b111 = 7; the
            // counts used here stay far below the 32 bits of the shift.
            block.channelMask = int32_t((1u << count) - 1);
            next += count;
            blocks.push_back(block);
        }
        frame.spatialBlockCount = blocks.size();
        frame.spatialBlocks = blocks.data();
        // The frame's channel-block total is the sum of all counts, which is also where the last
        // block ends.
        frame.channelBlockCount = uint64_t(next);
        frame.channelCount = channelCount;
        source.frame = &frame;
    }
};

// For example Repeat(2, 3) is {2, 2, 2}: three spatial blocks of two channel blocks each.
std::vector<int32_t> Repeat(int32_t count, size_t times)
{
    return std::vector<int32_t>(times, count);
}

// Takes the first list by value so it can be extended in place and returned, as in Join(Repeat(2,
// 7), {1}) giving seven 2s followed by a single 1.
std::vector<int32_t> Join(std::vector<int32_t> first, const std::vector<int32_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(BuildBlockChunks, ChunkBoundaries)
{
    struct Case {
        const char* name;
        std::vector<int32_t> counts;
        uint64_t channelCount;
        uint32_t limit;
        std::vector<BlockChunk> chunks;
    };
    // Each expected chunk reads {first spatial block, first channel block, spatial block count,
    // channel block count}, the order the failure message prints. Worked numbers: one channel
    // leaves 70000 - 65535 = 4465 blocks for the second chunk; eight channels fit 8191 blocks,
    // 8191 × 8 = 65528 channel blocks, and eight full chunks leave 70000 - 65528 = 4472 blocks,
    // 35776 channel blocks; two channels fit 32767 blocks and leave 7233. An empty frame still
    // yields one all-zero chunk. In the sparse case the third chunk starts at channel block 12 and
    // holds two 4-blocks, so the fourth starts at 12 + 8 = 20.
    const Case cases[] = {
        {"OneChannel70000Blocks", Repeat(1, 70000), 1, BLOCK_CHUNK_LIMIT, {{0, 0, 65535, 65535}, {65535, 65535, 4465, 4465}}},
        {"EightChannels70000Blocks", Repeat(8, 70000), 8, BLOCK_CHUNK_LIMIT,
         {{0, 0, 8191, 65528},
          {8191, 65528, 8191, 65528},
          {16382, 131056, 8191, 65528},
          {24573, 196584, 8191, 65528},
          {32764, 262112, 8191, 65528},
          {40955, 327640, 8191, 65528},
          {49146, 393168, 8191, 65528},
          {57337, 458696, 8191, 65528},
          {65528, 524224, 4472, 35776}}},
        {"TwoChannels40000Blocks", Repeat(2, 40000), 2, BLOCK_CHUNK_LIMIT,
         {{0, 0, 32767, 65534}, {32767, 65534, 7233, 14466}}},
        // The limit counts as reached when a block's channel blocks end exactly at it.
        {"LimitReachedExactly", Join(Repeat(2, 32767), {1}), 2, BLOCK_CHUNK_LIMIT,
         {{0, 0, 32767, 65534}, {32767, 65534, 1, 1}}},
        {"SingleBlock", {3}, 4, BLOCK_CHUNK_LIMIT, {{0, 0, 1, 3}}},
        {"EmptyFrame", {}, 1, BLOCK_CHUNK_LIMIT, {{0, 0, 0, 0}}},
        // The same rules with a small limit.
        {"SmallLimitOneChannel", Repeat(1, 20), 1, 8, {{0, 0, 8, 8}, {8, 8, 8, 8}, {16, 16, 4, 4}}},
        {"SmallLimitReachedExactly", Join(Repeat(2, 7), {1}), 2, 15, {{0, 0, 7, 14}, {7, 14, 1, 1}}},
        // Sparse blocks: more than floor(limit / K) spatial blocks fit a chunk.
        {"SmallLimitSparseBlocks", Join(Repeat(1, 12), Repeat(4, 3)), 4, 8,
         {{0, 0, 7, 7}, {7, 7, 5, 5}, {12, 12, 2, 8}, {14, 20, 1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkFrame frame(c.counts, c.channelCount);
        // BuildBlockChunks sees the frame only through the source, which is why ChunkFrame points
        // source.frame at its own frame.
        const std::vector<BlockChunk> chunks = BuildBlockChunks(frame.source, c.limit);
        // Asserted rather than expected, so the loop below never reads past the shorter of the two
        // lists.
        ASSERT_EQ(chunks.size(), c.chunks.size());
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i], c.chunks[i]) << "chunk " << i << ": {" << chunks[i].firstSpatialBlock << ", "
                                              << chunks[i].firstChannelBlock << ", " << chunks[i].spatialBlockCount
                                              << ", " << chunks[i].channelBlockCount << "}";
        }
    }
}

// The range and sign the quality model sees agree with the data: a range that falls short of the
// values or dwarfs them becomes their largest magnitude, negatives beyond the sign rule make the channel
// signed; stats that already fit the data are kept as they are.
TEST(SparseVolumeSource, StatsAgreeWithTheData)
{
    // NaN and infinity stand for stats that hold no usable range; the cases show both replaced by
    // the data's largest magnitude.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float largestFloat = std::numeric_limits<float>::max();
    // Across all cases below, stats 0 and 1 change together, to the data's largest magnitude with
    // stat 0 negative only where it was negative before; stat 2 changes only to the data's largest
    // value and stat 3 only to its smallest.
    struct Case {
        const char* what;
        std::array<float, 4> stats;
        float smallest, largest; // of the data
        std::array<float, 4> seen;
    };
    // Worked numbers: data up to 3.0 keep a range of 3000 = 1000 × 3 but not one of 3001, which
    // becomes ±3; 1e38 around data from -2 to 3 becomes -3 and 3, the larger of |-2| and |3|; the
    // largest float around data of magnitude 0.5 becomes ±0.5; all-zero data keep even the largest
    // float. A smallest value of -2.0 under unsigned stats sets stat 3 to -2, while -0.015 leaves
    // it at 0.
    const Case cases[] = {
        {"covering and signed", {-2.0f, 3.0f, 5.0f, -1.0f}, -1.0f, 3.0f, {-2.0f, 3.0f, 5.0f, -1.0f}},
        {"wider than the data", {-4.0f, 1.0f, 5.0f, -1.0f}, -2.5f, 1.0f, {-4.0f, 1.0f, 5.0f, -1.0f}},
        {"short", {0.0f, 1.0f, 7.0f, 0.0f}, 0.0f, 2.5f, {2.5f, 2.5f, 7.0f, 0.0f}},
        {"short, negative bound", {-1.0f, 1.0f, 7.0f, 0.0f}, 0.0f, 8.0f, {-8.0f, 8.0f, 7.0f, 0.0f}},
        {"NaN", {nan, 10.0f, 7.0f, 0.0f}, 0.0f, 2.0f, {2.0f, 2.0f, 7.0f, 0.0f}},
        {"infinite", {0.0f, inf, 7.0f, 0.0f}, 0.0f, 2.0f, {2.0f, 2.0f, 7.0f, 0.0f}},
        {"all zero", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        // One range for a whole sequence: up to 1000 times the data it is the host's.
        {"1000 times the data", {0.0f, 3000.0f, 3000.0f, 0.0f}, 0.0f, 3.0f, {0.0f, 3000.0f, 3000.0f, 0.0f}},
        {"beyond 1000 times the data", {0.0f, 3001.0f, 3001.0f, 0.0f}, 0.0f, 3.0f, {3.0f, 3.0f, 3001.0f, 0.0f}},
        {"1e38 around signed data", {-1e38f, 1e38f, 1e38f, -1e38f}, -2.0f, 3.0f, {-3.0f, 3.0f, 1e38f, -1e38f}},
        {"largest floats around negatives", {-largestFloat, largestFloat, 1.0f, -1.0f}, -0.5f, 0.0f, {-0.5f, 0.5f, 1.0f, -1.0f}},
        {"zeros keep any range", {-largestFloat, largestFloat, 1.0f, -1.0f}, 0.0f, 0.0f, {-largestFloat, largestFloat, 1.0f, -1.0f}},
        // Sign: stats that call the channel unsigned, against the data's own negatives.
        {"negatives under unsigned stats", {0.0f, 2.0f, 2.0f, 0.0f}, -2.0f, 2.0f, {0.0f, 2.0f, 2.0f, -2.0f}},
        {"negatives the rule clips", {0.0f, 2.0f, 2.0f, 0.0f}, -0.015f, 2.0f, {0.0f, 2.0f, 2.0f, 0.0f}},
        {"negatives an overstated maximum hides", {0.0f, 300.0f, 300.0f, -0.5f}, -0.5f, 3.0f, {0.0f, 300.0f, 3.0f, -0.5f}},
        {"only negatives", {0.0f, 5.0f, 5.0f, 0.0f}, -4.0f, 0.0f, {0.0f, 5.0f, 0.0f, -4.0f}},
        {"signed stats over unsigned data", {0.0f, 2.0f, 2.0f, -1.0f}, 0.0f, 2.0f, {0.0f, 2.0f, 2.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // CoveringStats gets the data's smallest and largest values, not a magnitude; the
        // magnitude it compares against comes from both ends, as the "1e38 around signed data"
        // case shows.
        const std::array<float, 4> seen = CoveringStats(c.stats, c.smallest, c.largest);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i], c.seen[i]) << "stat " << i;
        }
    }

    // The second half builds a two-channel frame and checks what MakeSparseVolumeSource copies
    // from it and which stats it adjusts with the facts.
    SparseFrameChannel channels[2]{};
    channels[0].name = "density";
    channels[0].gridTransform[0] = 2.0f;
    channels[0].stats[1] = 1.0f;
    channels[0].stats[2] = 1.0f;
    channels[1].name = "heat";
    channels[1].stats[0] = -9.0f;
    SparseFrame frame{};
    frame.blockBoundsMin[0] = -1;
    frame.blockBoundsMax[2] = 6;
    frame.channelCount = 2;
    frame.channels = channels;
    // The facts are per channel, index 0 for density and 1 for heat, the same order as the
    // channels array.
    FrameFacts facts;
    facts.largestMagnitudes = {4.0f, 3.0f};
    facts.largestValues = {4.0f, 3.0f};
    facts.smallestValues = {-2.0f, 0.0f};
    const SparseVolumeSource source = MakeSparseVolumeSource(frame, facts);
    EXPECT_EQ(source.frame, &frame);
    // Bounds are the minimum x, y, z followed by the maximum x, y, z; only the two entries set
    // above are nonzero.
    EXPECT_EQ(source.bounds, (std::array<int32_t, 6>{-1, 0, 0, 0, 0, 6}));
    EXPECT_EQ(source.channelNames, (std::vector<std::string>{"density", "heat"}));
    EXPECT_EQ(source.gridTransforms[0][0], 2.0f);
    // Density's stats {0, 1, 1, 0} fall short of its magnitude 4, so stats 0 and 1 become 4, stat
    // 2 rises to the largest value 4 and stat 3 drops to the smallest value -2 because the data go
    // negative.
    EXPECT_EQ(source.channelStats[0], (std::array<float, 4>{4.0f, 4.0f, 4.0f, -2.0f}));
    // Heat's -9 already covers its magnitude 3 within the 1000-times bound and its smallest value
    // is 0, so its stats pass through unchanged.
    EXPECT_EQ(source.channelStats[1], (std::array<float, 4>{-9.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(FrameAssembly, FrameDataOfACompressedVolume)
{
    CompressedVolume volume;
    volume.originalSize = 1234;
    volume.bounds = {3, 4, 5, 10, 20, 30};
    volume.channelNames = {"density", "velocity"};
    volume.dataWords = {1, 2, 3};
    volume.huffmanTreeBitstream = {9, 0, 9};
    volume.coefficientReorderBitstream.resize(512);
    // Filled in descending order, 511 down to 0, so the comparison below can only pass if the
    // frame carries this vector and not an identity order of its own.
    std::iota(volume.coefficientReorderBitstream.rbegin(), volume.coefficientReorderBitstream.rend(), 0u);
    volume.blockBitCountBitstream = {40, 50};
    volume.channelBitOffset = {0, 20, 0};
    for (int c = 0; c < 2; ++c) {
        CompressedVolume::Channel& channel = volume.channels.emplace_back();
        channel.gridTransform.fill(float(c + 1));
        for (int i = 0; i < 7; ++i) {
            // Channel 1 gets 10 to 16 and channel 0 gets 0 to 6, so a swap of the two channels
            // would show in the checks below.
            channel.parameters.parameters[i] = float(10 * c + i);
        }
        channel.parameters.isSigned = c == 1;
        // The value reappears as the eighth header parameter, checked as parameters[7] below.
        channel.parameters.maxAbsValue = 100.0f + float(c);
        channel.parameters.quality = 5.0f;
    }

    const Voxtrel::FrameData frame = MakeFrameData(volume, Voxtrel::FrameType::Key);
    EXPECT_EQ(frame.header.originalSize, 1234u);
    EXPECT_EQ(frame.header.frameType, Voxtrel::FrameType::Key);
    EXPECT_EQ(frame.header.spatialBlockCount, 2u);
    EXPECT_EQ(frame.header.channelBlockCount, 3u);
    EXPECT_TRUE(frame.header.metadata.empty());
    ASSERT_EQ(frame.header.channels.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const Voxtrel::ChannelHeaderInfo& channel = frame.header.channels[c];
        EXPECT_EQ(channel.name, volume.channelNames[c]);
        EXPECT_EQ(channel.gridTransform, volume.channels[c].gridTransform);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(channel.parameters[i], float(10 * c + i));
        }
        // The seven quality-model parameters are followed by maxAbsValue as the eighth.
        EXPECT_EQ(channel.parameters[7], 100.0f + float(c));
        EXPECT_EQ(channel.isSigned, c == 1);
        // blockBoundsMax + 1, whatever blockBoundsMin is.
        EXPECT_EQ(channel.blockGridSize, (std::array<uint16_t, 3>{11, 21, 31}));
    }
    // The decoder reads back the very vectors the compressor transformed with.
    EXPECT_EQ(Voxtrel::FlattenChannelVectors(frame.header.channels),
              FlattenParameters({volume.channels[0].parameters, volume.channels[1].parameters}));
    EXPECT_EQ(frame.dataWords, volume.dataWords);
    EXPECT_EQ(frame.huffmanTreeBitstream, volume.huffmanTreeBitstream);
    EXPECT_EQ(frame.coefficientReorderBitstream, volume.coefficientReorderBitstream);
    EXPECT_EQ(frame.blockBitCountBitstream, volume.blockBitCountBitstream);
    EXPECT_EQ(frame.channelBitOffset, volume.channelBitOffset);
}

TEST(FrameAssembly, EmptyFrameIsStoredAndReadBack)
{
    // An empty frame has no blocks or channels but still carries a full 512-entry reorder table,
    // the identity checked below.
    const Voxtrel::FrameData frame = MakeEmptyFrameData(Voxtrel::FrameType::Key, 777);
    EXPECT_EQ(frame.header.originalSize, 777u);
    EXPECT_EQ(frame.header.spatialBlockCount, 0u);
    EXPECT_EQ(frame.header.channelBlockCount, 0u);
    EXPECT_TRUE(frame.header.channels.empty());
    std::vector<uint32_t> identity(512);
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(frame.coefficientReorderBitstream, identity);
    EXPECT_TRUE(frame.huffmanTreeBitstream.empty() && frame.blockBitCountBitstream.empty() &&
                frame.channelBitOffset.empty() && frame.dataWords.empty());

    // Two copies of the same empty frame make one sequence; the header's original size is their
    // sum, 777 + 777 = 1554.
    const Velmar::Test::EncodedSequence encoded = Velmar::Test::EncodeSequence({frame, frame});
    ASSERT_TRUE(encoded.finished);
    EXPECT_EQ(encoded.accepted, (std::vector<bool>{true, true}));
    EXPECT_EQ(encoded.header.originalSize, 1554u);
}

} // namespace
} // namespace Velmar::QM::Compression
