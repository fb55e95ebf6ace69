// The fixture writer and the CPU reference checked against each other and against hand-worked cases.
#include "DecodeReference/KernelFixtures.h"
#include "DecodeReference/ReferenceDecoder.h"
#include "DecodeReference/SequenceFile.h"

#include <FileDecoder.h>
#include <STDIStreamWrapper.h>

#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmar::QM::Decompression::KernelTests;

// Each Write appends its value's lowest bits, most significant first: 101, then 1, then 28 ones
// fill the first word as 1011 followed by ones (0xBFFFFFFF), and the closing 11 starts the second
// word as 0xC0000000.
TEST(KernelReference, BitWriterIsMostSignificantBitFirst)
{
    MsbBitWriter writer;
    writer.Write(0b101, 3);
    writer.Write(1, 1);
    writer.Write(0xFFFFFFF, 28); // crosses into the second word
    writer.Write(0b11, 2);
    const std::vector<uint32_t> words = writer.TakeWords();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], 0xBFFFFFFFu);
    EXPECT_EQ(words[1], 0xC0000000u);

    // Starting at bit 1 of the first word, which holds 1011..., the reader gives 0 and then 1,
    // showing that position 0 is the top bit.
    MsbBitReader reader(words, 1);
    EXPECT_EQ(reader.ReadBit(), 0u);
    EXPECT_EQ(reader.ReadBit(), 1u);
    // Two words hold 64 bits, so position 64 is just past the end.
    MsbBitReader past(words, 64);
    EXPECT_EQ(past.ReadBit(), 0u); // past the end reads zeros
}

// Node words are either a leaf, with the low bit set and the symbol in the upper bits, or an inner
// node, with the low bit clear and the upper bits giving the index of the child taken on a 0 bit;
// the child taken on a 1 bit sits at the next index.
TEST(KernelReference, TreeWordsFollowTheNodeRules)
{
    CodeLengths lengths = EmptyLengths();
    lengths[5] = 1;
    lengths[7] = 2;
    lengths[9] = 2;
    const BuiltTree tree = BuildTree(lengths);
    // Root inner -> children at 1 and 2; node 2 inner -> children at 3 and 4.
    EXPECT_EQ(tree.words[0], 1u << 1);
    EXPECT_EQ(tree.words[1], (5u << 1) | 1);
    EXPECT_EQ(tree.words[2], 3u << 1);
    EXPECT_EQ(tree.words[3], (7u << 1) | 1);
    EXPECT_EQ(tree.words[4], (9u << 1) | 1);
    EXPECT_EQ(tree.words[5], 0u);

    // The built tree is placed in slot 2 of the fourteen trees to show that DecodeSymbol offsets
    // by tree index times TREE_WORDS.
    std::vector<uint32_t> trees(TREE_COUNT * TREE_WORDS, 0);
    std::copy(tree.words.begin(), tree.words.end(), trees.begin() + 2 * TREE_WORDS);
    const std::vector<uint32_t> data = {0b0101101u << 25}; // 0 10 11 0 1...
    MsbBitReader reader(data, 0);
    // Trace: 0 leads to node 1 (symbol 5); 1 then 0 leads through node 2 to node 3 (symbol 7); 1
    // then 1 leads to node 4 (symbol 9); 0 gives 5 again, so 1 + 2 + 2 + 1 = 6 bits are consumed.
    EXPECT_EQ(DecodeSymbol(trees, 2, reader), 5u);
    EXPECT_EQ(DecodeSymbol(trees, 2, reader), 7u);
    EXPECT_EQ(DecodeSymbol(trees, 2, reader), 9u);
    EXPECT_EQ(DecodeSymbol(trees, 2, reader), 5u);
    EXPECT_EQ(reader.Position(), 6u);
}

