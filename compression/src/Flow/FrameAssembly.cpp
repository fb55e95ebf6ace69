/*
 * Turns a compressed volume into the encoder's frame data by building one header entry per channel
 * and then moving the volume's streams in whole. MakeEmptyFrameData gives a frame with only size
 * and type in the header and an identity coefficient order as long as a block.
 */
#include "Flow/FrameAssembly.h"

#include <cassert>
#include <numeric>
#include <utility>

namespace Velmar::QM::Compression {

using Voxtrel::FrameData;
using Voxtrel::FrameType;

FrameData MakeFrameData(CompressedVolume volume, FrameType frameType)
{
    assert(volume.channels.size() == volume.channelNames.size());
    FrameData frame;
    frame.header.originalSize = volume.originalSize;
    frame.header.frameType = frameType;
    // The spatial count is the number of bit-count entries, one per spatial block, and the channel
    // block count is the number of bit offsets, one per channel block.
    frame.header.spatialBlockCount = uint32_t(volume.blockBitCountBitstream.size());
    frame.header.channelBlockCount = uint32_t(volume.channelBitOffset.size());
    for (size_t c = 0; c < volume.channels.size(); ++c) {
        const CompressedVolume::Channel& source = volume.channels[c];
        Voxtrel::ChannelHeaderInfo& channel = frame.header.channels.emplace_back();
        channel.name = volume.channelNames[c];
        channel.gridTransform = source.gridTransform;
        channel.parameters = StoredParameters(source.parameters);
        // Validation keeps blockBoundsMax + 1 within a non-zero u16; the grid is the same for every channel.
        for (int axis = 0; axis < 3; ++axis) {
            // Bounds hold the minimum in entries 0 to 2 and the maximum in 3 to 5, so a maximum of
            // 7 on an axis gives a grid size of 8.
            channel.blockGridSize[axis] = uint16_t(volume.bounds[3 + axis] + 1);
        }
        channel.isSigned = source.parameters.isSigned;
    }
    // The streams move only after the header is built; since volume is taken by value, only this
    // function's copy is emptied.
    frame.huffmanTreeBitstream = std::move(volume.huffmanTreeBitstream);
    frame.blockBitCountBitstream = std::move(volume.blockBitCountBitstream);
    frame.channelBitOffset = std::move(volume.channelBitOffset);
    frame.coefficientReorderBitstream = std::move(volume.coefficientReorderBitstream);
    frame.dataWords = std::move(volume.dataWords);
    return frame;
}

FrameData MakeEmptyFrameData(FrameType frameType, uint64_t originalSize)
{
    FrameData frame;
    frame.header.originalSize = originalSize;
    frame.header.frameType = frameType;
    // The order 0, 1, 2 and so on up to the block size minus one, so entry 5 maps to 5.
    frame.coefficientReorderBitstream.resize(Voxtrel::VEL_BLOCK_ELEMENTS_COUNT);
    std::iota(frame.coefficientReorderBitstream.begin(), frame.coefficientReorderBitstream.end(), 0u);
    return frame;
}

} // namespace Velmar::QM::Compression
