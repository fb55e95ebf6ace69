// Plain CPU decode of coded frames, written from the format description: tree walks bit by bit,
// a most-significant-bit-first reader and a direct three-dimensional inverse DCT in double precision.
#pragma once

#include "KernelFrameData.h"

#include <SpatialBlockInfoWords.h>

namespace Velmar::QM::Decompression::KernelTests {

using Voxtrel::MakeSpatialBlockInfoWords;
using Voxtrel::SpatialBlockInfoWords;

class MsbBitReader {
public:
    MsbBitReader(const std::vector<uint32_t>& words, uint64_t bit) : m_Words(words), m_Bit(bit) {}
    uint32_t ReadBit(); // 0 past the last word
    uint64_t Position() const { return m_Bit; }

private:
    const std::vector<uint32_t>& m_Words;
    uint64_t m_Bit;
};

inline constexpr uint32_t INVALID_SYMBOL = 0xFFFFFFFFu;

// Walks tree `tree` of the frame from its root; INVALID_SYMBOL after 1024 steps without a leaf.
uint32_t DecodeSymbol(const std::vector<uint32_t>& treeWords, uint32_t tree, MsbBitReader& reader);

struct ReferenceSpatialBlock {
    SpatialBlockInfoWords infoWords{}; // what the decoder writes to the spatial-block buffer
    uint32_t firstChannelBlockIndex = 0;
    uint32_t channelMask = 0;
    uint32_t channelBlockCount = 0;
};

struct ReferenceChannelBlock {
    uint32_t frameIndex = 0;           // index of the channel block in the frame
    uint32_t channel = 0;
    uint32_t indexInSpatialBlock = 0;
    uint64_t startBit = 0;             // in the frame's data
    uint32_t bitCount = 0;
    uint32_t scaleCode = 0;
    uint32_t lastDense = 0;
    std::array<int32_t, BLOCK_ELEMENTS> coded{}; // quantised values at coding positions
    std::array<float, BLOCK_ELEMENTS> voxels{};  // element a + 8b + 64c
    uint32_t maxCode = 0;
};

struct ReferenceRange {
    std::vector<ReferenceSpatialBlock> spatialBlocks;
    std::vector<ReferenceChannelBlock> channelBlocks; // covered channel blocks in frame order
};

// Decodes spatial blocks [first, first + count) of a well-formed frame, with `withVoxels` also
// dequantising and transforming every channel block.
ReferenceRange DecodeRange(const FrameData& frame, uint32_t first, uint32_t count, bool withVoxels = true);

// 2^(w * 0.000492678897 - 13.2877121) - 0.0001
double DecodeScaleCode(uint32_t code);
// clamp(ceil((log2(m + 0.0001) + 13.2877121) * 2029.71948), 0, 65534)
uint32_t EncodeMaximumCode(double m);

// Orthonormal 8-point DCT-III.
std::array<double, 8> InverseDct8(const std::array<double, 8>& in);

// Dequantises coded values (coding order) and transforms them into voxels; returns the block maximum code.
uint32_t ReconstructBlock(const std::array<int32_t, BLOCK_ELEMENTS>& coded, uint32_t scaleCode,
                          const ChannelVector& channel, const std::vector<uint32_t>& order,
                          std::array<float, BLOCK_ELEMENTS>& voxels);

uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

} // namespace Velmar::QM::Decompression::KernelTests
