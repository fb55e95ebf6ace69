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

// Blocks whose values lie below about 1e-4 of the range sit on the block exponent's floor and lose
// them; a range more than this many times the data's largest magnitude leaves even the loudest block
// within a decade of that floor.
inline constexpr float MAX_RANGE_OVERSTATEMENT = 1000.0f;

// What the frame check (ValidateFrame) measured of a frame, per channel in channel order. The voxels a
// frame leaves out are zeros, so every figure starts from 0.
struct FrameFacts {
    std::vector<float> largestMagnitudes;
    std::vector<float> largestValues;
    std::vector<float> smallestValues;
};

// Borrows the host's arrays for the duration of one CompressFrame call.
struct SparseVolumeSource {
    const SparseFrame* frame = nullptr;
    std::array<int32_t, 6> bounds{}; // blockBoundsMin, then blockBoundsMax
    std::vector<std::array<float, 16>> gridTransforms; // channel order
    std::vector<std::string> channelNames;             // channel order
    // The channels' stats as the quality model reads them, made to agree with the data (CoveringStats).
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

// The frame's source record; the frame must have passed validation, which measured its values.
SparseVolumeSource MakeSparseVolumeSource(const SparseFrame& frame, const FrameFacts& facts);

// The stats of a channel whose values lie in [smallest, largest] (both counting the zeros of absent
// voxels), as the quality model should read them:
// - the value range (elements 0 and 1) becomes the values' largest magnitude where it is not finite,
//   falls short of it (the decoder clamps to the stored range, so values would be clipped), or is more
//   than MAX_RANGE_OVERSTATEMENT times a non-zero one (blocks would decode as zeros); other ranges are
//   kept, so a host may state one range for a whole sequence;
// - where the stats make the channel unsigned but the sign rule, applied to the values themselves,
//   does not (their negatives are more than it clips), elements 2 and 3 become the values' own
//   largest and most negative value, so the channel is coded signed.
std::array<float, 4> CoveringStats(const std::array<float, 4>& stats, float smallest, float largest);

// Chunks of at most `limit` spatial and `limit` channel blocks, in order, covering the frame; at least
// one. Tests pass a smaller limit (at least MAX_CHANNEL_COUNT) to reach chunk boundaries with small
// frames.
std::vector<BlockChunk> BuildBlockChunks(const SparseVolumeSource& source, uint32_t limit = BLOCK_CHUNK_LIMIT);

} // namespace Velmar::QM::Compression