// A single symbol with length 0 makes the root itself a leaf.
TEST(KernelReference, RootLeafCodesWithoutBitsAndLoopsAreCut)
{
    CodeLengths lengths = EmptyLengths();
    lengths[300] = 0;
    const BuiltTree tree = BuildTree(lengths);
    EXPECT_EQ(tree.words[0], (300u << 1) | 1);
    std::vector<uint32_t> trees(TREE_COUNT * TREE_WORDS, 0);
    std::copy(tree.words.begin(), tree.words.end(), trees.begin());
    const std::vector<uint32_t> data = {0xFFFFFFFFu};
    MsbBitReader reader(data, 0);
    // Reading a root leaf consumes no bits, so the position stays 0 even on an all-ones stream.
    EXPECT_EQ(DecodeSymbol(trees, 0, reader), 300u);
    EXPECT_EQ(reader.Position(), 0u);
    // An all-zero tree loops on its root: the walk gives up instead of hanging.
    EXPECT_EQ(DecodeSymbol(trees, 1, reader), INVALID_SYMBOL);
}

// Three codes of length 1 would need 1.5 of the code space, and a zero-length code is only valid
// as the sole symbol, so BuildTree throws std::invalid_argument on both.
TEST(KernelReference, TreeBuilderRejectsImpossibleLengths)
{
    CodeLengths over = EmptyLengths();
    over[0] = over[1] = over[2] = 1;
    EXPECT_THROW(BuildTree(over), std::invalid_argument);
    CodeLengths zeroAmongOthers = EmptyLengths();
    zeroAmongOthers[0] = 0;
    zeroAmongOthers[1] = 1;
    EXPECT_THROW(BuildTree(zeroAmongOthers), std::invalid_argument);
}

TEST(KernelReference, HuffmanLengthsAreCompleteAndLimited)
{
    // Fibonacci weights would need codes of 39 bits without the limit.
    std::vector<uint64_t> weights(BLOCK_ELEMENTS, 0);
    // Forty Fibonacci weights are placed at every third symbol (0, 3, ... 117) so that the symbols
    // carrying weight are not adjacent.
    uint64_t a = 1, b = 1;
    for (uint32_t s = 0; s < 40; ++s) {
        weights[s * 3] = a;
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    for (uint32_t limit : {27u, 12u}) {
        const CodeLengths lengths = HuffmanLengths(weights, limit);
        double kraft = 0;
        for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s) {
            // Symbols of weight zero get NO_CODE and are left out of the Kraft sum.
            if (weights[s] == 0) {
                EXPECT_EQ(lengths[s], NO_CODE);
                continue;
            }
            EXPECT_GE(lengths[s], 1u);
            EXPECT_LE(lengths[s], limit);
            kraft += std::ldexp(1.0, -int(lengths[s]));
        }
        // A sum of exactly 1 means the code is complete: no bit pattern is left unused, even after
        // the lengths are limited to 27 or to 12 bits.
        EXPECT_DOUBLE_EQ(kraft, 1.0);
        EXPECT_NO_THROW(BuildTree(lengths));
    }
}

TEST(KernelReference, InverseDctIsOrthonormal)
{
    // A unit DC coefficient alone spreads evenly, giving 1/sqrt(8) at each of the eight outputs.
    std::array<double, 8> dc{1, 0, 0, 0, 0, 0, 0, 0};
    for (double v : InverseDct8(dc))
        EXPECT_NEAR(v, 1 / std::sqrt(8.0), 1e-12);
    // Columns of an orthonormal matrix: unit length and mutually orthogonal.
    for (int k = 0; k < 8; ++k)
        for (int l = 0; l < 8; ++l) {
            std::array<double, 8> ek{}, el{};
            ek[k] = 1;
            el[l] = 1;
            const auto a = InverseDct8(ek), b = InverseDct8(el);
            double dot = 0;
            for (int n = 0; n < 8; ++n)
                dot += a[n] * b[n];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
        }
}

TEST(KernelReference, ScaleCodesRoundTrip)
{
    // Decoding and then re-encoding may move a code by at most one step, due to rounding.
    for (uint32_t code : {0u, 1u, 20000u, 26971u, 40000u, 65534u})
        EXPECT_NEAR(double(EncodeMaximumCode(DecodeScaleCode(code))), double(code), 1.0) << code;
    EXPECT_EQ(EncodeMaximumCode(0.0), 0u);       // log2(0.0001) + log2(10000) is 0
    // Values beyond the top of the range clamp to 65534.
    EXPECT_EQ(EncodeMaximumCode(1e30), 65534u);
}

