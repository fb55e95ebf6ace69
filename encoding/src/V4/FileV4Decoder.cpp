/*
 * Reads a version 4 sequence file from a seekable stream. Initialize reads, once, the file and
 * sequence headers, the reserved blocks, the channel-name table, the sequence metadata and the
 * frame offset table, and caches them with the resulting status. Frames are then read either by
 * index, by seeking to the stored offset measured from where the stream stood at Initialize, or in
 * order from the current position. Each frame goes through ReadFrameHeaderPart, which checks the
 * counts against the sequence maxima and the stored frame size before any list is read. It then
 * goes through ReadFrameRecord, which reads the packed streams in file order and checks each one's
 * content. Every frame call needs Initialize to have ended with an Ok status.
 */
#include "V4/FileV4Decoder.h"

#include "Packed/PackedEncoding.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

namespace Velmar::QM::Voxtrel {

namespace {

// Also the value a stream position takes when the stream cannot report one, which is how tellg
// failure is recognised below.
constexpr uint64_t INVALID_POSITION = std::numeric_limits<uint64_t>::max();
// Lists read from the file grow by at most this many bytes ahead of the bytes that fill them.
constexpr uint64_t READ_CHUNK_BYTES = 16 * 1024;

// Most reads must leave the stream good; the frame header and the data words only must not fail it.
enum class Require { Good, NotFailed };

// Good rejects a read that only set the end-of-file flag, while NotFailed accepts it as long as
// the read did not fail. NotFailed is used for parts that may end exactly at the end of the
// stream.
bool ReadBytes(Legacy::IStream* stream, void* data, uint64_t size, Require require = Require::Good)
{
    stream->read(static_cast<char*>(data), size);
    return require == Require::Good ? stream->good() : !stream->fail();
}

template <typename T>
bool ReadValue(Legacy::IStream* stream, T& value)
{
    return ReadBytes(stream, &value, sizeof(T));
}

// Fills values with count elements, growing the list chunk by chunk as the bytes arrive.
template <typename Container>
bool ReadArray(Legacy::IStream* stream, uint64_t count, Container& values, Require require = Require::Good)
{
    using T = typename Container::value_type;
    // A hostile count can make the list at most one chunk larger than the bytes that actually
    // arrived. For example, 5000 u64 offsets are read as 2048, 2048 and 904 elements.
    constexpr uint64_t chunkElements = READ_CHUNK_BYTES / sizeof(T);
    values.clear();
    uint64_t remaining = count;
    while (remaining > 0) {
        const uint64_t chunk = std::min(remaining, chunkElements);
        const size_t oldSize = values.size();
        values.resize(oldSize + static_cast<size_t>(chunk));
        if (!ReadBytes(stream, values.data() + oldSize, chunk * sizeof(T), require)) {
            // A failed chunk is dropped, so the list holds only elements whose bytes were read.
            values.resize(oldSize);
            return false;
        }
        remaining -= chunk;
    }
    return true;
}

bool ReadString(Legacy::IStream* stream, std::string& text)
{
    uint16_t length = 0;
    // The u16 length prefix caps a string at 65535 bytes before anything is allocated.
    return ReadValue(stream, length) && ReadArray(stream, length, text);
}

bool ReadMetadata(Legacy::IStream* stream, uint32_t count, MetadataList& metadata)
{
    metadata.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::pair<std::string, std::string> pair;
        if (!ReadString(stream, pair.first) || !ReadString(stream, pair.second))
            return false;
        metadata.push_back(std::move(pair));
    }
    return true;
}

} // namespace

FileDecoder* CreateFileV4Decoder()
{
    return new (std::nothrow) FileV4Decoder();
}

void FileV4Decoder::Initialize(Legacy::IStream* inputStream)
{
    assert(inputStream != nullptr);
    m_InputStream = inputStream;
    m_CurrentFrame = 0;
    m_CachedHeader = SequenceHeaderInfo{};
    m_FrameOffsets.clear();
    m_FileVersion = {};
    m_Status = ReadSequence();
}

