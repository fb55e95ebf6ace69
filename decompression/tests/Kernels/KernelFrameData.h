// The frame record that the kernel fixtures produce and the reference decoder reads.
// Mirrors the field names of the sequence format's FrameData so that the two can be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Velmar::QM::Decompression::KernelTests {

inline constexpr uint32_t BLOCK_ELEMENTS = 512;
inline constexpr uint32_t TREE_COUNT = 14;
inline constexpr uint32_t TREE_WORDS = 1024;
inline constexpr uint32_t DCT_PARAMETERS_COUNT = 9;

struct ChannelHeaderInfo {
    std::string name;
    std::array<float, 16> gridTransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 8> parameters{};
    std::array<uint16_t, 3> blockGridSize{1, 1, 1};
    bool isSigned = false;
};

struct FrameHeaderInfo {
    uint64_t originalSize = 0;
    uint32_t frameType = 0;
    uint32_t spatialBlockCount = 0;
    uint32_t channelBlockCount = 0;
    std::vector<ChannelHeaderInfo> channels;
    std::vector<std::pair<std::string, std::string>> metadata;
};

struct FrameData {
    FrameHeaderInfo header;
    std::vector<uint32_t> huffmanTreeBitstream;
    std::vector<uint32_t> blockBitCountBitstream;
    std::vector<uint32_t> blockBitOffsets;
    std::vector<uint32_t> channelBitOffset;
    std::vector<uint32_t> coefficientReorderBitstream;
    std::vector<uint32_t> dataWords;
};

// The nine floats per channel that the inverse transform reads, channel after channel.
std::vector<float> FlattenChannelParameters(const FrameHeaderInfo& header);

// inverse[order[i]] = i
std::array<uint32_t, BLOCK_ELEMENTS> InvertCoefficientOrder(const std::vector<uint32_t>& order);

} // namespace Velmar::QM::Decompression::KernelTests
