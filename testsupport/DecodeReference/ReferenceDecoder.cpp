/*
 * Decodes a range of spatial blocks on the CPU and, on request, rebuilds their voxels. DecodeRange
 * reads each spatial block's eight header symbols through DecodeSymbol and an MsbBitReader
 * positioned at the block's bit offset. It then walks the block's channel blocks, reading a scale
 * code, a dense count and run-coded coefficients. With voxels requested, ReconstructBlock reorders
 * and dequantises the coefficients, runs InverseDct8 along each of the three axes, maps the result
 * to channel values and returns the block maximum through EncodeMaximumCode. FloatToHalf and
 * HalfToFloat convert between 32-bit and 16-bit floats, rounding to nearest even.
 */
#include "ReferenceDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Velmar::QM::Decompression::KernelTests {

uint32_t MsbBitReader::ReadBit()
{
    // Bit 0 of the stream is the top bit of word 0; for example, m_Bit 33 reads word 1 with shift
    // 30. A read past the end still advances the position, so Position can run beyond the data.
    const uint64_t word = m_Bit / 32;
    const uint32_t shift = 31 - uint32_t(m_Bit % 32);
    ++m_Bit;
    return word < m_Words.size() ? (m_Words[word] >> shift) & 1 : 0;
}

uint32_t DecodeSymbol(const std::vector<uint32_t>& treeWords, uint32_t tree, MsbBitReader& reader)
{
    uint32_t node = 0;
    // Each tree holds TREE_WORDS words. A word with its low bit set is a leaf carrying the symbol
    // in the upper bits; any other word gives a child base, and the next bit chooses base or base
    // + 1. The step limit ends walks through trees that loop.
    for (uint32_t step = 0; step < TREE_WORDS; ++step) {
        const size_t index = size_t(tree) * TREE_WORDS + node;
        // An index outside the tree words reads as 0, an inner node whose children are nodes 0 and
        // 1.
        const uint32_t word = index < treeWords.size() ? treeWords[index] : 0;
        if (word & 1)
            return word >> 1;
        node = (word >> 1) + reader.ReadBit();
        if (node >= TREE_WORDS)
            return INVALID_SYMBOL;
    }
    return INVALID_SYMBOL;
}

double DecodeScaleCode(uint32_t code)
{
    // The multiplier here is the reciprocal of the one in EncodeMaximumCode, so the two functions
    // invert each other up to the ceil there.
    return std::exp2(double(code) * 0.000492678897 - 13.2877121) - 0.0001;
}

uint32_t EncodeMaximumCode(double m)
{
    // The ceil makes the decoded code never smaller than m. The clamp keeps the code within
    // 0..65534, so m = 0 ends at code 0.
    const double code = std::ceil((std::log2(m + 0.0001) + 13.2877121) * 2029.71948);
    return uint32_t(std::clamp(code, 0.0, 65534.0));
}

std::array<double, 8> InverseDct8(const std::array<double, 8>& in)
{
    std::array<double, 8> out{};
    const double pi = 3.14159265358979323846;
    for (int n = 0; n < 8; ++n) {
        // Orthonormal weights: the DC term gets 1/sqrt(8) and every other term sqrt(2/8) = 0.5.
        double sum = in[0] / std::sqrt(8.0);
        for (int k = 1; k < 8; ++k)
            sum += 0.5 * in[k] * std::cos((2 * n + 1) * k * pi / 16.0);
        out[n] = sum;
    }
    return out;
}

