// The CPU reference of the entropy stage: symbol streams, tree build and packing, checked against
// the format's worked examples, against a heap-built Huffman code and through the decoder's reference.
#include "EntropyReference.h"

#include <DecodeReference/ReferenceDecoder.h>

#include <gtest/gtest.h>

#include <random>

using namespace Velmar::QM::Compression::EntropyTests;
namespace KT = Velmar::QM::Decompression::KernelTests;

namespace {

// Builds a 512-entry histogram from (symbol, count) pairs, with every other symbol at 0. A symbol
// listed twice keeps its last count.
std::vector<uint32_t> Counts(std::initializer_list<std::pair<uint32_t, uint32_t>> used)
{
    std::vector<uint32_t> counts(BLOCK_ELEMENTS, 0);
    for (auto [s, f] : used)
        counts[s] = f;
    return counts;
}

// Every used symbol's code walks the tree words to its own leaf in exactly its length (so no code is
// a prefix of another), and the code space is filled exactly (Kraft sum 1) when two or more symbols are used.
void ExpectSoundTree(const BuiltTree& tree, const std::vector<uint32_t>& counts, uint32_t treeIndex)
{
    // DecodeSymbol reads a full table of 14 trees and picks one by index, so the built tree is
    // copied into its own slot. The other slots stay zero.
    std::vector<uint32_t> words(TREE_WORDS * TREE_COUNT, 0);
    std::copy(tree.words.begin(), tree.words.end(), words.begin() + size_t(treeIndex) * TREE_WORDS);
    uint64_t kraft = 0;
    uint32_t leaves = 0;
    for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s) {
        // A symbol with no length can still be a leaf when it is the tree's only symbol. In that
        // case word 0 holds (symbol << 1) | 1 with the low bit set, for example 85 for symbol 42.
        const bool leaf = tree.lengths[s] > 0 || (tree.words[0] & 1 && tree.words[0] >> 1 == s);
        if (counts[s] > 0) {
            ASSERT_TRUE(leaf) << "used symbol " << s << " has no code";
        }
        if (!leaf)
            continue;
        ++leaves;
        ASSERT_LE(tree.lengths[s], MAX_CODE_LENGTH) << "symbol " << s;
        KT::MsbBitWriter writer;
        // A lone leaf writes zero bits, so the decode must finish at position 0 to pass the length
        // check below.
        writer.Write(tree.codes[s], tree.lengths[s]);
        const std::vector<uint32_t> bits = writer.TakeWords();
        KT::MsbBitReader reader(bits, 0);
        ASSERT_EQ(KT::DecodeSymbol(words, treeIndex, reader), s);
        ASSERT_EQ(reader.Position(), tree.lengths[s]) << "symbol " << s;
        // Each code adds 2^(27 - length). This keeps every term an integer up to the 27-bit limit.
        // For example, two 1-bit codes give 2^26 + 2^26 = 2^27, which is a full code space.
        kraft += uint64_t(1) << (MAX_CODE_LENGTH - tree.lengths[s]);
    }
    // With no leaves the sum is 0, so the full-space check only applies once two or more symbols
    // share the tree.
    if (leaves > 1) {
        EXPECT_EQ(kraft, uint64_t(1) << MAX_CODE_LENGTH);
    }
}

// Total bits spent coding `counts` with the built lengths. Unused symbols have count 0 and add
// nothing.
uint64_t Cost(const BuiltTree& tree, const std::vector<uint32_t>& counts)
{
    uint64_t cost = 0;
    for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s)
        cost += uint64_t(counts[s]) * tree.lengths[s];
    return cost;
}

// Gives the decoder reference's Huffman cost for the same counts, widened to 64 bits. `deepest`
// returns its longest code, so callers can tell whether a code without a limit would fit in 27
// bits.
uint64_t HeapCost(const std::vector<uint32_t>& counts, uint32_t* deepest)
{
    const KT::CodeLengths lengths = KT::HuffmanLengths(std::vector<uint64_t>(counts.begin(), counts.end()), 255);
    uint64_t cost = 0;
    *deepest = 0;
    for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s)
        if (lengths[s] != KT::NO_CODE) {
            cost += uint64_t(counts[s]) * lengths[s];
            *deepest = std::max<uint32_t>(*deepest, lengths[s]);
        }
    return cost;
}

