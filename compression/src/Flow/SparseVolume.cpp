/*
 * Prepares a sparse frame for compression. MakeSparseVolumeSource copies bounds, grid transforms
 * and names per channel and replaces stats that do not fit the values actually found.
 * BuildBlockChunks cuts the spatial blocks into consecutive chunks of bounded size that together
 * cover every spatial and channel block once, in order. The source keeps a pointer to the frame,
 * so the frame must outlive it.
 */
#include "Flow/SparseVolume.h"

#include "SequenceFormat.h"
#include "Transform/CompressionParameters.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace Velmar::QM::Compression {

std::array<float, 4> CoveringStats(const std::array<float, 4>& stats, float smallest, float largest)
{
    std::array<float, 4> covering = stats;
    // The quality model's range: the larger magnitude of the two, the first on a tie or NaN.
    const float first = std::fabs(stats[0]);
    const float second = std::fabs(stats[1]);
    const float stated = second > first ? second : first;
    const float largestMagnitude = std::max(largest, -smallest);
    // All-zero values give a largest magnitude of 0, which never counts as too wide.
    const bool tooWide = largestMagnitude > 0.0f && stated > MAX_RANGE_OVERSTATEMENT * largestMagnitude;
    // A non-finite, too small or too wide range is replaced by the real magnitude with each end
    // keeping its sign: stats [1, -2] with values in [-4, 3] give stated 2 below 4, so the
    // covering range becomes [4, -4].
    if (!std::isfinite(stated) || stated < largestMagnitude || tooWide) {
        covering[0] = stats[0] < 0.0f ? -largestMagnitude : largestMagnitude;
        covering[1] = stats[1] < 0.0f ? -largestMagnitude : largestMagnitude;
    }
    // If the stated entries 2 and 3 pass the sign rule as unsigned but the real extremes do not
    // and a negative value exists, the real extremes replace them, so the rule no longer marks the
    // channel unsigned.
    if (UnsignedBySignRule(stats[2], stats[3]) && !UnsignedBySignRule(largest, smallest) && smallest < 0.0f) {
        covering[2] = largest;
        covering[3] = smallest;
    }
    return covering;
}

SparseVolumeSource MakeSparseVolumeSource(const SparseFrame& frame, const FrameFacts& facts)
{
    // The fact arrays hold one entry per channel, indexed like frame.channels.
    assert(facts.largestValues.size() == frame.channelCount && facts.smallestValues.size() == frame.channelCount);
    SparseVolumeSource source;
    source.frame = &frame;
    std::copy(frame.blockBoundsMin, frame.blockBoundsMin + 3, source.bounds.begin());
    std::copy(frame.blockBoundsMax, frame.blockBoundsMax + 3, source.bounds.begin() + 3);
    for (uint64_t c = 0; c < frame.channelCount; ++c) {
        const SparseFrameChannel& channel = frame.channels[c];
        std::array<float, 16>& transform = source.gridTransforms.emplace_back();
        std::copy(channel.gridTransform, channel.gridTransform + 16, transform.begin());
        source.channelNames.emplace_back(channel.name);
        std::array<float, 4> stats;
        std::copy(channel.stats, channel.stats + 4, stats.begin());
        source.channelStats.push_back(CoveringStats(stats, facts.smallestValues[c], facts.largestValues[c]));
    }
    return source;
}

std::vector<BlockChunk> BuildBlockChunks(const SparseVolumeSource& source, uint32_t limit)
{
    // Below one spatial block's channel blocks a chunk could end up empty.
    assert(limit >= Voxtrel::MAX_CHANNEL_COUNT);
    const SparseFrame& frame = *source.frame;
    const SpatialBlockInfo* blocks = frame.spatialBlocks;
    const auto spatialCount = uint32_t(frame.spatialBlockCount);
    const auto channelBlockCount = uint32_t(frame.channelBlockCount);
    const auto channelCount = uint32_t(frame.channelCount);
    // Exclusive end of block b's channel blocks, in 64 bits so that adding the count cannot wrap.
    auto blockEnd = [&](uint32_t b) {
        return uint64_t(uint32_t(blocks[b].firstChannelBlockIndex)) + uint32_t(blocks[b].channelBlockCount);
    };

    std::vector<BlockChunk> chunks;
    uint32_t s = 0;
    uint32_t c = 0;
    for (;;) {
        const auto hi = uint32_t(std::min<uint64_t>(uint64_t(s) + limit, spatialCount));
        // The search starts limit / channelCount blocks in, so a limit of 4096 with 8 channels
        // starts at s + 512, and it never passes limit blocks.
        const auto lo = uint32_t(std::min<uint64_t>(hi, uint64_t(s) + limit / channelCount));
        // First block in [lo, hi) whose channel blocks reach the limit; hi when none does.
        uint32_t first = lo;
        uint32_t count = hi - lo;
        // A lower-bound binary search, valid because block ends grow with the block index.
        while (count > 0) {
            const uint32_t half = count / 2;
            if (blockEnd(first + half) < uint64_t(c) + limit) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        // With c = 0, a limit of 100 and block ends 40, 80 and 120, block 2 is the first to reach
        // the limit, so the chunk takes blocks 0 and 1.
        const uint32_t b = first;
        // b equals spatialCount only when the search ran to the frame's end without reaching the
        // limit; otherwise b may be hi, capping the chunk at limit spatial blocks.
        if (b == spatialCount) {
            break;
        }
        const auto next = uint32_t(blocks[b].firstChannelBlockIndex);
        chunks.push_back({int32_t(s), int32_t(c), int32_t(b - s), int32_t(next - c)});
        s = b;
        c = next;
    }
    // The tail chunk is always pushed, even for a frame without spatial blocks, where it starts at
    // 0 with no spatial blocks.
    chunks.push_back({int32_t(s), int32_t(c), int32_t(spatialCount - s), int32_t(channelBlockCount - c)});
    return chunks;
}

} // namespace Velmar::QM::Compression