uint32_t ReconstructBlock(const std::array<int32_t, BLOCK_ELEMENTS>& coded, uint32_t scaleCode, const ChannelVector& p,
                          const std::vector<uint32_t>& order, std::array<float, BLOCK_ELEMENTS>& voxels)
{
    // Natural index n = u + 8v + 64w (u fastest); coefficient at natural n sits at coding position inverse[n].
    std::array<int32_t, BLOCK_ELEMENTS> natural{};
    // order[i] is the natural index of coding position i. It must be a permutation of 0..511, or
    // natural entries are overwritten or left at zero.
    for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
        natural[order[i]] = coded[i];

    // The floor keeps the scale positive for the lowest codes.
    const double scale = std::max(DecodeScaleCode(scaleCode), 0.000001);
    std::array<double, BLOCK_ELEMENTS> grid{};
    for (uint32_t n = 0; n < BLOCK_ELEMENTS; ++n) {
        const int32_t q = natural[n];
        if (q == 0)
            continue;
        const double u = n % 8, v = (n / 8) % 8, w = n / 64;
        const double radius = std::sqrt(u * u + v * v + w * w);
        // The quantiser step grows with the frequency radius; for example, the DC term (radius 0)
        // gets p[2]^p[3].
        const double step = std::pow(double(p[1]) * 0.0721687824 * radius + p[2], double(p[3]));
        // Maps |q| in 0..127 logarithmically through p[4]; |q| = 127 gives exactly 1, so the
        // largest code reaches scale * step.
        const double magnitude = std::log(1.0 - double(p[4]) * std::abs(q) / 127.0) / std::log(1.0 - double(p[4]));
        grid[n] = scale * step * magnitude * (q > 0 ? 1.0 : -1.0);
    }
    // Separable: one axis at a time.
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t stride = axis == 0 ? 1 : (axis == 1 ? 8 : 64);
        for (uint32_t base = 0; base < BLOCK_ELEMENTS; ++base) {
            // Picks the start of each 8-long line along this axis, the bases whose coordinate on
            // the axis is 0; each axis has 64 of them.
            if ((base / stride) % 8 != 0)
                continue;
            std::array<double, 8> line{};
            for (uint32_t k = 0; k < 8; ++k)
                line[k] = grid[base + k * stride];
            line = InverseDct8(line);
            for (uint32_t k = 0; k < 8; ++k)
                grid[base + k * stride] = line[k];
        }
    }

    const float sign = p[Voxtrel::CHANNEL_VECTOR_IS_SIGNED];
    // signbit makes a channel with -0.0 in this slot count as signed too.
    const bool isSigned = sign != 0.0f || std::signbit(sign);
    const double largest = p[Voxtrel::CHANNEL_VECTOR_LARGEST_VALUE];
    double maxT = -1.0, maxMagnitude = 0.0;
    for (uint32_t n = 0; n < BLOCK_ELEMENTS; ++n) {
        double t;
        if (!isSigned) {
            // Unsigned channels clamp negatives to 0 and apply the 1/p[5] power curve before
            // scaling to the largest value.
            t = std::clamp(std::pow(std::max(grid[n], 0.0), 1.0 / double(p[5])), 0.0, 1.0);
            voxels[n] = float(t * largest);
        } else {
            t = std::clamp(grid[n], -1.0, 1.0);
            voxels[n] = float((t + 1.0) * largest - largest);
        }
        // maxT starts at -1, the smallest value t can take in either branch.
        maxT = std::max(maxT, t);
        maxMagnitude = std::max(maxMagnitude, std::abs(t));
    }
    // Only where the formula takes the logarithm of a non-positive number (largest value + 0.0001 <= 0)
    // is the block measured by its largest magnitude.
    return EncodeMaximumCode(maxT + 0.0001 > 0.0 ? maxT : maxMagnitude);
}