// Expected output of one build. Only the leading words are listed, and every later word must be 0.
struct GoldenTree {
    const char* name;
    uint32_t tree;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> words;                        // leading words, the rest 0
    std::vector<std::array<uint32_t, 3>> codes;         // symbol, code, length
};

// In "four symbols", counts 5, 2, 1, 1 for symbols 0, 3, 1, 2 give lengths 1, 2, 3, 3, which costs
// 5 + 4 + 3 + 3 = 15 bits. In the value-tree cases the added partner is symbol 0, or symbol 1 when
// the lone symbol is 0 itself.
TEST(TreeBuild, WorkedExamples)
{
    const GoldenTree cases[] = {
        {"four symbols", 0, Counts({{0, 5}, {1, 1}, {2, 1}, {3, 2}}), {2, 6, 1, 7, 10, 3, 5},
         {{0, 1, 1}, {3, 0, 2}, {1, 2, 3}, {2, 3, 3}}},
        {"two symbols", 4, Counts({{3, 1}, {9, 1}}), {2, 7, 19}, {{3, 0, 1}, {9, 1, 1}}},
        {"one symbol", 12, Counts({{42, 7}}), {85}, {{42, 0, 0}}},
        // A value tree never codes without bits: the lone symbol gets a partner of count 1.
        {"one value", VALUE_TREE, Counts({{42, 7}}), {2, 1, 85}, {{0, 0, 1}, {42, 1, 1}}},
        {"one value zero", VALUE_TREE, Counts({{0, 9}}), {2, 3, 1}, {{1, 0, 1}, {0, 1, 1}}},
    };
    for (const GoldenTree& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltTree built = BuildTreeAsKernel(c.tree, c.counts.data());
        for (uint32_t i = 0; i < TREE_WORDS; ++i)
            ASSERT_EQ(built.words[i], i < c.words.size() ? c.words[i] : 0u) << "word " << i;
        for (const auto& [symbol, code, length] : c.codes) {
            EXPECT_EQ(built.codes[symbol], code) << "symbol " << symbol;
            EXPECT_EQ(built.lengths[symbol], length) << "symbol " << symbol;
        }
    }
}

// With all counts zero, every tree kind builds the same words: word i holds 2(i + 1), the last
// word holds 0, and no symbol gets a length.
TEST(TreeBuild, AnAlphabetWithoutSymbolsIsAChainWithoutLeaves)
{
    for (uint32_t tree : {0u, RUN_TREE, VALUE_TREE}) {
        const BuiltTree built = BuildTreeAsKernel(tree, std::vector<uint32_t>(BLOCK_ELEMENTS, 0).data());
        for (uint32_t i = 0; i < TREE_WORDS; ++i)
            ASSERT_EQ(built.words[i], i + 1 < TREE_WORDS ? 2 * (i + 1) : 0u) << "tree " << tree << " word " << i;
        for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s)
            ASSERT_EQ(built.lengths[s], 0u);
    }
}

// Runs 300 rounds. One round in three draws at most 8 used symbols; the rest draw up to 512, and
// repeated draws can make that fewer. Count ranges alternate between 50 and 1,000,000. Only the
// total cost is compared with the heap build, because ties can give other but equally short
// lengths.
TEST(TreeBuild, RandomHistogramsGiveOptimalPrefixCodes)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> counts(BLOCK_ELEMENTS, 0);
        const uint32_t used = 1 + rng() % (round % 3 == 0 ? 8 : 512);
        const uint32_t range = round % 2 ? 1000000 : 50;
        for (uint32_t k = 0; k < used; ++k)
            counts[rng() % BLOCK_ELEMENTS] = 1 + rng() % range;
        const uint32_t tree = rng() % TREE_COUNT;
        SCOPED_TRACE(testing::Message() << "round " << round << " tree " << tree);
        const BuiltTree built = BuildTreeAsKernel(tree, counts.data());
        ExpectSoundTree(built, counts, tree);
        uint32_t deepest = 0;
        const uint64_t heap = HeapCost(counts, &deepest);
        // A lone value is a value tree with exactly one nonzero count. Its extra 1-bit partner
        // costs more than the heap build's zero-length code.
        const bool loneValue = tree == VALUE_TREE && std::count(counts.begin(), counts.end(), 0u) == BLOCK_ELEMENTS - 1;
        if (deepest <= MAX_CODE_LENGTH && !loneValue) { // a lone value gains its 1-bit partner
            EXPECT_EQ(Cost(built, counts), heap);
        }
    }
}

