// A host frame as the compressor sees it, and its division into chunks that fit the GPU limits.
#pragma once

#include <Velmar/VelmarCompressionTypes.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {

// Spatial and channel blocks of one chunk, and channel blocks of one upload batch.
inline constexpr uint32_t BLOCK_CHUNK_LIMIT = 65535;

// Borrows the host's arrays for the duration of one CompressFrame call.
struct SparseVolumeSource {
    const SparseFrame* frame = nullptr;
    std::array<int32_t, 6> bounds{}; // blockBoundsMin, then blockBoundsMax
    std::vector<std::array<float, 16>> gridTransforms; // channel order
    std::vector<std::string> channelNames;             // channel order
};

// A run of consecutive spatial blocks and exactly their channel blocks.
struct BlockChunk {
    int32_t firstSpatialBlock = 0;
    int32_t firstChannelBlock = 0;
    int32_t spatialBlockCount = 0;
    int32_t channelBlockCount = 0;

    bool operator==(const BlockChunk&) const = default;
};

// The frame's source record; the frame must have passed validation.
SparseVolumeSource MakeSparseVolumeSource(const SparseFrame& frame);

// Chunks of at most `limit` spatial and `limit` channel blocks, in order, covering the frame; at least
// one. Tests pass a smaller limit to reach chunk boundaries with small frames.
std::vector<BlockChunk> BuildBlockChunks(const SparseVolumeSource& source, uint32_t limit = BLOCK_CHUNK_LIMIT);

} // namespace Velmar::QM::Compression
