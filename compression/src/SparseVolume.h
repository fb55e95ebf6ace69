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
    // The channels' stats, read by the quality model. A value range (elements 0 and 1) that is not
    // finite or does not reach the data's largest magnitude is widened to it: the decoder clamps to the
    // stored range, so a short one would clip values silently. Ranges that cover the data are kept.
    std::vector<std::array<float, 4>> channelStats;
};

// A run of consecutive spatial blocks and exactly their channel blocks.
struct BlockChunk {
    int32_t firstSpatialBlock = 0;
    int32_t firstChannelBlock = 0;
    int32_t spatialBlockCount = 0;
    int32_t channelBlockCount = 0;

    bool operator==(const BlockChunk&) const = default;
};

// The frame's source record; the frame must have passed validation, which measured the largest
// magnitude of each channel's values.
SparseVolumeSource MakeSparseVolumeSource(const SparseFrame& frame, const std::vector<float>& largestMagnitudes);

// The stats with the value range widened to `largestMagnitude` where it does not cover it.
std::array<float, 4> CoveringStats(const std::array<float, 4>& stats, float largestMagnitude);

// Chunks of at most `limit` spatial and `limit` channel blocks, in order, covering the frame; at least
// one. Tests pass a smaller limit (at least MAX_CHANNEL_COUNT) to reach chunk boundaries with small
// frames.
std::vector<BlockChunk> BuildBlockChunks(const SparseVolumeSource& source, uint32_t limit = BLOCK_CHUNK_LIMIT);

} // namespace Velmar::QM::Compression
