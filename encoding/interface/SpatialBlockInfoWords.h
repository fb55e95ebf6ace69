// The three words that decoding leaves per spatial block in the host's spatial-block buffer, made
// from the block's header symbols. HuffmanDecodeSpatialBlocks.comp writes them, every C++ reader
// makes the words it expects here, and hosts find the layout in VelmarDecompressionTypes.h.
#pragma once

#include <array>
#include <cstdint>

namespace Velmar::QM::Voxtrel {

constexpr uint32_t SPATIAL_BLOCK_INFO_WORD_COUNT = 3;
// The packed coordinates hold x, y and z from the lowest bits up, this many bits each; a coordinate
// is one header symbol, so below 512.
constexpr uint32_t SPATIAL_BLOCK_COORDINATE_BITS = 10;
constexpr uint32_t SPATIAL_BLOCK_COORDINATE_MASK = (1u << SPATIAL_BLOCK_COORDINATE_BITS) - 1;

// Packed coordinates, the frame index of the block's first channel block, the channel mask.
using SpatialBlockInfoWords = std::array<uint32_t, SPATIAL_BLOCK_INFO_WORD_COUNT>;

constexpr uint32_t PackBlockCoordinates(uint32_t x, uint32_t y, uint32_t z)
{
    constexpr uint32_t bits = SPATIAL_BLOCK_COORDINATE_BITS;
    return (x & SPATIAL_BLOCK_COORDINATE_MASK) | (y & SPATIAL_BLOCK_COORDINATE_MASK) << bits |
           (z & SPATIAL_BLOCK_COORDINATE_MASK) << 2 * bits;
}

constexpr SpatialBlockInfoWords MakeSpatialBlockInfoWords(uint32_t x, uint32_t y, uint32_t z, uint32_t firstChannelBlockIndex,
                                                          uint32_t channelMask)
{
    return {PackBlockCoordinates(x, y, z), firstChannelBlockIndex, channelMask};
}

} // namespace Velmar::QM::Voxtrel
