#pragma once

#include <cstdint>

namespace Velmar::QM::Decompression {

// The 16-byte constant records of the passes. The output offsets are in elements of the buffer they
// address: 16-bit floats for the channel-block data, 32-bit words for the two info buffers.

struct OutputBuffersParameters {
    uint32_t perChannelBlockDataOffset = 0;
    uint32_t perChannelBlockInfoOffset = 0;
    uint32_t perSpatialBlockInfoOffset = 0;
    uint32_t reserved = 0;
};

struct HuffmanDecodeParameters {
    uint32_t spatialBlocksCount = 0;
    uint32_t channelBlocksCount = 0;
    uint32_t firstChannelBlockIndex = 0;
    uint32_t baseBitOffset = 0;
};

// The clear pass runs before OutputBuffersParameters is uploaded, so it carries the data offset itself.
struct ClearCoefficientsParameters {
    uint32_t chunkStart = 0;
    uint32_t perChannelBlockDataOffset = 0;
    uint32_t reserved[2] = {0, 0};
};

struct DCTParameters {
    uint32_t chunkStart = 0;
    uint32_t channelBlocksCount = 0;
    uint32_t reserved[2] = {0, 0};
};

static_assert(sizeof(OutputBuffersParameters) == 16);
static_assert(sizeof(HuffmanDecodeParameters) == 16);
static_assert(sizeof(ClearCoefficientsParameters) == 16);
static_assert(sizeof(DCTParameters) == 16);

} // namespace Velmar::QM::Decompression
