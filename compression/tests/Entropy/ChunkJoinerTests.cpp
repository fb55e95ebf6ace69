// Joining separately coded chunks into one frame stream, with chunks that end on and between word
// borders and chunks without any bits.
#include "EntropyReference.h"

#include <Entropy/ChunkJoiner.h>

#include <gtest/gtest.h>

#include <random>

using namespace Velmar::QM::Compression;
using namespace Velmar::QM::Compression::EntropyTests;
namespace KT = Velmar::QM::Decompression::KernelTests;

namespace {

// Chunk words as the encoder returns them: coded from bit `start` of word 0, at least one word.
std::vector<uint32_t> ChunkWords(const std::vector<bool>& bits, uint32_t start)
{
    // Leading zero bits put the chunk's first bit at `start`, as if it continued a part-filled
    // word.
    KT::MsbBitWriter writer;
    writer.Write(0, start);
    for (bool bit : bits)
        writer.Write(bit, 1);
    std::vector<uint32_t> words = writer.TakeWords();
    // Pads to the words the chunk spans, never fewer than one: 40 bits from bit 30 give (40 + 30 +
    // 31) / 32 = 3 words, and 0 bits from bit 13 still give 1.
    words.resize((std::max<size_t>(1, bits.size()) + start + 31) / 32, 0);
    return words;
}

TEST(ChunkJoiner, ChunksFollowEachOtherWithoutGaps)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> chunkBits;
    };
    const Case cases[] = {
        {"ends on a word border, then mid-word", {32, 13, 40, 19, 1}},
        {"no bits at the very start", {0, 0, 45, 7}},
        {"no bits on a word border", {64, 0, 5, 27, 0, 33}},
        {"no bits mid-word", {13, 0, 0, 51, 0}},
        {"only chunks without bits", {0, 0, 0}},
        {"a code split across words", {30, 5, 31, 2}},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KT::MsbBitWriter whole;
        std::vector<uint32_t> data(64, 0xDEADBEEF); // stale contents must not leak into the stream
        uint64_t total = 0;
        for (uint32_t n : c.chunkBits)
            total += n;
        // The data holds exactly the words of all chunks together, at least one: the first case
        // has 105 bits and gets 4 words.
        data.assign(std::max<uint64_t>(1, (total + 31) / 32), 0xDEADBEEF);
        std::fill(data.begin(), data.end(), 0u);
        ChunkJoiner joiner(data);
        for (uint32_t n : c.chunkBits) {
            std::vector<bool> bits(n);
            for (size_t i = 0; i < n; ++i) {
                bits[i] = rng() & 1;
                whole.Write(bits[i], 1);
            }
            // Each chunk is coded from the bit where the joiner says the previous one stopped.
            const std::vector<uint32_t> words = ChunkWords(bits, joiner.NextChunkStart());
            joiner.Append(words.data(), words.size(), n);
            // After chunks of 32 and 13 bits the next start is 45 % 32 = 13, and two words are in
            // use.
            EXPECT_EQ(joiner.NextChunkStart(), whole.BitCount() % 32);
            EXPECT_EQ(joiner.WordCount(), (whole.BitCount() + 31) / 32);
        }
        joiner.Finish();
        std::vector<uint32_t> expected = whole.TakeWords();
        // A frame without bits still has one data word, so the expected stream gets one zero word.
        expected.resize(std::max<size_t>(1, expected.size()), 0);
        EXPECT_EQ(data, expected);
    }
}

TEST(ChunkJoiner, ACodedFrameNeverOutgrowsItsDataWords)
{
    std::vector<uint32_t> data(2, 0);
    ChunkJoiner joiner(data);
    const std::vector<uint32_t> first = ChunkWords(std::vector<bool>(40, true), 0);
    joiner.Append(first.data(), first.size(), 40);
    // 24 bits fill the second word exactly; one more bit would need a third.
    const ChunkJoiner::Placement fits = joiner.Place(24);
    // The 24 bits land only in the word shared with the first chunk, so no word is to be copied
    // in.
    EXPECT_TRUE(fits.orFirstWord);
    EXPECT_EQ(fits.count, 0u);
    try {
        joiner.Place(25);
        FAIL() << "a chunk beyond the data words was placed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Coded frame exceeds its data words.");
    }
    const std::vector<uint32_t> shortChunk(1, 0);
    // A chunk of 56 bits would end at bit 96, past the 64 bits of the two data words.
    EXPECT_THROW(joiner.Append(shortChunk.data(), shortChunk.size(), 24 + 32), std::runtime_error);
    // The first chunk's last eight one-bits fill the top byte of word 1; the refused chunks left
    // the rest of it zero.
    EXPECT_EQ(data[1], 0xFF000000u); // nothing of the refused chunks was stored
}

TEST(ChunkJoiner, CatalogChunksJoinToTheWholeFrame)
{
    for (const NamedEntropyFrame& named : EntropyFrameCatalog()) {
        SCOPED_TRACE(named.name);
        const EntropyFrame& frame = named.frame;
        const auto trees = BuildTrees(CountSymbols(frame));
        const std::vector<int32_t> table = CodeTable(trees);
        const FrameData whole = EncodeFrame(frame, trees);
        // The comparison with the whole frame's words below holds only if Finish leaves `data`
        // with exactly the words in use, whatever its starting size.
        std::vector<uint32_t> data(BLOCK_ELEMENTS * frame.ChannelBlockCount() + 6 * frame.rows.size(), 0);
        ChunkJoiner joiner(data);
        std::vector<uint32_t> counts, offsets;
        for (const ChunkRange& chunk : frame.Chunks()) {
            // Each chunk is coded from the joiner's current bit, so its first word can share bits
            // with the previous chunk's last word.
            const EncodedChunk coded = EncodeChunk(frame, chunk, table, joiner.NextChunkStart());
            joiner.Append(coded.words.data(), coded.words.size(), coded.totalBits);
            counts.insert(counts.end(), coded.blockBitCounts.begin(), coded.blockBitCounts.end());
            offsets.insert(offsets.end(), coded.channelBitOffsets.begin(), coded.channelBitOffsets.end());
        }
        joiner.Finish();
        EXPECT_EQ(data, whole.dataWords);
        EXPECT_EQ(counts, whole.blockBitCountBitstream);
        EXPECT_EQ(offsets, whole.channelBitOffset);
    }
}

} // namespace
