// The frame data that a compressed frame becomes, ready for the encoder.
#pragma once

#include "SequenceFormat.h"
#include "Transform/CompressionParameters.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {

// The result of compressing one non-empty frame on the GPU.
struct CompressedVolume {
    std::vector<uint32_t> dataWords;
    std::vector<uint32_t> huffmanTreeBitstream;
    std::vector<uint32_t> coefficientReorderBitstream; // 512 entries
    std::vector<uint32_t> blockBitCountBitstream;      // one per spatial block
    std::vector<uint32_t> channelBitOffset;            // one per channel block
    uint64_t originalSize = 0;
    std::array<int32_t, 6> bounds{}; // blockBoundsMin, then blockBoundsMax
    std::vector<std::string> channelNames;

    struct Channel {
        std::array<float, 16> gridTransform{};
        CompressionParamsInternal parameters;
    };
    std::vector<Channel> channels; // channel order
};

// Takes the volume by value so that a caller done with it hands over its streams without a copy.
Voxtrel::FrameData MakeFrameData(CompressedVolume volume, Voxtrel::FrameType frameType);
// A frame without channel blocks: no channels, no blocks, the identity coefficient order.
Voxtrel::FrameData MakeEmptyFrameData(Voxtrel::FrameType frameType, uint64_t originalSize);

} // namespace Velmar::QM::Compression