TEST(TreeBuild, DeepTreesAreLimitedTo27Bits)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;
        bool fitsUnlimited;
    };
    // Fibonacci counts make the most lopsided Huffman tree, whose depth is one less than the
    // symbol count. With 25 symbols the depth is 24, which fits in 27 bits; with 44 symbols it
    // does not. Spreading symbols by s * 7 keeps them distinct for all n used here.
    auto fibonacci = [](uint32_t n, uint32_t scale) {
        std::vector<uint32_t> counts(BLOCK_ELEMENTS, 0);
        uint64_t a = 1, b = 1;
        for (uint32_t s = 0; s < n; ++s) {
            // Counts are clamped to 0xFFFFFFFF, which is what "fibonacci 60 saturated" relies on.
            counts[s * 7 % BLOCK_ELEMENTS] = uint32_t(std::min<uint64_t>(a * scale, 0xFFFFFFFFu));
            const uint64_t c = a + b;
            a = b;
            b = c;
        }
        return counts;
    };
    std::vector<uint32_t> huge(BLOCK_ELEMENTS, 0xFFFFFFFFu);
    // "near 2^31" and "all 2^32 - 1" both have totals far above 2^30, so the build must scale them
    // down. Only soundness is checked when the code needs more than 27 bits, because limited
    // lengths cannot match the heap cost.
    const Case cases[] = {
        {"fibonacci 25 fits", fibonacci(25, 1), true},
        {"fibonacci 44", fibonacci(44, 1), false},
        {"fibonacci 60 saturated", fibonacci(60, 1), false},
        {"near 2^31", Counts({{0, 0x7FFFFFFFu}, {1, 0x7FFFFFFEu}, {2, 1}, {3, 1}, {4, 3}}), false},
        {"all 2^32 - 1", huge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t tree : {0u, VALUE_TREE}) {
            const BuiltTree built = BuildTreeAsKernel(tree, c.counts.data());
            ExpectSoundTree(built, c.counts, tree);
            uint32_t deepest = 0;
            const uint64_t heap = HeapCost(c.counts, &deepest);
            if (c.fitsUnlimited) {
                EXPECT_EQ(Cost(built, c.counts), heap);
            }
        }
    }
}

