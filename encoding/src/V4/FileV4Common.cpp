/*
 * Lays out the file, sequence, frame and channel header records byte by byte and checks their
 * fields. Each Store writes fields at fixed offsets and the matching Load reads the same offsets
 * back, so both must change together at the same place and width. The checks bound counts and
 * widths so later size sums and packed reads stay in range. Helpers validate coefficient orders,
 * block bit offsets and metadata limits.
 */
#include "V4/FileV4Common.h"

#include "Packed/PackedEncoding.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Velmar::QM::Voxtrel {

namespace {

// Little-endian field access; the offsets of every record are written out at the call sites.
template <typename T>
void Put(uint8_t* bytes, size_t offset, T value)
{
    // memcpy works at any offset regardless of alignment, as at offsets 50 or 106; the width
    // follows the argument's type, which must match the Get in Load.
    std::memcpy(bytes + offset, &value, sizeof(T));
}

template <typename T>
T Get(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

template <typename T, size_t N>
void PutArray(uint8_t* bytes, size_t offset, const std::array<T, N>& values)
{
    std::memcpy(bytes + offset, values.data(), sizeof(T) * N);
}

template <typename T, size_t N>
std::array<T, N> GetArray(const uint8_t* bytes, size_t offset)
{
    std::array<T, N> values;
    std::memcpy(values.data(), bytes + offset, sizeof(T) * N);
    return values;
}

// Sixteen bytes: numerator, denominator, signed start index, increment.
void PutMapping(uint8_t* bytes, size_t offset, const FrameMapping& mapping)
{
    Put(bytes, offset, mapping.framerateNumerator);
    Put(bytes, offset + 4, mapping.framerateDenominator);
    Put(bytes, offset + 8, mapping.sequenceStartIndex);
    Put(bytes, offset + 12, mapping.sequenceIndexIncrement);
}

FrameMapping GetMapping(const uint8_t* bytes, size_t offset)
{
    return {Get<uint32_t>(bytes, offset), Get<uint32_t>(bytes, offset + 4), Get<int32_t>(bytes, offset + 8),
            Get<uint32_t>(bytes, offset + 12)};
}

} // namespace

DecoderStatus FileHeader::Validate() const
{
    // The checks run in order and report the first one that fails.
    if (magic != VEL_FILE_MAGIC)
        return DecoderStatus::InvalidMagic;
    if (version < VEL_FILE_VERSION_OLDEST_READ || version > VEL_FILE_VERSION_NEWEST_READ)
        return DecoderStatus::UnsupportedVersion;
    if (sequenceUUID[0] == 0 && sequenceUUID[1] == 0)
        return DecoderStatus::InvalidSequenceUUID;
    // A file no longer than its header holds nothing after it.
    if (fileSize <= VEL_FILE_HEADER_SIZE)
        return DecoderStatus::InvalidFileSize;
    return DecoderStatus::Ok;
}

void FileHeader::Store(uint8_t* bytes) const
{
    // Magic at 0, four 16-bit version parts at 8 to 15, the two UUID halves at 16, file size at
    // 32.
    Put(bytes, 0, magic);
    Put(bytes, 8, version.major);
    Put(bytes, 10, version.minor);
    Put(bytes, 12, version.patch);
    Put(bytes, 14, version.build);
    PutArray(bytes, 16, sequenceUUID);
    Put(bytes, 32, fileSize);
}

FileHeader FileHeader::Load(const uint8_t* bytes)
{
    FileHeader header;
    header.magic = Get<uint64_t>(bytes, 0);
    header.version = {Get<uint16_t>(bytes, 8), Get<uint16_t>(bytes, 10), Get<uint16_t>(bytes, 12), Get<uint16_t>(bytes, 14)};
    header.sequenceUUID = GetArray<uint64_t, 2>(bytes, 16);
    header.fileSize = Get<uint64_t>(bytes, 32);
    return header;
}

bool SequenceHeader::IsValid() const
{
    if (hasDeltaFrames > 1 || frameMapping.sequenceIndexIncrement == 0)
        return false;
    if (channelNameCount > MAX_CHANNEL_COUNT)
        return false;
    // With delta frames, only half the frames count, rounded up: 5 give 3. The sum is 64-bit, so
    // frameCount 0xFFFFFFFF does not wrap to 0.
    const uint32_t keyFrames = hasDeltaFrames != 0 ? static_cast<uint32_t>((uint64_t{frameCount} + 1) / 2) : frameCount;
    // A sequence without frames has no last frame number to overflow (the encoder writes such files).
    if (keyFrames == 0)
        return true;
    // start + increment x (n - 1) <= INT32_MAX, compared without letting the 64-bit product wrap
    // into a negative sum.
    const uint64_t span = uint64_t{frameMapping.sequenceIndexIncrement} * (keyFrames - 1);
    // Start INT32_MAX - 10 with increment 5 allows 3 key frames (span 10) but not 4 (span 15); a
    // negative start only widens room.
    const int64_t room = int64_t{std::numeric_limits<int32_t>::max()} - frameMapping.sequenceStartIndex;
    return span <= static_cast<uint64_t>(room);
}

void SequenceHeader::Store(uint8_t* bytes) const
{
    // Zeroing first leaves every byte the fields do not cover, from 53 on, at 0.
    std::memset(bytes, 0, VEL_SEQUENCE_HEADER_SIZE);
    Put(bytes, 0, originalSize);
    Put(bytes, 8, hasDeltaFrames);
    Put(bytes, 12, frameCount);
    PutMapping(bytes, 16, frameMapping);
    Put(bytes, 32, maxDataWordCount);
    Put(bytes, 36, maxSpatialBlockCount);
    Put(bytes, 40, maxChannelBlockCount);
    PutArray(bytes, 44, maxBlockGridSize);
    Put(bytes, 50, metadataCount);
    Put(bytes, 52, channelNameCount);
}

SequenceHeader SequenceHeader::Load(const uint8_t* bytes)
{
    SequenceHeader header;
    header.originalSize = Get<uint64_t>(bytes, 0);
    header.hasDeltaFrames = Get<uint32_t>(bytes, 8);
    header.frameCount = Get<uint32_t>(bytes, 12);
    header.frameMapping = GetMapping(bytes, 16);
    header.maxDataWordCount = Get<uint32_t>(bytes, 32);
    header.maxSpatialBlockCount = Get<uint32_t>(bytes, 36);
    header.maxChannelBlockCount = Get<uint32_t>(bytes, 40);
    header.maxBlockGridSize = GetArray<uint16_t, 3>(bytes, 44);
    header.metadataCount = Get<uint16_t>(bytes, 50);
    header.channelNameCount = Get<uint8_t>(bytes, 52);
    return header;
}

bool FrameHeader::IsValid() const
{
    if (frameType > 1)
        return false;
    if (frameSize <= VEL_FRAME_HEADER_SIZE)
        return false;
    if (channelCount > MAX_CHANNEL_COUNT)
        return false;
    // Channel blocks must number between spatialBlockCount and spatialBlockCount x channelCount:
    // 10 spatial blocks and 3 channels allow 10 to 30.
    if (channelBlockCount < spatialBlockCount)
        return false;
    // In 64 bits: a wrapped 32-bit product would let a huge channel-block count through.
    return uint64_t{channelBlockCount} <= uint64_t{spatialBlockCount} * channelCount;
}

bool FrameHeader::IsReadable() const
{
    // PackedReader refuses wider elements.
    const bool widthsFit = huffmanTreeBitsPerElement <= MAX_PACKED_BITS_PER_ELEMENT &&
                           blockBitCountBitsPerElement <= MAX_PACKED_BITS_PER_ELEMENT &&
                           channelBitOffsetBitsPerElement <= MAX_PACKED_BITS_PER_ELEMENT;
    // A zero-width list reads no bytes, so its count must be bounded here, as ReadPackedStream
    // expects of callers.
    const bool zeroWidthListsShort =
        (blockBitCountBitsPerElement != 0 || spatialBlockCount <= VEL_MAX_ZERO_WIDTH_ELEMENT_COUNT) &&
        (channelBitOffsetBitsPerElement != 0 || channelBlockCount <= VEL_MAX_ZERO_WIDTH_ELEMENT_COUNT);
    const bool treeSizeValid = huffmanTreeElementCount == 0 || huffmanTreeElementCount == VEL_HUFFMAN_TREE_ELEMENT_COUNT;
    // Stricter than IsValid: only key frames are readable.
    return IsValid() && frameType == static_cast<uint32_t>(FrameType::Key) && widthsFit && zeroWidthListsShort &&
           treeSizeValid && channelBlockCount <= VEL_MAX_CHANNEL_BLOCK_COUNT;
}

uint64_t FrameHeader::SizeWithoutHuffmanTrees(uint64_t metadataBytes) const
{
    // Every term is 64-bit, so large 32-bit counts cannot wrap the sum. Packed lists round up to
    // bytes: 10 blocks at width 9 are 90 bits, so 12 bytes.
    return VEL_FRAME_HEADER_SIZE + uint64_t{VEL_CHANNEL_HEADER_SIZE} * channelCount + metadataBytes +
           BitsToBytes(uint64_t{spatialBlockCount} * blockBitCountBitsPerElement) +
           BitsToBytes(uint64_t{channelBlockCount} * channelBitOffsetBitsPerElement) + VEL_REORDER_STREAM_SIZE +
           uint64_t{dataWordCount} * 4;
}

void FrameHeader::Store(uint8_t* bytes) const
{
    // Fields fill bytes 0 to 39 with no gap. As Load reads them, the counts are 32-bit, the tree
    // and metadata counts 16-bit, and the last four fields one byte each.
    Put(bytes, 0, frameSize);
    Put(bytes, 8, originalSize);
    Put(bytes, 16, frameType);
    Put(bytes, 20, spatialBlockCount);
    Put(bytes, 24, channelBlockCount);
    Put(bytes, 28, dataWordCount);
    Put(bytes, 32, huffmanTreeElementCount);
    Put(bytes, 34, metadataCount);
    Put(bytes, 36, channelCount);
    Put(bytes, 37, huffmanTreeBitsPerElement);
    Put(bytes, 38, blockBitCountBitsPerElement);
    Put(bytes, 39, channelBitOffsetBitsPerElement);
}

FrameHeader FrameHeader::Load(const uint8_t* bytes)
{
    FrameHeader header;
    header.frameSize = Get<uint64_t>(bytes, 0);
    header.originalSize = Get<uint64_t>(bytes, 8);
    header.frameType = Get<uint32_t>(bytes, 16);
    header.spatialBlockCount = Get<uint32_t>(bytes, 20);
    header.channelBlockCount = Get<uint32_t>(bytes, 24);
    header.dataWordCount = Get<uint32_t>(bytes, 28);
    header.huffmanTreeElementCount = Get<uint16_t>(bytes, 32);
    header.metadataCount = Get<uint16_t>(bytes, 34);
    header.channelCount = Get<uint8_t>(bytes, 36);
    header.huffmanTreeBitsPerElement = Get<uint8_t>(bytes, 37);
    header.blockBitCountBitsPerElement = Get<uint8_t>(bytes, 38);
    header.channelBitOffsetBitsPerElement = Get<uint8_t>(bytes, 39);
    return header;
}

bool ChannelHeader::IsValid() const
{
    return IsStorableChannelGrid(gridTransform, blockGridSize) && isSigned <= 1 && nameIndex < MAX_CHANNEL_COUNT;
}

void ChannelHeader::Store(uint8_t* bytes) const
{
    // Zeroed first so unused bytes read 0. The layout is gridTransform 0 to 63, isSigned 64,
    // parameters 68 to 99, grid size 100 to 105, nameIndex 106.
    std::memset(bytes, 0, VEL_CHANNEL_HEADER_SIZE);
    PutArray(bytes, 0, gridTransform);
    Put(bytes, 64, isSigned);
    PutArray(bytes, 68, parameters);
    PutArray(bytes, 100, blockGridSize);
    Put(bytes, 106, nameIndex);
}

ChannelHeader ChannelHeader::Load(const uint8_t* bytes)
{
    ChannelHeader header;
    header.gridTransform = GetArray<float, 16>(bytes, 0);
    header.isSigned = Get<uint32_t>(bytes, 64);
    header.parameters = GetArray<float, 8>(bytes, 68);
    header.blockGridSize = GetArray<uint16_t, 3>(bytes, 100);
    header.nameIndex = Get<uint8_t>(bytes, 106);
    return header;
}

SequenceHeaderInfo DescribeSequence(const FileHeader& file, const SequenceHeader& sequence)
{
    // Merges the file and sequence headers into one record; the metadata and channel-name counts
    // are left out.
    SequenceHeaderInfo info;
    info.sequenceUUID = file.sequenceUUID;
    info.fileSize = file.fileSize;
    info.originalSize = sequence.originalSize;
    info.frameCount = sequence.frameCount;
    info.frameMapping = sequence.frameMapping;
    info.maxDataWordCount = sequence.maxDataWordCount;
    info.maxSpatialBlockCount = sequence.maxSpatialBlockCount;
    info.maxChannelBlockCount = sequence.maxChannelBlockCount;
    info.maxBlockGridSize = sequence.maxBlockGridSize;
    info.hasDeltaFrames = sequence.hasDeltaFrames != 0;
    return info;
}

bool IsCoefficientOrder(const std::vector<uint32_t>& order)
{
    std::array<bool, VEL_BLOCK_ELEMENTS_COUNT> seen{};
    // Exactly VEL_BLOCK_ELEMENTS_COUNT in-range entries with no repeat means every position
    // appears once, so the order is a permutation.
    if (order.size() != VEL_BLOCK_ELEMENTS_COUNT)
        return false;
    for (uint32_t position : order) {
        if (position >= VEL_BLOCK_ELEMENTS_COUNT || seen[position])
            return false;
        seen[position] = true;
    }
    return true;
}

bool ComputeBlockBitOffsets(const std::vector<uint32_t>& blockBitCounts, uint32_t dataWordCount,
                            std::vector<uint32_t>* offsets)
{
    // Each block's offset is the running sum before its own count: counts {5, 7, 3} give {0, 5,
    // 12} and 15 bits in all, which must fit dataWordCount x 32. A null offsets pointer only
    // validates.
    if (offsets != nullptr) {
        offsets->clear();
        offsets->reserve(blockBitCounts.size());
    }
    uint64_t bitOffset = 0;
    for (uint32_t bits : blockBitCounts) {
        if (offsets != nullptr)
            offsets->push_back(static_cast<uint32_t>(bitOffset));
        bitOffset += bits;
        // The running sum is kept in 64 bits and refused once it leaves the 32-bit offset range;
        // offsets then stops at the block that overflowed.
        if (bitOffset > std::numeric_limits<uint32_t>::max())
            return false;
    }
    return bitOffset <= uint64_t{dataWordCount} * 32;
}

uint64_t MetadataSize(const MetadataList& metadata)
{
    uint64_t size = 0;
    // Each key and value adds its StringSize; an empty list gives 0.
    for (const auto& [key, value] : metadata)
        size += StringSize(key) + StringSize(value);
    return size;
}

bool MetadataFits(const MetadataList& metadata)
{
    // An empty list fits; one overlong key or value fails the whole list.
    if (metadata.size() > VEL_MAX_METADATA_COUNT)
        return false;
    for (const auto& [key, value] : metadata) {
        if (key.size() > VEL_MAX_STRING_LENGTH || value.size() > VEL_MAX_STRING_LENGTH)
            return false;
    }
    return true;
}

} // namespace Velmar::QM::Voxtrel