// The order of reads follows the file layout: file header, sequence header, reserved blocks,
// channel names, metadata, then one u64 offset per frame. Each return value becomes m_Status.
DecoderStatus FileV4Decoder::ReadSequence()
{
    // Without a position, offsets cannot be resolved; report it before anything is read.
    if (m_InputStream == nullptr || !m_InputStream->good())
        return DecoderStatus::ReadError;
    // Frame offsets are added to this position, so the file need not start at position 0 of the
    // stream.
    m_StreamStart = m_InputStream->tellg();
    if (m_StreamStart == INVALID_POSITION || !m_InputStream->good())
        return DecoderStatus::ReadError;

    // Fields that a short read leaves untouched keep their starting values.
    uint8_t fileHeaderBytes[VEL_FILE_HEADER_SIZE];
    FileHeader{}.Store(fileHeaderBytes);
    m_InputStream->read(reinterpret_cast<char*>(fileHeaderBytes), sizeof(fileHeaderBytes));
    // A short read is judged by what arrived, but an I/O error (a directory, a failing device) says
    // nothing about the file's content.
    if (m_InputStream->bad())
        return DecoderStatus::ReadError;
    const FileHeader fileHeader = FileHeader::Load(fileHeaderBytes);
    if (const DecoderStatus status = fileHeader.Validate(); status != DecoderStatus::Ok)
        return status;
    // Widened into the member's u32 fields.
    m_FileVersion = {fileHeader.version.major, fileHeader.version.minor, fileHeader.version.patch, fileHeader.version.build};

    uint8_t sequenceHeaderBytes[VEL_SEQUENCE_HEADER_SIZE] = {};
    if (!ReadBytes(m_InputStream, sequenceHeaderBytes, sizeof(sequenceHeaderBytes)))
        return DecoderStatus::ReadError;
    const SequenceHeader sequenceHeader = SequenceHeader::Load(sequenceHeaderBytes);
    if (!sequenceHeader.IsValid())
        return DecoderStatus::InvalidSequenceHeader;

    // Sized for the larger block and reused for both; the contents are discarded.
    uint8_t reserved[std::max(VEL_RESERVED_BLOCK_A_SIZE, VEL_RESERVED_BLOCK_B_SIZE)];
    // Reserved block A exists only from minor version 2 on. A 4.1 file goes straight from the
    // sequence header to reserved block B.
    if (fileHeader.version.minor >= 2 && !ReadBytes(m_InputStream, reserved, VEL_RESERVED_BLOCK_A_SIZE))
        return DecoderStatus::ReadError;
    if (!ReadBytes(m_InputStream, reserved, VEL_RESERVED_BLOCK_B_SIZE))
        return DecoderStatus::ReadError;

    // Filled before the names and metadata so that those can be appended to the cached header as
    // they are read.
    m_CachedHeader = DescribeSequence(fileHeader, sequenceHeader);

    // Every table grows only as its bytes arrive and stops at the first failed read.
    for (uint32_t i = 0; i < sequenceHeader.channelNameCount; ++i) {
        std::string name;
        if (!ReadString(m_InputStream, name))
            return DecoderStatus::ReadError;
        m_CachedHeader.channelNames.push_back(std::move(name));
    }
    if (!ReadMetadata(m_InputStream, sequenceHeader.metadataCount, m_CachedHeader.metadata))
        return DecoderStatus::ReadError;
    if (!ReadArray(m_InputStream, sequenceHeader.frameCount, m_FrameOffsets) || !m_InputStream->good())
        return DecoderStatus::ReadError;
    return DecoderStatus::Ok;
}

DecoderStatus FileV4Decoder::GetStatus() const
{
    return m_Status;
}

SequenceHeaderInfo FileV4Decoder::GetHeader() const
{
    return m_CachedHeader;
}

FrameReadStatus FileV4Decoder::StreamFailure() const
{
    // The packed readers need the stream good after every byte; content faults leave it so.
    return m_InputStream->good() ? FrameReadStatus::InvalidFrame : FrameReadStatus::ReadError;
}

