/*
 * Builds in-memory sequences for the decompressor tests. MakeChannel and BuildFrame make frames
 * whose bitstreams are laid out like coded data, using MakeHeaderTrees and WriteHeader so each
 * spatial block opens with a 64-bit header decodable through trees 0 to 7. HeaderFor derives a
 * matching sequence header from those frames, and FakeDecoder serves both through the FileDecoder
 * interface, with public fields that let a test change the statuses it returns and count its
 * reads.
 */
#pragma once

#include "Support/CodedData.h"

#include "FileDecoder.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace Velmar::QM::Decompression::Testing {

using Voxtrel::ChannelHeaderInfo;
using Voxtrel::FrameData;
using Voxtrel::FrameReadStatus;
using Voxtrel::SequenceHeaderInfo;

inline ChannelHeaderInfo MakeChannel(const std::string& name, bool isSigned, float maxAbs)
{
    ChannelHeaderInfo channel;
    channel.name = name;
    for (size_t i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix and get 1; the rest are i *
        // 0.25, so the transform has non-zero elements and, with the block grid below, passes
        // IsStorableChannelGrid.
        channel.gridTransform[i] = i % 5 == 0 ? 1.0f : float(i) * 0.25f;
    }
    for (size_t i = 0; i < 7; ++i) {
        channel.parameters[i] = 0.5f + float(i);
    }
    // Index 7 is the largest-absolute-value slot that ChannelVector.h reads as
    // VEL_LARGEST_VALUE_PARAMETER; indices 0 to 6 hold 0.5 to 6.5.
    channel.parameters[7] = maxAbs;
    channel.blockGridSize = {4, 5, 6};
    channel.isSigned = isSigned;
    return channel;
}

// A frame whose coded data follows the file layout closely enough for the host-side header decode:
// spatial block i carries channelBlocks[i] channel blocks of `bitsPerChannelBlock` filler bits each,
// after a 64-bit header, so most blocks start off word boundaries.
inline FrameData BuildFrame(const std::vector<uint32_t>& channelBlocks, uint32_t channelCount, uint32_t bitsPerChannelBlock = 40)
{
    FrameData frame;
    for (uint32_t c = 0; c < channelCount; ++c) {
        // Odd-numbered channels are signed, and channel c gets a largest value of 2 + c.
        frame.header.channels.push_back(MakeChannel("channel" + std::to_string(c), c % 2 == 1, 2.0f + float(c)));
    }
    // The repeated key, which MetadataList allows, keeps its values in the order first, then
    // second.
    frame.header.metadata = {{"frameKey", "frameValue"}, {"dup", "first"}, {"dup", "second"}};
    frame.huffmanTreeBitstream = MakeHeaderTrees();
    frame.coefficientReorderBitstream.resize(512);
    for (uint32_t i = 0; i < 512; ++i) {
        // Since 7 shares no factor with 512, i maps to a distinct index: i = 0 gives 3 and i = 73
        // gives (511 + 3) % 512 = 2.
        frame.coefficientReorderBitstream[i] = (i * 7 + 3) % 512; // a permutation: 7 is odd
    }

    BitWriter writer;
    uint32_t firstChannelBlock = 0;
    for (size_t i = 0; i < channelBlocks.size(); ++i) {
        // Offsets below are measured from this spatial block's first bit, not from the start of
        // the data.
        const uint64_t start = writer.BitCount();
        const uint32_t n = channelBlocks[i];
        // The mask sets the low n bits (n = 3 gives 0x7); x wraps every 256 blocks and y carries
        // the overflow.
        WriteHeader(writer, HeaderSymbols{uint32_t(i % 256), uint32_t(i / 256 % 256), 1, firstChannelBlock, (1u << n) - 1, n});
        for (uint32_t k = 0; k < n; ++k) {
            // After the 64-bit header, channel block k starts at 64 + 40k with the default width:
            // 64, 104, and so on.
            frame.channelBitOffset.push_back(uint32_t(writer.BitCount() - start));
            for (uint32_t b = 0; b < bitsPerChannelBlock; ++b) {
                writer.WriteBit((b + k + i) % 3 == 0);
            }
        }
        // A block's bit count is 64 plus 40n by default: n = 2 gives 144, not a multiple of 32, so
        // the next block starts inside a word.
        frame.blockBitCountBitstream.push_back(uint32_t(writer.BitCount() - start));
        firstChannelBlock += n;
    }
    frame.blockBitOffsets.resize(frame.blockBitCountBitstream.size());
    // Fills blockBitOffsets the way the FrameData comment says the decoder does: counts {144, 104}
    // give offsets {0, 144}.
    std::exclusive_scan(frame.blockBitCountBitstream.begin(), frame.blockBitCountBitstream.end(), frame.blockBitOffsets.begin(), 0u);
    frame.dataWords = writer.Words();
    frame.header.spatialBlockCount = uint32_t(channelBlocks.size());
    // The running sum is the frame's total channel blocks, which also serves as each block's
    // firstChannelBlock index above.
    frame.header.channelBlockCount = firstChannelBlock;
    return frame;
}

