// The entropy programs on lavapipe against the CPU reference, value by value, and the coded frames
// decoded again by the decoder's CPU reference and by the decompression kernels.
#include "EntropyReference.h"
#include "EntropyGpu.h"

#include <Entropy/ChunkJoiner.h>
#include <Flow/SparseVolumeCompression.h>
#include <DecodeReference/ReferenceDecoder.h>
#include <DecodeReference/VulkanKernelHarness.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace Velmar::QM::Compression;
using namespace Velmar::QM::Compression::EntropyTests;
namespace KT = Velmar::QM::Decompression::KernelTests;

namespace {

class EntropyOnGpu : public EntropyGpuTest {};
class CatalogOnGpu : public EntropyGpuTest, public testing::WithParamInterface<NamedEntropyFrame> {};

TEST_P(CatalogOnGpu, HistogramsTreesAndChunksEqualTheReferenceAndDecode)
{
    const EntropyFrame& frame = GetParam().frame;
    GpuFrame gpu(*this, frame);

    // Counting chunk by chunk adds up to the frame's counts.
    const KXTensor histograms = Tensor("histograms", {14, 512}, KXInt32, std::vector<int32_t>(14 * 512, 0));
    for (const ChunkRange& chunk : frame.Chunks()) {
        gpu.LoadChunk(chunk, 0);
        KXAccumulateSymbolHistograms(Context(), gpu.coefficients, gpu.exponents, gpu.rows, histograms, gpu.order,
                                     gpu.scalars);
        Free(gpu.rows);
    }
    const Histograms expectedCounts = CountSymbols(frame);
    ASSERT_EQ(Download<uint32_t>(histograms), expectedCounts);

    const auto trees = BuildTrees(expectedCounts);
    const KXHuffmanTrees built = KXBuildHuffmanTrees(Context(), histograms);
    Free(histograms);
    ASSERT_EQ(Download<uint32_t>(built.treeWords), TreeWords(trees));
    ASSERT_EQ(Download<int32_t>(built.codeTable), CodeTable(trees));

    // Chunks coded on the GPU equal the CPU packer word for word and join into the frame's stream.
    const std::vector<int32_t> table = CodeTable(trees);
    FrameData record;
    record.dataWords.assign(BLOCK_ELEMENTS * frame.ChannelBlockCount() + 6 * frame.rows.size() + 1, 0);
    ChunkJoiner joiner(record.dataWords);
    for (const ChunkRange& chunk : frame.Chunks()) {
        SCOPED_TRACE(testing::Message() << "chunk at spatial block " << chunk.firstSpatialBlock);
        const uint32_t start = joiner.NextChunkStart();
        const EncodedChunk expected = EncodeChunk(frame, chunk, table, start);
        gpu.LoadChunk(chunk, start);
        const KXEncodedChunk coded = KXEncodeChunk(Context(), gpu.coefficients, gpu.exponents, gpu.rows, gpu.order,
                                                   built.codeTable, gpu.scalars);
        EXPECT_EQ(Download<uint32_t>(coded.dataWords), expected.words);
        EXPECT_EQ(Download<int32_t>(coded.blockBitCounts), expected.blockBitCounts);
        EXPECT_EQ(Download<int32_t>(coded.blockBitOffsets), expected.blockBitOffsets);
        std::vector<int32_t> channelOffsets = Download<int32_t>(coded.channelBitOffsets);
        channelOffsets.resize(chunk.channelBlockCount);
        EXPECT_EQ(channelOffsets, expected.channelBitOffsets);

        // The join as the compression flow does it: the last offset and count read back, the shared
        // word OR-ed in, the rest downloaded in place.
        const uint32_t last = chunk.spatialBlockCount - 1;
        const uint64_t bits = uint64_t(Backend().ReadElement(coded.blockBitOffsets, last)) +
                              Backend().ReadElement(coded.blockBitCounts, last);
        ASSERT_EQ(bits, expected.totalBits);
        const ChunkJoiner::Placement placement = joiner.Place(bits);
        if (placement.orFirstWord)
            joiner.OrIntoLastWord(Backend().ReadElement(coded.dataWords, 0));
        if (placement.count > 0)
            Backend().DownloadTensor(coded.dataWords, record.dataWords.data() + placement.destination, placement.count,
                                     placement.firstWord);
        joiner.Commit(placement, bits);
        for (int32_t count : expected.blockBitCounts)
            record.blockBitCountBitstream.push_back(uint32_t(count));
        for (int32_t offset : expected.channelBitOffsets)
            record.channelBitOffset.push_back(uint32_t(offset));
        Free(coded.dataWords);
        Free(coded.blockBitOffsets);
        Free(coded.blockBitCounts);
        Free(coded.channelBitOffsets);
        Free(gpu.rows);
    }
    joiner.Finish();
    Free(built.treeWords);
    Free(built.codeTable);

    record.huffmanTreeBitstream = TreeWords(trees);
    CompleteFrameRecord(frame, record);
    ASSERT_EQ(record.dataWords, EncodeFrame(frame, trees).dataWords);

    const uint32_t S = uint32_t(frame.rows.size());
    const KT::ReferenceRange decoded = KT::DecodeRange(record, 0, S, false);
    ASSERT_EQ(decoded.channelBlocks.size(), frame.ChannelBlockCount());
    for (uint32_t k = 0; k < frame.ChannelBlockCount(); ++k)
        ASSERT_EQ(decoded.channelBlocks[k].coded, CodingOrderValues(frame, k)) << "channel block " << k;

    KT::VulkanKernelHarness decoder;
    KT::GpuRunOptions options;
    options.skipInverseDct = true;
    const KT::GpuRangeResult got = decoder.DecodeRange(record, 0, S, options);
    EXPECT_TRUE(decoder.Messages().empty()) << KT::Joined(decoder.Messages());
    for (uint32_t s = 0; s < S; ++s) {
        EXPECT_EQ(got.spatialBlockInfo[3 * s + 1], uint32_t(frame.rows[s][3])) << "spatial block " << s;
        EXPECT_EQ(got.spatialBlockInfo[3 * s + 2], uint32_t(frame.rows[s][4])) << "spatial block " << s;
    }
    ASSERT_EQ(got.channelBlocksCount, frame.ChannelBlockCount());
    for (uint32_t k = 0; k < got.channelBlocksCount; ++k) {
        EXPECT_EQ(got.channelBlockInfo[k], uint32_t(frame.exponents[k]) & 0xFFFF) << "channel block " << k;
        const std::array<int32_t, BLOCK_ELEMENTS> values = CodingOrderValues(frame, k);
        for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
            ASSERT_EQ(KT::HalfToFloat(got.channelBlockData[size_t(k) * BLOCK_ELEMENTS + i]), float(values[i]))
                << "channel block " << k << " coding position " << i;
    }
    gpu.Release();
}

INSTANTIATE_TEST_SUITE_P(Frames, CatalogOnGpu, testing::ValuesIn(EntropyFrameCatalog()),
                         [](const testing::TestParamInfo<NamedEntropyFrame>& info) { return info.param.name; });

// Histograms set directly: the worked examples, an alphabet without symbols, a lone value, deep
// Fibonacci-like counts and counts near 2^31, all built by the GPU exactly as by the reference.
TEST_F(EntropyOnGpu, TreesOfChosenHistogramsEqualTheReference)
{
    std::vector<uint32_t> counts(14 * 512, 0);
    auto row = [&](uint32_t t) { return counts.begin() + t * 512; };
    row(0)[0] = 5, row(0)[1] = 1, row(0)[2] = 1, row(0)[3] = 2;
    row(1)[3] = 1, row(1)[9] = 1;
    row(2)[77] = 12;
    uint64_t a = 1, b = 1;
    for (uint32_t s = 0; s < 50; ++s, b = a + b, a = b - a)
        row(3)[s * 3] = uint32_t(std::min<uint64_t>(a, 0x7FFFFFFF));
    row(4)[0] = 0x7FFFFFFF, row(4)[1] = 0x7FFFFFFE, row(4)[2] = 1, row(4)[400] = 3;
    std::fill(row(5), row(5) + 512, 0xFFFFFFFFu);
    std::mt19937 rng(99);
    for (uint32_t t = 6; t < 10; ++t)
        for (uint32_t k = 0; k < 200; ++k)
            row(t)[rng() % 512] = 1 + rng() % (t % 2 ? 100 : 10000000);
    // A steep two-sided decay over all 512 symbols: scaled to fit 2^30, then rebuilt several times
    // before its codes fit 27 bits.
    for (uint32_t s = 0; s < 512; ++s)
        row(10)[s] = uint32_t(std::max(1.0, std::ldexp(std::exp(-double(s) / 3.0), 31) - 1.0));
    // Every symbol used: the most work one tree build does, within what a software device runs.
    for (uint32_t s = 0; s < 512; ++s)
        row(11)[s] = 1 + s % 3;
    // Tree 12 stays empty; tree 13 has a lone value.
    row(13)[254] = 1000;

    const KXTensor histograms = Tensor("histograms", {14, 512}, KXInt32, counts);
    const KXHuffmanTrees built = KXBuildHuffmanTrees(Context(), histograms);
    const auto trees = BuildTrees(counts);
    EXPECT_EQ(Download<uint32_t>(built.treeWords), TreeWords(trees));
    EXPECT_EQ(Download<int32_t>(built.codeTable), CodeTable(trees));
    const std::vector<int32_t> table = Download<int32_t>(built.codeTable);
    for (uint32_t t = 0; t < 14; ++t)
        for (uint32_t s = 0; s < 512; ++s)
            ASSERT_LE(table[2 * (512 * t + s) + 1], int32_t(MAX_CODE_LENGTH)) << "tree " << t << " symbol " << s;
    EXPECT_EQ(table[2 * (512 * 13 + 254) + 1], 1); // the lone value costs one bit
    Free(histograms);
    Free(built.treeWords);
    Free(built.codeTable);
}

// Deep into a frame of millions of channel blocks (2^33 symbols of one tree are possible), counts near the
// limit: counted chunk by chunk as the compression flow counts them, they stop at the limit instead of
// running on towards a wrap to 0, which would leave a used symbol without a code; below it they stay
// exact. Every symbol keeps a code.
TEST_F(EntropyOnGpu, CountsStopAtTheLimitAndEveryUsedSymbolKeepsACode)
{
    static_assert(COUNT_LIMIT == SYMBOL_COUNT_LIMIT);
    const EntropyFrame frame = MakeFrame(7, 700, 5, Content::Sparse, false, 97);
    struct Case {
        const char* name;
        std::function<uint32_t(uint32_t symbol)> before;
    };
    const Case cases[] = {
        {"far below the limit", [](uint32_t s) { return s % 2 ? COUNT_LIMIT - (1u << 24) : 0u; }},
        {"a few symbols below the limit", [](uint32_t s) { return COUNT_LIMIT - 1 - s % 5; }},
        {"at the limit", [](uint32_t) { return COUNT_LIMIT; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Histograms before(TREE_COUNT * BLOCK_ELEMENTS);
        for (uint32_t i = 0; i < before.size(); ++i)
            before[i] = c.before(i % BLOCK_ELEMENTS);
        GpuFrame gpu(*this, frame);
        const KXTensor histograms = Tensor("histograms", {14, 512}, KXInt32, before);
        // As if the frame's earlier chunks could have reached the limit already.
        SymbolCountLimit limit(COUNT_LIMIT);
        for (const ChunkRange& chunk : frame.Chunks()) {
            gpu.LoadChunk(chunk, 0);
            KXAccumulateSymbolHistograms(Context(), gpu.coefficients, gpu.exponents, gpu.rows, histograms, gpu.order,
                                         gpu.scalars);
            limit.AfterChunk(Backend(), histograms,
                             {int32_t(chunk.firstSpatialBlock), int32_t(chunk.firstChannelBlock),
                              int32_t(chunk.spatialBlockCount), int32_t(chunk.channelBlockCount)});
            Free(gpu.rows);
        }
        const Histograms expected = CountSymbols(frame, before);
        EXPECT_EQ(Download<uint32_t>(histograms), expected);

        const KXHuffmanTrees built = KXBuildHuffmanTrees(Context(), histograms);
        EXPECT_EQ(Download<uint32_t>(built.treeWords), TreeWords(BuildTrees(expected)));
        const std::vector<int32_t> table = Download<int32_t>(built.codeTable);
        for (uint32_t i = 0; i < expected.size(); ++i) {
            if (expected[i] > 0) {
                ASSERT_GT(table[2 * i + 1], 0) << "tree " << i / BLOCK_ELEMENTS << " symbol " << i % BLOCK_ELEMENTS;
            }
        }
        for (KXTensor t : {histograms, built.treeWords, built.codeTable})
            Free(t);
        gpu.Release();
    }
}

// A code table chosen so that header symbols alone give each block the bits wanted: tree 0 codes the
// block's x coordinate with length `bits[x]`, every other symbol has no bits.
std::vector<int32_t> LengthTable(const std::vector<std::pair<uint32_t, uint32_t>>& codes /* x -> code, length */)
{
    std::vector<int32_t> table(14 * 512 * 2, 0);
    for (uint32_t x = 0; x < codes.size(); ++x) {
        table[2 * x] = int32_t(codes[x].first);
        table[2 * x + 1] = int32_t(codes[x].second);
    }
    return table;
}

TEST_F(EntropyOnGpu, BlockSizesPrefixSumsAndPackingAtAnyStart)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> codes; // per spatial block: code, length
        uint32_t start;
        std::vector<int32_t> offsets; // expected, when given
        std::vector<uint32_t> words;  // expected, when given
    };
    std::mt19937 rng(5);
    auto randomCodes = [&](uint32_t count, uint32_t shortest, uint32_t longest) {
        std::vector<std::pair<uint32_t, uint32_t>> codes;
        for (uint32_t s = 0; s < count; ++s) {
            const uint32_t length = shortest + rng() % (longest - shortest + 1);
            codes.push_back({uint32_t(rng()) & ((1u << length) - 1u), length});
        }
        return codes;
    };
    const Case cases[] = {
        {"3, 5, 0, 7", {{5, 3}, {17, 5}, {0, 0}, {100, 7}}, 0, {0, 3, 8, 8}, {}},
        {"a code split across words", {{0b10110, 5}}, 30, {0}, {0b10, 0b110u << 29}},
        {"129 blocks", randomCodes(129, 0, 27), 0, {}, {}},
        {"129 blocks from bit 17", randomCodes(129, 0, 27), 17, {}, {}},
        {"300 long codes from bit 31", randomCodes(300, 20, 27), 31, {}, {}},
        {"no bits", randomCodes(3, 0, 0), 0, {0, 0, 0}, {0}},
        {"no bits from bit 13", randomCodes(1, 0, 0), 13, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntropyFrame frame;
        frame.order = Identity();
        for (uint32_t s = 0; s < c.codes.size(); ++s)
            frame.rows.push_back({int32_t(s), 0, 0, 0, 0, 0});
        const std::vector<int32_t> table = LengthTable(c.codes);
        const ChunkRange chunk{0, 0, uint32_t(frame.rows.size()), 0};
        const EncodedChunk expected = EncodeChunk(frame, chunk, table, c.start);
        if (!c.offsets.empty()) {
            EXPECT_EQ(expected.blockBitOffsets, c.offsets);
        }
        if (!c.words.empty()) {
            EXPECT_EQ(expected.words, c.words);
        }

        // A stale buffer of the same size comes back from the cache: the clearing pass must undo it.
        const std::vector<uint32_t> stale(expected.words.size(), 0xA5A5A5A5u);
        Free(Tensor("stale", {stale.size()}, KXUint32, stale));

        GpuFrame gpu(*this, frame);
        gpu.LoadChunk(chunk, c.start);
        const KXTensor codeTable = Tensor("code table", {14, 512, 2}, KXInt32, table);
        const KXEncodedChunk coded = KXEncodeChunk(Context(), gpu.coefficients, gpu.exponents, gpu.rows, gpu.order,
                                                   codeTable, gpu.scalars);
        EXPECT_EQ(Download<int32_t>(coded.blockBitCounts), expected.blockBitCounts);
        EXPECT_EQ(Download<int32_t>(coded.blockBitOffsets), expected.blockBitOffsets);
        EXPECT_EQ(Download<uint32_t>(coded.dataWords), expected.words);
        for (KXTensor t : {coded.dataWords, coded.blockBitOffsets, coded.blockBitCounts, coded.channelBitOffsets, codeTable,
                           gpu.rows})
            Free(t);
        gpu.Release();
    }
}

} // namespace