FrameReadStatus FileV4Decoder::SeekToFrame(uint32_t index)
{
    assert(m_InputStream != nullptr);
    assert(index < m_CachedHeader.frameCount);
    if (m_InputStream == nullptr || m_Status != DecoderStatus::Ok)
        return FrameReadStatus::ReadError;
    // With m_Status Ok the offset table holds frameCount entries; this guards builds where the
    // assert above is gone.
    if (index >= m_FrameOffsets.size())
        return FrameReadStatus::InvalidFrame;
    const uint64_t offset = m_FrameOffsets[index];
    // Keeps the sum at or below the largest value minus one, so it can neither wrap nor equal
    // INVALID_POSITION. For example, with a start of 100 any offset above max - 101 is refused.
    if (offset > INVALID_POSITION - 1 - m_StreamStart)
        return FrameReadStatus::InvalidFrame;
    m_InputStream->seekg(m_StreamStart + offset);
    return m_InputStream->fail() ? FrameReadStatus::ReadError : FrameReadStatus::Ok;
}

FrameReadStatus FileV4Decoder::ReadFrameHeaderPart(FrameHeaderInfo& info, FrameLayout& layout)
{
    uint8_t headerBytes[VEL_FRAME_HEADER_SIZE];
    // NotFailed because a frame may be the last thing in the stream and be cut short right after
    // its header.
    if (!ReadBytes(m_InputStream, headerBytes, sizeof(headerBytes), Require::NotFailed))
        return FrameReadStatus::ReadError;
    const FrameHeader header = FrameHeader::Load(headerBytes);
    // Stored before the checks so that the caller sees the header even when the frame is refused.
    layout.header = header;

    // Only key frames are decoded; the other checks keep hostile counts from driving allocations
    // and from exceeding the buffers that a decompressor sizes from the sequence maxima.
    const bool withinMaxima = header.spatialBlockCount <= m_CachedHeader.maxSpatialBlockCount &&
                              header.channelBlockCount <= m_CachedHeader.maxChannelBlockCount &&
                              header.dataWordCount <= m_CachedHeader.maxDataWordCount;
    if (!header.IsReadable() || !withinMaxima)
        return FrameReadStatus::InvalidFrame;

    info = FrameHeaderInfo{};
    info.originalSize = header.originalSize;
    info.frameType = FrameType::Key;
    info.spatialBlockCount = header.spatialBlockCount;
    info.channelBlockCount = header.channelBlockCount;

    for (uint32_t c = 0; c < header.channelCount; ++c) {
        uint8_t channelBytes[VEL_CHANNEL_HEADER_SIZE];
        if (!ReadBytes(m_InputStream, channelBytes, sizeof(channelBytes)))
            return FrameReadStatus::ReadError;
        const ChannelHeader channel = ChannelHeader::Load(channelBytes);
        // The name index must point into the table read at Initialize, because channel names exist
        // only there.
        if (!channel.IsValid() || channel.nameIndex >= m_CachedHeader.channelNames.size())
            return FrameReadStatus::InvalidFrame;
        for (size_t axis = 0; axis < 3; ++axis) {
            if (channel.blockGridSize[axis] > m_CachedHeader.maxBlockGridSize[axis])
                return FrameReadStatus::InvalidFrame;
        }
        ChannelHeaderInfo& channelInfo = info.channels.emplace_back();
        channelInfo.name = m_CachedHeader.channelNames[channel.nameIndex];
        channelInfo.gridTransform = channel.gridTransform;
        channelInfo.parameters = channel.parameters;
        channelInfo.blockGridSize = channel.blockGridSize;
        // Only the lowest bit carries the flag; the others are ignored.
        channelInfo.isSigned = (channel.isSigned & 1) != 0;
    }

    if (!ReadMetadata(m_InputStream, header.metadataCount, info.metadata))
        return FrameReadStatus::ReadError;

    // The stored size must be what the counts make. Only the zero-run Huffman tree stream has a
    // content-dependent size: it gets the rest, bounded by its worst case of one pair per element.
    const uint64_t fixedBytes = header.SizeWithoutHuffmanTrees(MetadataSize(info.metadata));
    if (fixedBytes > header.frameSize)
        return FrameReadStatus::InvalidFrame;
    layout.huffmanTreeBytes = header.frameSize - fixedBytes;
    // For example, 14 tree elements of 5 bits give 2 * 14 * 5 = 140 bits as the upper bound.
    const uint64_t largestTreeBytes =
        BitsToBytes(2 * uint64_t{header.huffmanTreeElementCount} * header.huffmanTreeBitsPerElement);
    if (layout.huffmanTreeBytes > largestTreeBytes)
        return FrameReadStatus::InvalidFrame;
    return FrameReadStatus::Ok;
}

