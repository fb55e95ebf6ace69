// On-disk records of sequence file format version 4 and their validity rules.
#pragma once

#include "SequenceFormat.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Voxtrel {

static_assert(std::endian::native == std::endian::little, "the raw data words are copied as they lie in memory");

constexpr uint64_t VEL_FILE_MAGIC = 0x71B9A5DBB71B9AA1ull;
constexpr size_t VEL_FILE_HEADER_SIZE = 40;
constexpr size_t VEL_SEQUENCE_HEADER_SIZE = 56;
constexpr size_t VEL_RESERVED_BLOCK_A_SIZE = 36;
constexpr size_t VEL_RESERVED_BLOCK_B_SIZE = 260;
constexpr size_t VEL_FRAME_HEADER_SIZE = 40;
constexpr size_t VEL_CHANNEL_HEADER_SIZE = 108;
// File header, sequence header and both reserved blocks.
constexpr uint64_t VEL_FIXED_HEADER_PART_SIZE =
    VEL_FILE_HEADER_SIZE + VEL_SEQUENCE_HEADER_SIZE + VEL_RESERVED_BLOCK_A_SIZE + VEL_RESERVED_BLOCK_B_SIZE;
constexpr uint64_t VEL_REORDER_STREAM_SIZE = VEL_BLOCK_ELEMENTS_COUNT * VEL_REORDER_BITS_PER_ELEMENT / 8;

struct FileVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t patch = 0;
    uint16_t build = 0;

    auto operator<=>(const FileVersion&) const = default;
};

constexpr FileVersion VEL_FILE_VERSION_WRITTEN{4, 3, 0, 0};
constexpr FileVersion VEL_FILE_VERSION_OLDEST_READ{4, 1, 0, 0};
constexpr FileVersion VEL_FILE_VERSION_NEWEST_READ{4, 3, 0, 0};

struct FileHeader {
    uint64_t magic = VEL_FILE_MAGIC;
    FileVersion version = VEL_FILE_VERSION_WRITTEN;
    std::array<uint64_t, 2> sequenceUUID{};
    uint64_t fileSize = 0;

    // The first failing rule in the order magic, version, identifier, size.
    DecoderStatus Validate() const;
    void Store(uint8_t* bytes) const;
    static FileHeader Load(const uint8_t* bytes);
};

struct SequenceHeader {
    uint64_t originalSize = 0;
    uint32_t hasDeltaFrames = 0;
    uint32_t frameCount = 0;
    FrameMapping frameMapping;
    uint32_t maxDataWordCount = 0;
    uint32_t maxSpatialBlockCount = 0;
    uint32_t maxChannelBlockCount = 0;
    std::array<uint16_t, 3> maxBlockGridSize{};
    uint16_t metadataCount = 0;
    uint8_t channelNameCount = 0;

    bool IsValid() const;
    void Store(uint8_t* bytes) const;
    static SequenceHeader Load(const uint8_t* bytes);
};

struct FrameHeader {
    uint64_t frameSize = 0;
    uint64_t originalSize = 0;
    uint32_t frameType = 0;
    uint32_t spatialBlockCount = 0;
    uint32_t channelBlockCount = 0;
    uint32_t dataWordCount = 0;
    uint16_t huffmanTreeElementCount = 0;
    uint16_t metadataCount = 0;
    uint8_t channelCount = 0;
    uint8_t huffmanTreeBitsPerElement = 0;
    uint8_t blockBitCountBitsPerElement = 0;
    uint8_t channelBitOffsetBitsPerElement = 0;

    bool IsValid() const;
    // IsValid, and what the decoder needs besides to read the frame: a key frame, widths the packed
    // readers take, lists of width 0 short enough (they cost no bytes), no Huffman trees or all 14,
    // and a channel-block count that a spatial block's 24-bit index can name. The encoder refuses
    // to write a frame that fails it.
    bool IsReadable() const;
    // Bytes of the whole frame but its zero-run Huffman tree stream, the one part whose size
    // depends on the content.
    uint64_t SizeWithoutHuffmanTrees(uint64_t metadataBytes) const;
    void Store(uint8_t* bytes) const;
    static FrameHeader Load(const uint8_t* bytes);
};

struct ChannelHeader {
    std::array<float, 16> gridTransform{};
    uint32_t isSigned = 0;
    std::array<float, 8> parameters{};
    std::array<uint16_t, 3> blockGridSize{};
    uint8_t nameIndex = 0;

    bool IsValid() const;
    void Store(uint8_t* bytes) const;
    static ChannelHeader Load(const uint8_t* bytes);
};

// What the two headers tell a reader; the channel names and metadata are left to the caller.
SequenceHeaderInfo DescribeSequence(const FileHeader& file, const SequenceHeader& sequence);

// Whether order is a permutation of 0 to 511.
bool IsCoefficientOrder(const std::vector<uint32_t>& order);
// The exclusive prefix sum of the block bit counts into offsets (when given). False when the blocks
// reach beyond the data words or the u32 bit positions.
bool ComputeBlockBitOffsets(const std::vector<uint32_t>& blockBitCounts, uint32_t dataWordCount,
                            std::vector<uint32_t>* offsets);

// Bytes of one metadata pair or string on disk.
inline uint64_t StringSize(const std::string& text) { return 2 + uint64_t{text.size()}; }
uint64_t MetadataSize(const MetadataList& metadata);
// Whether every string fits its u16 length and the pair count its u16 field.
bool MetadataFits(const MetadataList& metadata);

} // namespace Velmar::QM::Voxtrel