TEST(SymbolStream, ChannelBlockCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int32_t>> values; // coding position, value
        int32_t exponent;
        int32_t end;
        std::vector<Symbol> tail; // symbols after the dense prefix
    };
    // After the dense prefix, each nonzero value is preceded by a run symbol holding its count of
    // zeros, even a count of 0. Trailing zeros emit nothing, as the empty tail of "six zeros do
    // not end it" shows. The prefix always keeps position 0.
    const Case cases[] = {
        {"first seven zero", {{9, 3}}, 0x1234, 0, {{RUN_TREE, 8}, {VALUE_TREE, 6}}},
        {"gap of 300", {{0, 1}, {301, 2}}, 65534, 0, {{RUN_TREE, 300}, {RUN_TREE, 2}, {VALUE_TREE, 4}}},
        {"gap of 255", {{0, 1}, {256, -1}}, 5, 0, {{RUN_TREE, 255}, {VALUE_TREE, 1}}},
        {"only the first run of zeros ends the prefix", {{0, 5}, {8, 4}, {12, 7}, {13, -1}}, 0, 0,
         {{RUN_TREE, 7}, {VALUE_TREE, 8}, {RUN_TREE, 3}, {VALUE_TREE, 14}, {RUN_TREE, 0}, {VALUE_TREE, 1}}},
        {"six zeros do not end it", {{0, 1}, {7, 2}, {8, 3}}, 0, 8, {}},
        {"prefix ends before the run", {{0, 1}, {1, 2}, {2, 3}, {20, 1}}, 0, 2, {{RUN_TREE, 17}, {VALUE_TREE, 2}}},
    };
    std::vector<uint32_t> identity(BLOCK_ELEMENTS);
    std::iota(identity.begin(), identity.end(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int32_t, BLOCK_ELEMENTS> v{};
        for (auto [i, value] : c.values)
            v[i] = value;
        EXPECT_EQ(DenseEnd(v), c.end);
        const std::vector<Symbol> symbols = ChannelBlockSymbols(v.data(), c.exponent, identity);
        // The stream holds four header symbols (exponent low and high byte on trees 8 and 9, end
        // low and high byte on trees 10 and 11), then end + 1 dense values. The tail therefore
        // starts at index 5 + end.
        ASSERT_GE(symbols.size(), 4u + uint32_t(c.end) + 1);
        EXPECT_EQ(symbols[0], (Symbol{8, uint32_t(c.exponent) & 255}));
        EXPECT_EQ(symbols[1], (Symbol{9, (uint32_t(c.exponent) >> 8) & 255}));
        EXPECT_EQ(symbols[2], (Symbol{10, uint32_t(c.end) & 255}));
        EXPECT_EQ(symbols[3], (Symbol{11, uint32_t(c.end) >> 8}));
        const std::vector<Symbol> tail(symbols.begin() + 5 + c.end, symbols.end());
        EXPECT_EQ(tail, c.tail);
    }
}

TEST(SymbolStream, ValuesHeadersAndOrder)
{
    std::vector<uint32_t> identity(BLOCK_ELEMENTS);
    std::iota(identity.begin(), identity.end(), 0u);
    std::array<int32_t, BLOCK_ELEMENTS> v{};
    // Value symbols follow 2v for positive v and 2|v| - 1 for negative v, stopping at 511. For
    // example, 127 gives 254, -127 gives 253, and both 300 and -300 give 511.
    const int32_t values[] = {-1, 1, -127, 127, 300, -300, 0};
    const uint32_t expected[] = {1, 2, 253, 254, 511, 511, 0};
    std::copy(std::begin(values), std::end(values), v.begin());
    v[7] = 9; // no run of seven zeros before 511
    // A 1 at every fifth position means no seven zeros occur in a row. The prefix then runs to
    // 511, giving end symbols 255 and 1 and exactly 4 + 512 symbols with no run symbols.
    for (uint32_t i = 8; i < BLOCK_ELEMENTS; ++i)
        v[i] = int32_t(i % 5 == 0);
    const std::vector<Symbol> dense = ChannelBlockSymbols(v.data(), 0, identity);
    ASSERT_EQ(dense.size(), 4u + 512);
    EXPECT_EQ(dense[2], (Symbol{10, 255}));
    EXPECT_EQ(dense[3], (Symbol{11, 1}));
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(dense[4 + i], (Symbol{VALUE_TREE, expected[i]}));

    // The order maps coding positions to natural ones.
    std::vector<uint32_t> reversed(identity.rbegin(), identity.rend());
    std::array<int32_t, BLOCK_ELEMENTS> natural{};
    natural[511] = 3;
    // Under the reversed order, natural position 511 sits at coding position 0. Its 3 is therefore
    // the first value symbol, coded as 6.
    EXPECT_EQ(ChannelBlockSymbols(natural.data(), 0, reversed)[4], (Symbol{VALUE_TREE, 6}));

    // x = -5 gives 0 and y = 700 gives 511. The first channel block's low bytes 0x04, 0x03 and
    // 0x02 go to trees 3, 4 and 5, and its top byte has no symbol. The mask comes before the
    // count.
    const std::vector<Symbol> header = HeaderSymbols({-5, 700, 3, 0x01020304, 9, 2});
    const std::vector<Symbol> expectedHeader{{0, 0}, {1, 511}, {2, 3}, {3, 4}, {4, 3}, {5, 2}, {7, 9}, {6, 2}};
    EXPECT_EQ(header, expectedHeader);
}