ReferenceRange DecodeRange(const FrameData& frame, uint32_t first, uint32_t count, bool withVoxels)
{
    ReferenceRange range;
    const std::vector<uint32_t>& trees = frame.huffmanTreeBitstream;
    for (uint32_t i = first; i < first + count; ++i) {
        const uint64_t blockStart = frame.blockBitOffsets[i];
        MsbBitReader reader(frame.dataWords, blockStart);
        uint32_t s[8];
        // Trees 7 and 6 are read in swapped order: s[6] comes from tree 7 and is the channel mask,
        // and s[7] comes from tree 6 and is the channel-block count.
        static constexpr uint32_t headerTrees[8] = {0, 1, 2, 3, 4, 5, 7, 6};
        for (int k = 0; k < 8; ++k)
            s[k] = DecodeSymbol(trees, headerTrees[k], reader);
        ReferenceSpatialBlock sb;
        // The first channel-block index is 24 bits, built from three byte-wide symbols with the
        // low byte first.
        sb.firstChannelBlockIndex = s[3] | s[4] << 8 | s[5] << 16;
        sb.channelMask = s[6];
        sb.channelBlockCount = s[7];
        sb.infoWords = MakeSpatialBlockInfoWords(s[0], s[1], s[2], sb.firstChannelBlockIndex, sb.channelMask);
        range.spatialBlocks.push_back(sb);

        uint32_t mask = sb.channelMask;
        for (uint32_t j = 0; j < sb.channelBlockCount; ++j) {
            ReferenceChannelBlock cb;
            cb.frameIndex = sb.firstChannelBlockIndex + j;
            cb.indexInSpatialBlock = j;
            // Channel blocks take the mask's set bits in rising order, and each one clears its
            // bit. Blocks beyond the mask's bits get 8, which `& 7` later turns into channel 0.
            cb.channel = mask ? uint32_t(std::countr_zero(mask)) : 8;
            mask &= mask - 1;
            const uint64_t offset = frame.channelBitOffset[cb.frameIndex];
            // Channel offsets are relative to the spatial block. The last channel block ends at
            // the spatial block's own bit count.
            const uint64_t endOffset = j + 1 == sb.channelBlockCount ? frame.blockBitCountBitstream[i]
                                                                    : frame.channelBitOffset[cb.frameIndex + 1];
            cb.startBit = blockStart + offset;
            cb.bitCount = uint32_t(endOffset - offset);
            const uint64_t end = cb.startBit + cb.bitCount;

            MsbBitReader bits(frame.dataWords, cb.startBit);
            const uint32_t scaleLow = DecodeSymbol(trees, 8, bits);
            cb.scaleCode = DecodeSymbol(trees, 9, bits) << 8 | scaleLow;
            const uint32_t lastLow = DecodeSymbol(trees, 10, bits);
            cb.lastDense = DecodeSymbol(trees, 11, bits) << 8 | lastLow;
            int64_t position = -1;
            // Positions 0..lastDense each carry a value. Beyond that, a tree-12 gap precedes each
            // value. A gap symbol above 255 takes a second tree-12 symbol worth 128 each; run 300
            // followed by 2 gives 44 + 256 = 300, so the position moves by 301.
            for (uint32_t n = 0; n < BLOCK_ELEMENTS; ++n) {
                if (n <= cb.lastDense) {
                    position = n;
                } else {
                    const uint32_t run = DecodeSymbol(trees, 12, bits);
                    const uint32_t gap = run > 255 ? (run - 256) + DecodeSymbol(trees, 12, bits) * 128 : run;
                    position += 1 + int64_t(gap);
                }
                const uint32_t symbol = DecodeSymbol(trees, 13, bits);
                if (position > 511)
                    break;
                // Zigzag sign: symbols 0, 1, 2, 3 become 0, -1, 1, -2.
                cb.coded[position] = (symbol & 1) ? -int32_t((symbol + 1) / 2) : int32_t(symbol / 2);
                // Stops once the reader reaches the channel block's last bit, so trailing
                // positions stay zero.
                if (bits.Position() >= end)
                    break;
            }
            if (withVoxels)
                cb.maxCode = ReconstructBlock(cb.coded, cb.scaleCode,
                                              MakeChannelVector(frame.header.channels[cb.channel & 7]),
                                              frame.coefficientReorderBitstream, cb.voxels);
            range.channelBlocks.push_back(cb);
        }
    }
    return range;
}

uint16_t FloatToHalf(float value)
{
    uint32_t f;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000;
    const int32_t exponent = int32_t((f >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = f & 0x7FFFFF;
    // An exponent of all ones keeps infinity, or yields a NaN with the 0x200 mantissa bit set.
    if (((f >> 23) & 0xFF) == 0xFF)
        return uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    if (exponent >= 31)
        return uint16_t(sign | 0x7C00);
    // Results too small for a normal half become subnormals. The implicit bit is restored and
    // shifted by 14 - exponent; for 2^-15 the exponent is 0, giving 0x800000 >> 14 = 0x200. Below
    // -10 even that underflows to signed zero.
    if (exponent <= 0) {
        if (exponent < -10)
            return uint16_t(sign);
        mantissa |= 0x800000;
        const uint32_t shift = uint32_t(14 - exponent);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t midpoint = 1u << (shift - 1);
        if (rest > midpoint || (rest == midpoint && (half & 1)))
            ++half;
        return uint16_t(sign | half);
    }
    // Normal case: the rebiased exponent and the top 10 mantissa bits. The 13 dropped bits round
    // to nearest, with ties to even.
    uint32_t half = uint32_t(exponent) << 10 | mantissa >> 13;
    const uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half; // a carry into the exponent is the correct rounding
    return uint16_t(sign | half);
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    float out;
    // Zero and subnormals are mantissa * 2^-24.
    if (exponent == 0) {
        out = std::ldexp(float(mantissa), -24);
        return sign ? -out : out;
    }
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7F800000 | mantissa << 13;
    else
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    std::memcpy(&out, &bits, 4);
    return out;
}

} // namespace Velmar::QM::Decompression::KernelTests