TEST(KernelReference, HalfFloatsRoundToNearestEven)
{
    // 65504 is the largest finite half (0x7BFF) and 2^-24 the smallest subnormal (0x0001).
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(FloatToHalf(-2.0f), 0xC000);
    EXPECT_EQ(FloatToHalf(65504.0f), 0x7BFF);
    EXPECT_EQ(FloatToHalf(std::ldexp(1.0f, -24)), 0x0001);
    // 1 + 2^-11 lies exactly halfway between 0x3C00 and 0x3C01 and goes to the even 0x3C00; 1 +
    // 3·2^-11 lies halfway between 0x3C01 and 0x3C02 and goes to 0x3C02.
    EXPECT_EQ(FloatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);     // tie to even
    EXPECT_EQ(FloatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02); // tie to even, upwards
    for (uint16_t h : {uint16_t(0x3555), uint16_t(0x0200), uint16_t(0xBBFF)})
        EXPECT_EQ(FloatToHalf(HalfToFloat(h)), h);
}

// A DC-only block is flat: every voxel is the dequantised DC value / (8 sqrt 8).
TEST(KernelReference, FlatBlocksMapToTheChannelRange)
{
    // The identity order makes coding position equal natural position, so coded[0] is the DC
    // coefficient.
    std::vector<uint32_t> identity(BLOCK_ELEMENTS);
    for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
        identity[i] = i;
    struct Case {
        bool isSigned;
        int32_t q;
        float p5;
        double expectedT; // t before scaling by P8
    };
    // Scale code chosen so that the dequantised DC is 16 sqrt 2 (P1 = 0, P2 = P3 = 1, q = 127 -> 1).
    const double dcValue = 16 * std::sqrt(2.0);
    // This inverts the code mapping and rounds to the nearest step, so DecodeScaleCode(code) comes
    // back close to, but not exactly, 16 sqrt 2; hence flat is only about 1.
    const uint32_t code = uint32_t(std::lround((std::log2(dcValue + 0.0001) + 13.2877121) / 0.000492678897));
    const double s = DecodeScaleCode(code);
    const double flat = s / (16 * std::sqrt(2.0)); // about 1
    const Case cases[] = {
        {false, 127, 1.0f, std::min(flat, 1.0)},
        {false, -127, 1.0f, 0.0},               // negatives clamp to 0 in an unsigned channel
        {true, -127, 1.0f, -std::min(flat, 1.0)}, // all negative: maximum from the magnitude
        {false, 127, 2.0f, std::min(std::sqrt(flat), 1.0)},
    };
    // Every voxel is expected to equal 10 times t, 10 being the eighth parameter; with P5 = 2 the
    // expected t is the square root of the flat value, and each t is capped at 1.
    for (const Case& c : cases) {
        std::array<int32_t, BLOCK_ELEMENTS> coded{};
        coded[0] = c.q;
        const ChannelVector p = MakeChannelVector({0, 0, 1, 1, 0.5f, c.p5, 0, 10.0f}, c.isSigned);
        std::array<float, BLOCK_ELEMENTS> voxels{};
        const uint32_t maxCode = ReconstructBlock(coded, code, p, identity, voxels);
        for (float v : voxels)
            EXPECT_NEAR(v, 10.0 * c.expectedT, 1e-4);
        // The block maximum is coded from the magnitude of t, so the all-negative signed case gets
        // the same code as the positive one.
        EXPECT_EQ(maxCode, EncodeMaximumCode(std::abs(c.expectedT)));
    }
}

