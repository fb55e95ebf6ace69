/*
 * Writes a version 4 sequence file in two passes. EncodeFrame checks each frame in full,
 * serialises it into a temporary buffer, and records its offset within the frame area. It also
 * folds the frame's counts into the sequence-wide maxima and adds any new channel names to a
 * shared name table. Finish can size the header part only after the last frame, so it then writes
 * the file header, sequence header, names, metadata and absolute frame offsets. After that it
 * copies the buffered frames behind them. Initialize must come first, and Finish consumes the
 * buffer, so a second Finish returns false.
 */
#include "V4/FileV4Encoder.h"

#include "Packed/PackedEncoding.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>
#include <random>

namespace Velmar::QM::Voxtrel {

namespace {

constexpr uint64_t MAX_U32 = std::numeric_limits<uint32_t>::max();
constexpr size_t COPY_CHUNK_SIZE = 4096;

void AppendString(std::string& bytes, const std::string& text)
{
    const auto length = static_cast<uint16_t>(text.size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes.append(text);
}

void AppendMetadata(std::string& bytes, const MetadataList& metadata)
{
    for (const auto& [key, value] : metadata) {
        AppendString(bytes, key);
        AppendString(bytes, value);
    }
}

} // namespace

// Two 64-bit words are each built from two 32-bit draws, and the loop draws again whenever both
// words come out zero.
std::array<uint64_t, 2> GenerateSequenceUUID()
{
    // One 32-bit draw would give only 2^32 distinct identifiers however long the output.
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<uint32_t> distribution(0, std::numeric_limits<uint32_t>::max());
    std::array<uint64_t, 2> uuid{};
    do {
        for (uint64_t& word : uuid) {
            const uint64_t high = distribution(generator);
            const uint64_t low = distribution(generator);
            word = high << 32 | low;
        }
    } while (uuid[0] == 0 && uuid[1] == 0);
    return uuid;
}

FileEncoder* CreateFileV4Encoder()
{
    return new (std::nothrow) FileV4Encoder();
}

bool FileV4Encoder::Initialize(TempBuffer* tempBuffer)
{
    // Takes ownership of the given buffer, and creates an in-memory one when none is given.
    m_TempBuffer.reset(tempBuffer != nullptr ? tempBuffer : CreateTempBuffer(TempBufferType::Memory));
    // Recorded here because Initialize still returns true; EncodeFrame and Finish refuse to work
    // afterwards.
    m_TempBufferFailed = m_TempBuffer == nullptr;
    m_FrameAreaSize = 0;
    m_OriginalSize = 0;
    m_FrameCount = 0;
    m_MaxBlockGridSize = {};
    m_MaxDataWordCount = 0;
    m_MaxSpatialBlockCount = 0;
    m_MaxChannelBlockCount = 0;
    m_ChannelNames.clear();
    m_FrameOffsets.clear();
    m_HasDeltaFrames = false;
    return true;
}

bool FileV4Encoder::EncodeFrame(const FrameData& frameData)
{
    const FrameHeaderInfo& frameHeader = frameData.header;
    assert(m_TempBuffer != nullptr || m_TempBufferFailed);
    if (m_TempBuffer == nullptr || m_TempBufferFailed)
        return false;

    // Everything that could refuse the frame is decided before a byte is written or a name kept. A
    // count that does not fit its field, or a list whose length disagrees with its count, would
    // give a frame whose bytes disagree with its stored size and shift every later frame; and a
    // frame the decoder would refuse is no use written.
    if (frameHeader.channels.size() > MAX_CHANNEL_COUNT ||
        frameData.huffmanTreeBitstream.size() > std::numeric_limits<uint16_t>::max() ||
        frameData.dataWords.size() > MAX_U32 || !MetadataFits(frameHeader.metadata) ||
        m_FrameCount == std::numeric_limits<uint32_t>::max())
        return false;
    // The header stores counts taken from the frame's info, but the streams are written from the
    // lists, so the two must agree.
    if (frameData.blockBitCountBitstream.size() != frameHeader.spatialBlockCount ||
        frameData.channelBitOffset.size() != frameHeader.channelBlockCount ||
        !IsCoefficientOrder(frameData.coefficientReorderBitstream))
        return false;

    FrameHeader header;
    header.originalSize = frameHeader.originalSize;
    // Any frame type other than Delta is stored as 0. The readability check below then refuses
    // Delta frames, because the decoder reads only key frames.
    header.frameType = frameHeader.frameType == FrameType::Delta ? 1 : 0;
    header.spatialBlockCount = frameHeader.spatialBlockCount;
    header.channelBlockCount = frameHeader.channelBlockCount;
    header.dataWordCount = static_cast<uint32_t>(frameData.dataWords.size());
    header.huffmanTreeElementCount = static_cast<uint16_t>(frameData.huffmanTreeBitstream.size());
    header.metadataCount = static_cast<uint16_t>(frameHeader.metadata.size());
    header.channelCount = static_cast<uint8_t>(frameHeader.channels.size());
    // Each width is derived from the list's values. It is stored in the header so that the decoder
    // can read the packed stream without scanning it.
    header.huffmanTreeBitsPerElement = static_cast<uint8_t>(
        CalculateBitsPerElement(frameData.huffmanTreeBitstream.data(), frameData.huffmanTreeBitstream.size()));
    header.blockBitCountBitsPerElement = static_cast<uint8_t>(
        CalculateBitsPerElement(frameData.blockBitCountBitstream.data(), frameData.blockBitCountBitstream.size()));
    header.channelBitOffsetBitsPerElement = static_cast<uint8_t>(
        CalculateBitsPerElement(frameData.channelBitOffset.data(), frameData.channelBitOffset.size()));

    // With the lists agreeing with their counts, this is exactly what the writes below produce.
    const uint64_t frameSize =
        header.SizeWithoutHuffmanTrees(MetadataSize(frameHeader.metadata)) +
        EstimateZeroRunPackedSize(frameData.huffmanTreeBitstream.data(), frameData.huffmanTreeBitstream.size(),
                                  header.huffmanTreeBitsPerElement);
    // Refused because a frame larger than any u32 is not accepted here, even though the size field
    // is 64 bits wide.
    if (frameSize > MAX_U32)
        return false;
    header.frameSize = frameSize;
    // With nullptr the prefix sum is only checked, not kept. This is the same test the decoder
    // applies to the same counts.
    if (!header.IsReadable() || !ComputeBlockBitOffsets(frameData.blockBitCountBitstream, header.dataWordCount, nullptr))
        return false;

    // Works on a copy, so a refused frame adds no names to the sequence table.
    std::vector<std::string> channelNames = m_ChannelNames;
    std::vector<ChannelHeader> channels;
    for (const ChannelHeaderInfo& info : frameHeader.channels) {
        if (info.name.size() > VEL_MAX_STRING_LENGTH)
            return false;
        // Names are shared across all frames: each distinct name is stored once, and channels
        // refer to it by its position in the table.
        auto found = std::find(channelNames.begin(), channelNames.end(), info.name);
        if (found == channelNames.end()) {
            if (channelNames.size() >= MAX_CHANNEL_COUNT)
                return false;
            found = channelNames.insert(channelNames.end(), info.name);
        }
        ChannelHeader& channel = channels.emplace_back();
        channel.gridTransform = info.gridTransform;
        channel.isSigned = info.isSigned ? 1 : 0;
        channel.parameters = info.parameters;
        channel.blockGridSize = info.blockGridSize;
        channel.nameIndex = static_cast<uint8_t>(found - channelNames.begin());
        if (!channel.IsValid())
            return false;
    }

    // Header, channel headers and metadata go out in one write.
    std::string prefix(VEL_FRAME_HEADER_SIZE + VEL_CHANNEL_HEADER_SIZE * header.channelCount, '\0');
    auto* prefixBytes = reinterpret_cast<uint8_t*>(prefix.data());
    header.Store(prefixBytes);
    for (size_t c = 0; c < channels.size(); ++c)
        channels[c].Store(prefixBytes + VEL_FRAME_HEADER_SIZE + VEL_CHANNEL_HEADER_SIZE * c);
    AppendMetadata(prefix, frameHeader.metadata);

    TempBuffer* out = m_TempBuffer.get();
    // Counts every byte written, to compare with the size computed before writing.
    uint64_t written = prefix.size();
    out->write(prefix.data(), prefix.size());
    written += WriteZeroRunPackedStream(out, frameData.huffmanTreeBitstream.data(), frameData.huffmanTreeBitstream.size(),
                                        header.huffmanTreeBitsPerElement);
    written += WritePackedStream(out, frameData.blockBitCountBitstream.data(), frameData.blockBitCountBitstream.size(),
                                 header.blockBitCountBitsPerElement);
    written += WritePackedStream(out, frameData.channelBitOffset.data(), frameData.channelBitOffset.size(),
                                 header.channelBitOffsetBitsPerElement);
    written += WritePackedStream(out, frameData.coefficientReorderBitstream.data(),
                                 frameData.coefficientReorderBitstream.size(), VEL_REORDER_BITS_PER_ELEMENT);
    // The data words go out as they lie in memory, which the little-endian assertion makes the
    // file's byte order.
    out->write(reinterpret_cast<const char*>(frameData.dataWords.data()), uint64_t{header.dataWordCount} * 4);
    written += uint64_t{header.dataWordCount} * 4;
    assert(written == frameSize);
    // The checks above make this impossible; should it happen, the buffered frames no longer match
    // their offsets and the sequence cannot be finished.
    if (out->fail() || written != frameSize) {
        m_TempBufferFailed = true;
        return false;
    }

    m_ChannelNames = std::move(channelNames);
    // Measured from the start of the frame area. Finish adds the header part's size once that size
    // is known.
    m_FrameOffsets.push_back(m_FrameAreaSize);
    // Stops at the largest value rather than wrapping to a small sum: the field can only say "at least".
    m_OriginalSize = frameHeader.originalSize > std::numeric_limits<uint64_t>::max() - m_OriginalSize
                         ? std::numeric_limits<uint64_t>::max()
                         : m_OriginalSize + frameHeader.originalSize;
    ++m_FrameCount;
    // These maxima go into the sequence header, and the decoder refuses any frame that exceeds
    // them. For example, frames with 10 and 7 data words store 10.
    for (const ChannelHeaderInfo& channel : frameHeader.channels) {
        for (size_t axis = 0; axis < 3; ++axis)
            m_MaxBlockGridSize[axis] = std::max(m_MaxBlockGridSize[axis], channel.blockGridSize[axis]);
    }
    m_MaxDataWordCount = std::max(m_MaxDataWordCount, header.dataWordCount);
    m_MaxSpatialBlockCount = std::max(m_MaxSpatialBlockCount, header.spatialBlockCount);
    m_MaxChannelBlockCount = std::max(m_MaxChannelBlockCount, header.channelBlockCount);
    m_HasDeltaFrames = m_HasDeltaFrames || frameHeader.frameType == FrameType::Delta;
    m_FrameAreaSize += frameSize;
    return true;
}

bool FileV4Encoder::Finish(const SequenceEncodeInfo& encodeInfo, Legacy::OStream* output, SequenceHeaderInfo* header)
{
    // Also the answer when Initialize could not create the temporary buffer, in every build.
    if (m_TempBuffer == nullptr || output == nullptr || m_TempBufferFailed)
        return false;

    SequenceHeader sequenceHeader;
    sequenceHeader.originalSize = m_OriginalSize;
    sequenceHeader.hasDeltaFrames = m_HasDeltaFrames ? 1 : 0;
    sequenceHeader.frameCount = m_FrameCount;
    sequenceHeader.frameMapping = encodeInfo.frameMapping;
    sequenceHeader.maxDataWordCount = m_MaxDataWordCount;
    sequenceHeader.maxSpatialBlockCount = m_MaxSpatialBlockCount;
    sequenceHeader.maxChannelBlockCount = m_MaxChannelBlockCount;
    sequenceHeader.maxBlockGridSize = m_MaxBlockGridSize;
    // These narrowing casts are checked by the MetadataFits and channel-count tests that follow.
    sequenceHeader.metadataCount = static_cast<uint16_t>(encodeInfo.metadata.size());
    sequenceHeader.channelNameCount = static_cast<uint8_t>(m_ChannelNames.size());

    // Nothing is written unless the whole header part fits its fields and the decoder would accept it;
    // the sequence is kept for another try.
    if (output->fail() || !MetadataFits(encodeInfo.metadata) || m_ChannelNames.size() > MAX_CHANNEL_COUNT ||
        !sequenceHeader.IsValid())
        return false;

    // The fixed part is 40 + 56 + 36 + 260 = 392 bytes. For example, two frames, one channel named
    // "a" and no metadata give 392 + 16 + 3 = 411, so the first frame starts at file offset 411.
    uint64_t headerSize = VEL_FIXED_HEADER_PART_SIZE + MetadataSize(encodeInfo.metadata) + 8 * uint64_t{m_FrameOffsets.size()};
    for (const std::string& name : m_ChannelNames)
        headerSize += StringSize(name);
    const uint64_t totalSize = headerSize + m_FrameAreaSize;

    FileHeader fileHeader;
    fileHeader.sequenceUUID = GenerateSequenceUUID();
    fileHeader.fileSize = totalSize;

    // Both reserved blocks stay zero, because only the two headers are stored into this fixed
    // part.
    std::string headerPart(VEL_FIXED_HEADER_PART_SIZE, '\0');
    fileHeader.Store(reinterpret_cast<uint8_t*>(headerPart.data()));
    sequenceHeader.Store(reinterpret_cast<uint8_t*>(headerPart.data()) + VEL_FILE_HEADER_SIZE);
    for (const std::string& name : m_ChannelNames)
        AppendString(headerPart, name);
    AppendMetadata(headerPart, encodeInfo.metadata);
    for (uint64_t offset : m_FrameOffsets) {
        // The decoder adds this offset to its starting position, so offsets are relative to the
        // file's first byte.
        const uint64_t fileOffset = offset + headerSize;
        headerPart.append(reinterpret_cast<const char*>(&fileOffset), sizeof(fileOffset));
    }
    assert(headerPart.size() == headerSize);
    output->write(headerPart.data(), headerPart.size());

    char chunk[COPY_CHUNK_SIZE];
    uint64_t copied = 0;
    for (;;) {
        // Reads until a read delivers nothing, which copies the whole frame area in chunks of 4096
        // bytes.
        m_TempBuffer->read(chunk, sizeof(chunk));
        const uint64_t delivered = m_TempBuffer->gcount();
        if (delivered == 0)
            break;
        output->write(chunk, delivered);
        copied += delivered;
    }
    // Releasing the buffer here means that every later Finish or EncodeFrame call returns false.
    m_TempBuffer.reset();

    // A short copy means the offsets just written point past the frames that were actually
    // written.
    if (output->fail() || copied != m_FrameAreaSize)
        return false;

    // Describes the sequence exactly as written, including the generated identifier and the file
    // size.
    if (header != nullptr) {
        *header = DescribeSequence(fileHeader, sequenceHeader);
        header->channelNames = m_ChannelNames;
        header->metadata = encodeInfo.metadata;
    }
    return true;
}

} // namespace Velmar::QM::Voxtrel