// The header of a sequence that holds exactly these frames, with one channel name per channel.
inline SequenceHeaderInfo HeaderFor(const std::vector<FrameData>& frames, uint32_t channelNames)
{
    SequenceHeaderInfo header;
    header.sequenceUUID = {0x1111222233334444ull, 0x5555666677778888ull};
    header.originalSize = 123456;
    header.frameCount = uint32_t(frames.size());
    header.frameMapping = {30, 1, 0, 1};
    header.maxBlockGridSize = {4, 5, 6};
    for (uint32_t c = 0; c < channelNames; ++c) {
        header.channelNames.push_back("channel" + std::to_string(c));
    }
    header.metadata = {{"author", "someone"}, {"key", "first"}, {"key", "second"}};
    for (const FrameData& frame : frames) {
        // The maxima start at zero, so an empty frame list leaves them all zero; channelNames come
        // from the argument, not from the frames.
        header.maxDataWordCount = std::max<uint32_t>(header.maxDataWordCount, uint32_t(frame.dataWords.size()));
        header.maxSpatialBlockCount = std::max(header.maxSpatialBlockCount, frame.header.spatialBlockCount);
        header.maxChannelBlockCount = std::max(header.maxChannelBlockCount, frame.header.channelBlockCount);
    }
    return header;
}

// A decoder over frames held in memory, answering what a file would.
class FakeDecoder final : public Voxtrel::FileDecoder {
public:
    SequenceHeaderInfo header;
    std::vector<FrameData> frames;
    Voxtrel::DecoderStatus status = Voxtrel::DecoderStatus::Ok;
    FrameReadStatus readStatus = FrameReadStatus::Ok;
    uint32_t frameReads = 0;
    uint32_t headerReads = 0;

    void Initialize(Legacy::IStream*) override {}
    Voxtrel::DecoderStatus GetStatus() const override { return status; }
    SequenceHeaderInfo GetHeader() const override { return header; }
    FrameReadStatus ReadFrameHeader(uint32_t index, Voxtrel::FrameHeaderInfo& out) override
    {
        ++headerReads;
        // On any other status the output record is left untouched, which the interface allows
        // since its content is then unspecified; the read counters go up either way.
        if (readStatus == FrameReadStatus::Ok) {
            // at() throws std::out_of_range for an index past the stored frames.
            out = frames.at(index).header;
        }
        return readStatus;
    }
    FrameReadStatus ReadFrame(uint32_t index, FrameData& out) override
    {
        ++frameReads;
        if (readStatus == FrameReadStatus::Ok) {
            out = frames.at(index);
        }
        return readStatus;
    }
    // Sequential reads are not served: every call fails with ReadError.
    FrameReadStatus ReadNextFrame(FrameData&) override { return FrameReadStatus::ReadError; }
};

} // namespace Velmar::QM::Decompression::Testing