// The block maximum follows its formula wherever the logarithm is defined (largest t + 0.0001 > 0),
// which gives 0 just below t = 0; only from -0.0001 down is the largest magnitude measured.
TEST(KernelReference, SignedBlockMaximumFollowsTheFormulaDownToMinusOneTenThousandth)
{
    std::vector<uint32_t> identity(BLOCK_ELEMENTS);
    for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
        identity[i] = i;
    const ChannelSpec channel = FlatSignedChannel();
    const ChannelVector p = MakeChannelVector(channel.parameters, channel.isSigned);
    // Two values lie above -0.0001 and three below it, so both branches of the check are taken.
    for (double value : {-0.00005, -0.00009, -0.00011, -0.00015, -0.5}) {
        const ChannelBlockSpec block = FlatSignedBlock(value);
        std::array<float, BLOCK_ELEMENTS> voxels{};
        const uint32_t code = ReconstructBlock(block.natural, block.scaleCode, p, identity, voxels);
        // Dividing by 10 turns the voxel back into t, the same factor as in the flat-block test.
        const double t = voxels[0] / 10.0;
        EXPECT_NEAR(t, value, std::abs(value) * 1e-3) << value;
        // For -0.00005 and -0.00009 the formula's argument t + 0.0001 stays positive and the code
        // is 0; from -0.00011 down the code is taken from the magnitude.
        if (value > -0.0001)
            EXPECT_EQ(code, 0u) << value;
        else
            EXPECT_EQ(code, EncodeMaximumCode(-t)) << value;
    }
    // By the formula above, log2(0.00005 + 0.0001) + log2(10000) = log2(1.5) ≈ 0.585, which over
    // the step 0.000492678897 rounds to 1188.
    EXPECT_EQ(EncodeMaximumCode(0.00005), 1188u); // the magnitude code that a block at -0.00005 must not get
}

class FixtureRoundTrip : public testing::TestWithParam<NamedFixture> {};

TEST_P(FixtureRoundTrip, ReferenceReadsBackWhatTheWriterWrote)
{
    const FrameSpec& spec = GetParam().spec;
    const FrameData frame = WriteFrame(spec);
    ASSERT_EQ(frame.huffmanTreeBitstream.size(), TREE_COUNT * TREE_WORDS);
    ASSERT_EQ(frame.coefficientReorderBitstream.size(), BLOCK_ELEMENTS);
    const ReferenceRange whole = DecodeRange(frame, 0, frame.header.spatialBlockCount, false);
    ASSERT_EQ(whole.spatialBlocks.size(), spec.spatialBlocks.size());
    ASSERT_EQ(whole.channelBlocks.size(), frame.header.channelBlockCount);

    // k counts channel blocks across the whole frame, so it is also the first channel-block index
    // that each spatial block's info words must carry.
    uint32_t k = 0;
    for (size_t i = 0; i < spec.spatialBlocks.size(); ++i) {
        const SpatialBlockSpec& sb = spec.spatialBlocks[i];
        const ReferenceSpatialBlock& got = whole.spatialBlocks[i];
        EXPECT_EQ(got.infoWords, MakeSpatialBlockInfoWords(sb.x, sb.y, sb.z, k, sb.channelMask));
        EXPECT_EQ(got.channelBlockCount, sb.blocks.size());
        uint32_t mask = sb.channelMask;
        for (size_t j = 0; j < sb.blocks.size(); ++j, ++k) {
            const ReferenceChannelBlock& cb = whole.channelBlocks[k];
            EXPECT_EQ(cb.frameIndex, k);
            // Channel blocks follow the set bits of the mask from the lowest up; mask &= mask - 1
            // clears the lowest set bit, so mask 0b1010 gives channels 1 and then 3.
            EXPECT_EQ(cb.channel, uint32_t(std::countr_zero(mask)));
            mask &= mask - 1;
            EXPECT_EQ(cb.scaleCode, sb.blocks[j].scaleCode);
            // A negative lastDense in the spec means the fixture leaves it unchecked.
            if (sb.blocks[j].lastDense >= 0) {
                EXPECT_EQ(cb.lastDense, uint32_t(sb.blocks[j].lastDense));
            }
            EXPECT_EQ(cb.coded, ToCodingOrder(sb.blocks[j], frame.coefficientReorderBitstream)) << "block " << k;
        }
    }

    // Any sub-range decodes to the matching slice of the whole frame.
    const uint32_t n = frame.header.spatialBlockCount;
    // Starts step by 3, and a count that would run past the frame's end is skipped.
    for (uint32_t first = 0; first < n; first += 3)
        for (uint32_t count : {1u, 7u, 13u}) {
            if (first + count > n)
                continue;
            const ReferenceRange part = DecodeRange(frame, first, count, false);
            for (uint32_t i = 0; i < count; ++i)
                EXPECT_EQ(part.spatialBlocks[i].infoWords, whole.spatialBlocks[first + i].infoWords);
            // Each channel block of a part is compared with the whole-frame block at its
            // frameIndex, so its index is absolute rather than relative to the range.
            for (const ReferenceChannelBlock& cb : part.channelBlocks)
                EXPECT_EQ(cb.coded, whole.channelBlocks[cb.frameIndex].coded);
        }
}