// Counts of a frame blown up to near 2^31 (as many millions of blocks would give): the trees are
// scaled, stay within 27 bits, and still code and decode the frame.
TEST(TreeBuild, CountsNear2To31EncodeAndDecode)
{
    // Sixty sparse blocks of up to four channels, all in one chunk of at most 1000 blocks.
    const EntropyFrame frame = MakeFrame(11, 60, 4, Content::Sparse, false, 1000);
    Histograms counts = CountSymbols(frame);
    for (uint32_t& f : counts)
        f = f == 0 ? 0 : uint32_t(std::min<uint64_t>(uint64_t(f) << 26, 0x7FFFFFFFu));
    const auto trees = BuildTrees(counts);
    for (uint32_t t = 0; t < TREE_COUNT; ++t) {
        SCOPED_TRACE(testing::Message() << "tree " << t);
        // Each tree's 512 counts are sliced out of the histogram so its own leaves can be checked.
        ExpectSoundTree(trees[t], std::vector<uint32_t>(counts.begin() + t * 512, counts.begin() + t * 512 + 512), t);
    }
    const FrameData record = EncodeFrame(frame, trees);
    const KT::ReferenceRange decoded = KT::DecodeRange(record, 0, uint32_t(frame.rows.size()), false);
    ASSERT_EQ(decoded.channelBlocks.size(), frame.ChannelBlockCount());
    for (uint32_t k = 0; k < frame.ChannelBlockCount(); ++k)
        ASSERT_EQ(decoded.channelBlocks[k].coded, CodingOrderValues(frame, k)) << "channel block " << k;
}

class Catalog : public testing::TestWithParam<NamedEntropyFrame> {};

TEST_P(Catalog, CodedFrameDecodesToTheCoefficients)
{
    const EntropyFrame& frame = GetParam().frame;
    // The trees are built from the frame's own counts, as the encoder would do. Decoding must then
    // restore every header field and every coefficient in coding order.
    const FrameData record = EncodeFrame(frame, BuildTrees(CountSymbols(frame)));
    const KT::ReferenceRange decoded = KT::DecodeRange(record, 0, uint32_t(frame.rows.size()), false);
    ASSERT_EQ(decoded.spatialBlocks.size(), frame.rows.size());
    for (uint32_t s = 0; s < frame.rows.size(); ++s) {
        EXPECT_EQ(decoded.spatialBlocks[s].firstChannelBlockIndex, uint32_t(frame.rows[s][3]));
        EXPECT_EQ(decoded.spatialBlocks[s].channelMask, uint32_t(frame.rows[s][4]));
        EXPECT_EQ(decoded.spatialBlocks[s].channelBlockCount, uint32_t(frame.rows[s][5]));
    }
    ASSERT_EQ(decoded.channelBlocks.size(), frame.ChannelBlockCount());
    for (uint32_t k = 0; k < frame.ChannelBlockCount(); ++k) {
        const KT::ReferenceChannelBlock& block = decoded.channelBlocks[k];
        // The decoder keeps only the exponent's low 16 bits, which are the two bytes coded on
        // trees 8 and 9.
        EXPECT_EQ(block.scaleCode, uint32_t(frame.exponents[k]) & 0xFFFF) << "channel block " << k;
        EXPECT_EQ(block.lastDense, uint32_t(DenseEnd(CodingOrderValues(frame, k)))) << "channel block " << k;
        ASSERT_EQ(block.coded, CodingOrderValues(frame, k)) << "channel block " << k;
    }
}

// Each catalog name becomes the test's name, so the names must be unique and valid as test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Frames, Catalog, testing::ValuesIn(EntropyFrameCatalog()),
                         [](const testing::TestParamInfo<NamedEntropyFrame>& info) { return info.param.name; });

} // namespace