FrameReadStatus FileV4Decoder::ReadFrameRecord(FrameData& frame)
{
    // Reset first, so a refused frame leaves no lists from an earlier call.
    frame = FrameData{};
    FrameLayout layout;
    if (const FrameReadStatus status = ReadFrameHeaderPart(frame.header, layout); status != FrameReadStatus::Ok)
        return status;
    const FrameHeader& header = layout.header;

    uint64_t treeBytes = 0;
    if (!ReadZeroRunPackedStream(m_InputStream, frame.huffmanTreeBitstream, header.huffmanTreeElementCount,
                                 header.huffmanTreeBitsPerElement, &treeBytes))
        return StreamFailure();
    // Because the tree stream got whatever the stored size left over, this exact match is what
    // ties the stored frame size to the bytes actually read.
    if (treeBytes != layout.huffmanTreeBytes)
        return FrameReadStatus::InvalidFrame;

    if (!ReadPackedStream(m_InputStream, frame.blockBitCountBitstream, header.spatialBlockCount,
                          header.blockBitCountBitsPerElement))
        return StreamFailure();

    // Checked straight after the block bit counts arrive, before more lists are allocated, so
    // blocks that reach past the data words are refused early.
    if (!ComputeBlockBitOffsets(frame.blockBitCountBitstream, header.dataWordCount, &frame.blockBitOffsets))
        return FrameReadStatus::InvalidFrame;

    if (!ReadPackedStream(m_InputStream, frame.channelBitOffset, header.channelBlockCount,
                          header.channelBitOffsetBitsPerElement))
        return StreamFailure();

    if (!ReadPackedStream(m_InputStream, frame.coefficientReorderBitstream, VEL_BLOCK_ELEMENTS_COUNT,
                          VEL_REORDER_BITS_PER_ELEMENT))
        return StreamFailure();
    if (!IsCoefficientOrder(frame.coefficientReorderBitstream))
        return FrameReadStatus::InvalidFrame;

    // NotFailed because the data words end the frame and may end the stream.
    if (!ReadArray(m_InputStream, header.dataWordCount, frame.dataWords, Require::NotFailed))
        return FrameReadStatus::ReadError;
    return FrameReadStatus::Ok;
}

FrameReadStatus FileV4Decoder::ReadFrameHeader(uint32_t index, FrameHeaderInfo& header)
{
    if (m_InputStream == nullptr)
        return FrameReadStatus::ReadError;
    // A failed stream has no position to return to; the next absolute seek recovers it.
    const uint64_t position = m_InputStream->tellg();
    FrameReadStatus status = SeekToFrame(index);
    if (status == FrameReadStatus::Ok) {
        FrameLayout layout;
        status = ReadFrameHeaderPart(header, layout);
    }
    // When the stream had no position, it is left wherever the read stopped.
    if (position != INVALID_POSITION)
        m_InputStream->seekg(position);
    return status;
}

FrameReadStatus FileV4Decoder::ReadFrame(uint32_t index, FrameData& frame)
{
    // Set before the seek, so a later ReadNextFrame continues after this index even when this
    // frame fails.
    m_CurrentFrame = index + 1;
    if (const FrameReadStatus status = SeekToFrame(index); status != FrameReadStatus::Ok)
        return status;
    return ReadFrameRecord(frame);
}

FrameReadStatus FileV4Decoder::ReadNextFrame(FrameData& frame)
{
    assert(m_InputStream != nullptr);
    assert(m_CurrentFrame < m_CachedHeader.frameCount);
    if (m_InputStream == nullptr || m_Status != DecoderStatus::Ok)
        return FrameReadStatus::ReadError;
    if (m_CurrentFrame >= m_CachedHeader.frameCount)
        return FrameReadStatus::InvalidFrame;
    // Advanced before reading, so a frame that fails is skipped by the next call instead of being
    // retried. Frames are read from the current position, which relies on each frame directly
    // following the one before.
    ++m_CurrentFrame;
    return ReadFrameRecord(frame);
}

} // namespace Velmar::QM::Voxtrel
