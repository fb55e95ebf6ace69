/*
 * Builds the frame specifications that the kernel tests decode. A fixed catalogue of hand-made
 * frames each pushes one corner of the format: one-symbol trees, forced long codes, long zero
 * runs, fully dense and empty blocks, and many channels. Seeded pseudo-random frames and a
 * 70000-block frame sit beside it, each drawing all its choices from a std::mt19937 seeded by the
 * caller. FixtureByName rebuilds the catalogue and picks one entry, while Garble damages an
 * already written FrameData rather than a spec.
 */
#include "KernelFixtures.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <random>
#include <stdexcept>

namespace Velmar::QM::Decompression::KernelTests {

ChannelSpec TypicalChannel(bool isSigned, float largest, float exponent)
{
    ChannelSpec c;
    c.isSigned = isSigned;
    // P1 grows the step with frequency, P2 the base step, P3 its power, P4 the magnitude curve,
    // P5 the unsigned range exponent.
    c.parameters = {0.0f, 0.5f, 0.01f, 1.0f, 0.75f, exponent, 0.0f, largest};
    return c;
}

ChannelBlockSpec RandomBlock(uint32_t seed, uint32_t nonZero, int32_t lastDense)
{
    std::mt19937 rng(seed);
    ChannelBlockSpec b;
    b.scaleCode = uint16_t(26000 + rng() % 4000);
    b.lastDense = lastDense;
    // A repeated position overwrites the earlier value, so the block holds at most nonZero nonzero
    // coefficients.
    for (uint32_t k = 0; k < nonZero; ++k) {
        // Mostly low frequencies, sometimes anywhere in the block.
        const uint32_t position = (rng() % 4 == 0) ? rng() % BLOCK_ELEMENTS : rng() % 64;
        // rng() % 255 gives 0..254, so values span -127..127, and a draw of 127 leaves that
        // position zero.
        int32_t value = int32_t(rng() % 255) - 127;
        b.natural[position] = value;
    }
    return b;
}

FrameSpec RandomFrame(uint32_t seed, uint32_t spatialBlocks, uint32_t channelCount, bool shuffledOrder)
{
    std::mt19937 rng(seed);
    // Odd channels are signed, channel c gets largest value 1 + c, and only channel 2 gets
    // exponent 2.
    FrameSpec spec;
    for (uint32_t c = 0; c < channelCount; ++c)
        spec.channels.push_back(TypicalChannel(c % 2 == 1, 1.0f + float(c), c == 2 ? 2.0f : 1.0f));
    if (shuffledOrder) {
        spec.coefficientOrder.resize(BLOCK_ELEMENTS);
        std::iota(spec.coefficientOrder.begin(), spec.coefficientOrder.end(), 0u);
        // The shuffle draws from the same generator as the masks and blocks below, so for one seed
        // turning shuffledOrder on changes every later draw.
        std::shuffle(spec.coefficientOrder.begin(), spec.coefficientOrder.end(), rng);
    }
    // The shift needs channelCount below 32; three channels give 0b111.
    const uint32_t allChannels = (1u << channelCount) - 1;
    std::vector<uint32_t> masks(spatialBlocks);
    uint32_t total = 0;
    for (uint32_t& mask : masks) {
        // About one mask in five is forced empty, and the random subset can also come out empty.
        mask = (rng() % 5 == 0) ? 0 : (rng() & allChannels);
        total += uint32_t(std::popcount(mask));
    }
    // A frame carries at least as many channel blocks as spatial blocks.
    for (uint32_t i = 0; total < spatialBlocks && channelCount > 0; i = (i + 1) % spatialBlocks) {
        // Walks the blocks round-robin, giving each block that lacks a channel its lowest missing
        // one until the total reaches spatialBlocks. This ends because a full frame holds
        // spatialBlocks * channelCount channel blocks, and with spatialBlocks 0 the loop never
        // starts.
        if (masks[i] != allChannels) {
            const uint32_t missing = allChannels & ~masks[i];
            // 0u - missing is the two's complement, so the AND keeps only the lowest set bit. With
            // three channels, mask 0b101 gives missing 0b010, which is added.
            masks[i] |= missing & (0u - missing); // lowest missing channel
            ++total;
        }
    }
    for (uint32_t i = 0; i < spatialBlocks; ++i) {
        SpatialBlockSpec sb;
        sb.x = rng() % 512;
        sb.y = rng() % 512;
        sb.z = rng() % 512;
        sb.channelMask = masks[i];
        // Blocks are pushed in ascending channel order, matching the mask. Each present channel
        // gets a fresh seed and 1 to 24 drawn values. In about one case in three it also gets a
        // fixed N of 0..63, otherwise -1 so the writer picks N.
        for (uint32_t c = 0; c < channelCount; ++c)
            if (sb.channelMask & (1u << c))
                sb.blocks.push_back(RandomBlock(rng(), 1 + rng() % 24, (rng() % 3 == 0) ? int32_t(rng() % 64) : -1));
        spec.spatialBlocks.push_back(std::move(sb));
    }
    return spec;
}

FrameSpec SeventyThousandChannelBlocks(uint32_t seed)
{
    FrameSpec spec;
    for (uint32_t c = 0; c < 8; ++c)
        spec.channels.push_back(TypicalChannel(c % 2 == 0, 1.0f + float(c)));
    std::mt19937 rng(seed);
    // Even channels are signed. i runs to 8749, so x = i % 512 and y = i / 512 (0..17) give each
    // spatial block its own x, y pair, while z cycles through 0..6.
    for (uint32_t i = 0; i < 8750; ++i) {
        SpatialBlockSpec sb;
        sb.x = i % 512;
        sb.y = (i / 512) % 512;
        sb.z = i % 7;
        sb.channelMask = 0xFF;
        for (uint32_t c = 0; c < 8; ++c) {
            ChannelBlockSpec b;
            b.scaleCode = uint16_t(26000 + rng() % 3000);
            // Position 0 gets a value in -100..99. The second draw lands anywhere with a value in
            // -10..10, and it can be zero or overwrite position 0.
            b.natural[0] = int32_t(rng() % 200) - 100;
            b.natural[rng() % 512] = int32_t(rng() % 21) - 10;
            // N = 0 keeps only position 0 dense, so the other value goes through the zero-run
            // coding.
            b.lastDense = 0;
            sb.blocks.push_back(b);
        }
        spec.spatialBlocks.push_back(std::move(sb));
    }
    return spec;
}

namespace {

// Puts a single block in channel 0 (mask 1), at coordinates 1, 2, 3 unless others are given.
SpatialBlockSpec OneChannelBlock(ChannelBlockSpec block, uint32_t x = 1, uint32_t y = 2, uint32_t z = 3)
{
    SpatialBlockSpec sb;
    sb.x = x;
    sb.y = y;
    sb.z = z;
    sb.channelMask = 1;
    sb.blocks.push_back(std::move(block));
    return sb;
}

// Symbol of value v in the value tree.
uint32_t ValueSymbol(int32_t v) { return v >= 0 ? uint32_t(2 * v) : uint32_t(-2 * v - 1); }

} // namespace

std::vector<NamedFixture> FixtureCatalog()
{
    std::vector<NamedFixture> all;

    { // Every tree has one symbol: no bits at all, the whole frame is zero words long.
        FrameSpec s;
        s.channels.push_back(TypicalChannel(false, 4.0f));
        ChannelBlockSpec b;
        b.scaleCode = 27000;
        // N = 511 keeps all 512 coefficients, every one zero, in the dense part, so the value
        // alphabet holds only ValueSymbol(0).
        b.lastDense = 511;
        s.spatialBlocks.push_back(OneChannelBlock(b, 0, 0, 0));
        all.push_back({"ZeroBitCodes", s});
    }
    { // Value codes of exactly twelve bits and their neighbours.
        FrameSpec s;
        s.channels.push_back(TypicalChannel(false, 2.0f));
        std::vector<uint32_t> chain;
        for (int32_t v = 0; v < 16; ++v)
            chain.push_back(ValueSymbol(v));
        // ChainLengths gives the last chain symbol, ValueSymbol(15), the same 15 bits as
        // ValueSymbol(14), which completes the code.
        s.codeLengths[uint32_t(Tree::Value)] = ChainLengths(chain); // ValueSymbol(k) gets k + 1 bits
        ChannelBlockSpec b;
        b.scaleCode = 27500;
        // N = 7 covers exactly the eight values set below, so all of them are coded as dense
        // values.
        b.lastDense = 7;
        b.natural = {};
        const int32_t values[8] = {11, 10, 12, 11, 13, 11, 0, 11}; // 12, 11, 13, ... bit codes
        for (int i = 0; i < 8; ++i)
            b.natural[i] = values[i];
        s.spatialBlocks.push_back(OneChannelBlock(b));
        // The same block again, read a second time starting where the first block's bits end.
        s.spatialBlocks.push_back(OneChannelBlock(b, 5, 6, 7));
        all.push_back({"TwelveBitCodes", s});
    }
    { // Codes of 13 to 27 bits in the header, run and value trees.
        FrameSpec s;
        s.channels.push_back(TypicalChannel(true, 3.0f));
        std::vector<uint32_t> chain;
        for (int32_t v = 0; v < 28; ++v)
            chain.push_back(ValueSymbol(v % 2 ? -(v + 1) / 2 : v / 2)); // symbol v gets v + 1 bits
        s.codeLengths[uint32_t(Tree::Value)] = ChainLengths(chain);
        std::vector<uint32_t> runs;
        for (uint32_t r = 0; r < 28; ++r)
            runs.push_back(r);
        s.codeLengths[uint32_t(Tree::ZeroRun)] = ChainLengths(runs);
        std::vector<uint32_t> coordinates;
        for (uint32_t r = 0; r < 28; ++r)
            coordinates.push_back(r);
        // BlockX gets the same 28-symbol chain, so the x coordinates 12, 17 and 22 below take 13,
        // 18 and 23 bits.
        s.codeLengths[uint32_t(Tree::BlockX)] = ChainLengths(coordinates);
        for (uint32_t k = 0; k < 3; ++k) {
            ChannelBlockSpec b;
            b.scaleCode = uint16_t(26500 + 300 * k);
            b.lastDense = 3;
            // Dense values with symbols 12..27 (13 to 27 bits), sparse ones behind runs of 13..27.
            b.natural[0] = 6;   // symbol 12
            b.natural[1] = -7;  // symbol 13
            b.natural[2] = 13;  // symbol 26
            b.natural[3] = -14; // symbol 27
            uint32_t position = 3;
            // For k = 0 the runs are 12, 15, 18, 21 and 24, and since run + 1 skips the zeros,
            // values land at 16, 32, 51, 73 and 98. For k = 2 the last run is 26, at position 108.
            // Each value inverts ValueSymbol on its run, so its value symbol equals the run and
            // has the same code length.
            for (uint32_t run = 12 + k; run < 27; run += 3) {
                position += run + 1;
                b.natural[position] = int32_t(run % 2 ? -(int32_t(run) + 1) / 2 : int32_t(run) / 2);
            }
            s.spatialBlocks.push_back(OneChannelBlock(b, 12 + 5 * k, 1, 2));
        }
        all.push_back({"LongCodes", s});
    }
    { // Runs above 255 take two run symbols; N = 0 leaves everything else to the sparse part.
        FrameSpec s;
        s.channels.push_back(TypicalChannel(false, 1.0f));
        ChannelBlockSpec b;
        b.scaleCode = 28000;
        b.lastDense = 0;
        b.natural[0] = 40;
        b.natural[301] = -3; // run of 300 zeros
        b.natural[302] = 5;  // run of 0
        b.natural[511] = 2;  // run of 208
        s.spatialBlocks.push_back(OneChannelBlock(b));
        ChannelBlockSpec c;
        c.scaleCode = 27000;
        c.lastDense = 0;
        c.natural[0] = -20;
        c.natural[257] = 7; // run of 256: 256 + 0, then 2
        s.spatialBlocks.push_back(OneChannelBlock(c, 4, 4, 4));
        all.push_back({"LongZeroRuns", s});
    }
    { // N = 511: every position dense; and N = 0 with nothing after it.
        FrameSpec s;
        s.channels.push_back(TypicalChannel(true, 2.5f));
        ChannelBlockSpec dense = RandomBlock(7, 40, 511);
        // RandomBlock may leave position 511 zero, so it is set here to give the last dense
        // position a value.
        dense.natural[511] = -9;
        s.spatialBlocks.push_back(OneChannelBlock(dense));
        ChannelBlockSpec single;
        single.scaleCode = 26000;
        single.lastDense = 0;
        single.natural[0] = -100; // all voxels negative in a signed channel
        s.spatialBlocks.push_back(OneChannelBlock(single, 9, 9, 9));
        all.push_back({"DenseEnds", s});
    }
    { // Spatial blocks without channel blocks, first, between and last.
        FrameSpec s;
        for (uint32_t c = 0; c < 4; ++c)
            s.channels.push_back(TypicalChannel(c % 2 == 1, 1.0f));
        SpatialBlockSpec empty;
        empty.x = 100;
        // push_back copies empty, so each later coordinate change affects only the copies pushed
        // after it. The empty blocks come out as x 100 first, then x 100 y 200 twice, then x 100 y
        // 200 z 300 last.
        s.spatialBlocks.push_back(empty);
        SpatialBlockSpec two;
        two.channelMask = 0xF;
        two.blocks = {RandomBlock(1), RandomBlock(2), RandomBlock(4), RandomBlock(5)};
        s.spatialBlocks.push_back(two);
        empty.y = 200;
        s.spatialBlocks.push_back(empty);
        s.spatialBlocks.push_back(empty);
        SpatialBlockSpec second;
        // Mask 0xA selects channels 1 and 3, so its two blocks belong to those channels in that
        // order.
        second.channelMask = 0xA;
        second.blocks = {RandomBlock(3), RandomBlock(6)};
        s.spatialBlocks.push_back(second);
        empty.z = 300;
        s.spatialBlocks.push_back(empty);
        all.push_back({"EmptySpatialBlocks", s});
    }
    { // Eight channels, signed and unsigned, with masks of every shape.
        FrameSpec s;
        // Channels 1, 4 and 7 are signed, and only channel 4 gets exponent 0.5.
        for (uint32_t c = 0; c < 8; ++c)
            s.channels.push_back(TypicalChannel(c % 3 == 1, 0.5f + float(c), c == 4 ? 0.5f : 1.0f));
        const uint32_t masks[] = {0xFF, 0x81, 0x5A, 0x01, 0x80, 0x00, 0x7E, 0xA5};
        uint32_t seed = 100;
        for (uint32_t mask : masks) {
            SpatialBlockSpec sb;
            // Masks are at most 0xFF, so x = mask and y = 511 - mask both stay below 512.
            sb.x = mask;
            sb.y = 511 - mask;
            // z takes seed before this block's increments: 100 for mask 0xFF, whose blocks use
            // seeds 101..108, then 108 for mask 0x81.
            sb.z = seed % 512;
            sb.channelMask = mask;
            for (uint32_t c = 0; c < 8; ++c)
                if (mask & (1u << c))
                    sb.blocks.push_back(RandomBlock(++seed, 20));
            s.spatialBlocks.push_back(std::move(sb));
        }
        all.push_back({"EightChannels", s});
    }
    // 61 spatial blocks over three channels with a shuffled coefficient order, and 40 over two
    // channels in natural order.
    all.push_back({"RandomShuffled", RandomFrame(2024, 61, 3, true)});
    all.push_back({"RandomIdentity", RandomFrame(77, 40, 2, false)});
    return all;
}

FrameSpec FixtureByName(const std::string& name)
{
    // Rebuilds the whole catalogue on each lookup. The range-for keeps the temporary vector alive
    // through the loop, so the matching spec can be moved out.
    for (NamedFixture& f : FixtureCatalog())
        if (f.name == name)
            return std::move(f.spec);
    throw std::invalid_argument("no fixture " + name);
}

FrameData Garble(FrameData frame, uint32_t seed, bool garbleTrees)
{
    std::mt19937 rng(seed);
    // The data words are garbled before the trees, so for one seed the data flips are the same
    // whether or not garbleTrees is set.
    for (uint32_t& word : frame.dataWords)
        word ^= rng() & rng(); // about a quarter of the bits flip
    if (garbleTrees)
        for (uint32_t& word : frame.huffmanTreeBitstream)
            if (rng() % 4 == 0)
                word = rng();
    return frame;
}

} // namespace Velmar::QM::Decompression::KernelTests
