// In-memory records of a compressed sequence, shared by the encoder, the decoder and both pipelines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Velmar::QM::Voxtrel {

constexpr uint32_t MAX_CHANNEL_COUNT = 8;
constexpr uint32_t VEL_BLOCK_ELEMENTS_COUNT = 512;
constexpr uint32_t VEL_REORDER_BITS_PER_ELEMENT = 9;
constexpr uint32_t DCT_PARAMETERS_COUNT = 9;
constexpr uint32_t VEL_HUFFMAN_TREE_COUNT = 14;
constexpr uint32_t VEL_HUFFMAN_TREE_WORD_COUNT = 1024;
constexpr uint32_t VEL_HUFFMAN_TREE_ELEMENT_COUNT = VEL_HUFFMAN_TREE_COUNT * VEL_HUFFMAN_TREE_WORD_COUNT;
// A spatial block names its first channel block with a 24-bit index, so no frame can hold more.
constexpr uint32_t VEL_MAX_CHANNEL_BLOCK_COUNT = 1u << 24;
// A packed list of width 0 costs no bytes however long it is, so its length is bounded apart. Two
// distinct spatial blocks differ in a coordinate, which costs every block header at least one bit;
// only a frame of one spatial block (with at most one channel block per channel) stores zeros alone.
constexpr uint32_t VEL_MAX_ZERO_WIDTH_ELEMENT_COUNT = MAX_CHANNEL_COUNT;
// Strings (names, metadata keys and values) and metadata lists are stored with 16-bit lengths and counts.
constexpr uint32_t VEL_MAX_STRING_LENGTH = 0xFFFF;
constexpr uint32_t VEL_MAX_METADATA_COUNT = 0xFFFF;

enum class FrameType : uint32_t {
    Key = 0,
    Delta = 1,
    Count
};

struct FrameMapping {
    uint32_t framerateNumerator = 0;
    uint32_t framerateDenominator = 0;
    int32_t sequenceStartIndex = 0;
    uint32_t sequenceIndexIncrement = 0;

    bool operator==(const FrameMapping&) const = default;
};

// Ordered key/value pairs; keys may repeat.
using MetadataList = std::vector<std::pair<std::string, std::string>>;

struct ChannelHeaderInfo {
    std::string name;
    std::array<float, 16> gridTransform{};
    std::array<float, 8> parameters{};
    std::array<uint16_t, 3> blockGridSize{};
    bool isSigned = false;

    bool operator==(const ChannelHeaderInfo&) const = default;
};

// Whether a channel's grid can be stored: a grid transform with an element beyond float epsilon either
// way, and a block grid that is not empty along any axis.
inline bool IsStorableChannelGrid(const std::array<float, 16>& gridTransform, const std::array<uint16_t, 3>& blockGridSize)
{
    constexpr float epsilon = std::numeric_limits<float>::epsilon();
    const bool hasElement = std::any_of(gridTransform.begin(), gridTransform.end(),
                                        [](float element) { return element > epsilon || element < -epsilon; });
    return hasElement && std::find(blockGridSize.begin(), blockGridSize.end(), uint16_t(0)) == blockGridSize.end();
}

struct FrameHeaderInfo {
    uint64_t originalSize = 0;
    FrameType frameType = FrameType::Key;
    uint32_t spatialBlockCount = 0;
    uint32_t channelBlockCount = 0;
    std::vector<ChannelHeaderInfo> channels;
    MetadataList metadata;

    bool operator==(const FrameHeaderInfo&) const = default;
};

struct FrameData {
    FrameHeaderInfo header;
    std::vector<uint32_t> huffmanTreeBitstream;
    std::vector<uint32_t> blockBitCountBitstream;
    // Not stored: the decoder fills it with the exclusive prefix sum of blockBitCountBitstream.
    std::vector<uint32_t> blockBitOffsets;
    std::vector<uint32_t> channelBitOffset;
    std::vector<uint32_t> coefficientReorderBitstream;
    std::vector<uint32_t> dataWords;

    bool operator==(const FrameData&) const = default;
};

struct SequenceHeaderInfo {
    std::array<uint64_t, 2> sequenceUUID{};
    uint64_t fileSize = 0;
    uint64_t originalSize = 0;
    uint32_t frameCount = 0;
    FrameMapping frameMapping;
    uint32_t maxDataWordCount = 0;
    uint32_t maxSpatialBlockCount = 0;
    uint32_t maxChannelBlockCount = 0;
    std::array<uint16_t, 3> maxBlockGridSize{};
    bool hasDeltaFrames = false;
    std::vector<std::string> channelNames;
    MetadataList metadata;

    bool operator==(const SequenceHeaderInfo&) const = default;
};

struct SequenceEncodeInfo {
    FrameMapping frameMapping;
    MetadataList metadata;
};

enum class DecoderStatus : uint32_t {
    Ok = 0,
    InvalidMagic = 1,
    UnsupportedVersion = 2,
    InvalidSequenceUUID = 3,
    InvalidFileSize = 4,
    InvalidSequenceHeader = 5,
    ReadError = 7,
    Count
};

// Result of reading one frame: a sequence file is outside input, so a broken frame is a status.
enum class FrameReadStatus : uint32_t {
    Ok = 0,
    // The stream could not deliver the frame's bytes.
    ReadError = 1,
    // The bytes arrived but break the format's rules.
    InvalidFrame = 2,
    Count
};

} // namespace Velmar::QM::Voxtrel