INSTANTIATE_TEST_SUITE_P(Catalog, FixtureRoundTrip, testing::ValuesIn(FixtureCatalog()),
                         [](const testing::TestParamInfo<NamedFixture>& info) { return info.param.name; });

TEST(KernelReference, FixtureCodesHaveTheChosenLengths)
{
    // The long-code fixture really carries codes of 13 to 27 bits, and the twelve-bit one a 12-bit code.
    const FrameData longCodes = WriteFrame(FixtureByName("LongCodes"));
    const FrameData twelve = WriteFrame(FixtureByName("TwelveBitCodes"));
    auto depthOf = [](const FrameData& f, uint32_t tree, uint32_t symbol) {
        // Breadth-first depth of the leaf holding the symbol.
        std::vector<std::pair<uint32_t, uint32_t>> frontier{{0, 0}};
        // Each pass moves one level deeper; zero words are empty slots and are skipped, which also
        // keeps an all-zero tree from looping, and ~0u means the symbol is absent.
        while (!frontier.empty()) {
            std::vector<std::pair<uint32_t, uint32_t>> next;
            for (auto [node, depth] : frontier) {
                const uint32_t word = f.huffmanTreeBitstream[tree * TREE_WORDS + node];
                if (word & 1) {
                    if ((word >> 1) == symbol)
                        return depth;
                } else if (word != 0) {
                    next.push_back({word >> 1, depth + 1});
                    next.push_back({(word >> 1) + 1, depth + 1});
                }
            }
            frontier = std::move(next);
        }
        return ~0u;
    };
    // Tree 13 is the one the fixtures use for these codes.
    EXPECT_EQ(depthOf(twelve, 13, 22), 12u);
    // Symbols 12 to 26 sit at depths 13 to 27, one level each, and symbol 27 shares the deepest
    // level, 27, with symbol 26.
    for (uint32_t symbol = 12; symbol < 27; ++symbol)
        EXPECT_EQ(depthOf(longCodes, 13, symbol), symbol + 1);
    EXPECT_EQ(depthOf(longCodes, 13, 27), 27u);
    const FrameData zero = WriteFrame(FixtureByName("ZeroBitCodes"));
    // With zero-bit codes nothing is stored: there are no data words and one zero block bit count
    // word.
    EXPECT_TRUE(zero.dataWords.empty());
    EXPECT_EQ(zero.blockBitCountBitstream, std::vector<uint32_t>{0});
}

// The fixture frames are valid frames of the file format: the library's encoder stores them and its
// decoder gives back exactly the same records.
TEST(KernelReference, FixtureFramesSurviveTheSequenceFile)
{
    std::vector<FrameData> frames;
    for (const NamedFixture& fixture : FixtureCatalog())
        frames.push_back(WriteFrame(fixture.spec));
    // The frames are encoded into memory and read back through the library's V4 file decoder, with
    // no file on disk.
    std::istringstream file(EncodeSequence(frames));
    Velmar::Legacy::STDIStreamWrapper stream(&file);
    std::unique_ptr<Velmar::QM::Voxtrel::FileDecoder> decoder(Velmar::QM::Voxtrel::CreateFileV4Decoder());
    decoder->Initialize(&stream);
    ASSERT_EQ(decoder->GetStatus(), Velmar::QM::Voxtrel::DecoderStatus::Ok);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        FrameData read;
        ASSERT_EQ(decoder->ReadFrame(i, read), Velmar::QM::Voxtrel::FrameReadStatus::Ok);
        // Equality covers the header and every bitstream vector of FrameData.
        EXPECT_EQ(read, frames[i]) << "frame " << i;
    }
}
