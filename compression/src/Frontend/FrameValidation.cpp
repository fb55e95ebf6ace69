/*
 * Decides whether a host's sparse frame can be stored, in stages that each lean on the ones
 * before. Counts, array pointers and block bounds come first, then every channel's name and grid,
 * then the spatial block records against the channel-block arrays, then distinct block positions,
 * and last every voxel. The positions that SpatialBlocksValid packs feed PositionsDistinct.
 * VoxelsValid indexes per-channel facts by channel indices that SpatialBlocksValid has already
 * matched to mask bits below channelCount.
 */
#include "Frontend/FrameValidation.h"

#include "SequenceFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace Velmar::QM::Compression {

namespace {

using Voxtrel::MAX_CHANNEL_COUNT;
using Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;
// What the public header promises hosts is what the format stores.
static_assert(VELMAR_COMPRESSION_MAX_CHANNEL_COUNT == MAX_CHANNEL_COUNT);
static_assert(VELMAR_COMPRESSION_BLOCK_VOXEL_COUNT == VEL_BLOCK_ELEMENTS_COUNT);

// A null channel array fails the frame, as does any channel with a null or too long name, a grid
// the encoder cannot store, or a name used twice.
bool ChannelsValid(const SparseFrame& frame)
{
    if (frame.channels == nullptr) {
        return false;
    }
    for (uint64_t c = 0; c < frame.channelCount; ++c) {
        const SparseFrameChannel& channel = frame.channels[c];
        if (channel.name == nullptr || std::strlen(channel.name) > Voxtrel::VEL_MAX_STRING_LENGTH) {
            return false;
        }
        // The encoder's own rule for what a channel header may carry (grid transform, grid size).
        std::array<float, 16> gridTransform;
        std::copy(channel.gridTransform, channel.gridTransform + 16, gridTransform.begin());
        std::array<uint16_t, 3> blockGridSize;
        for (int axis = 0; axis < 3; ++axis) {
            // This fits a uint16_t because ValidateFrame checks the bound before calling here: the
            // largest bound, 65534, gives 65535.
            blockGridSize[axis] = uint16_t(frame.blockBoundsMax[axis] + 1);
        }
        if (!Voxtrel::IsStorableChannelGrid(gridTransform, blockGridSize)) {
            return false;
        }
        // The file keys a channel's parameters by its name: two channels of one name would share them.
        for (uint64_t earlier = 0; earlier < c; ++earlier) {
            if (std::strcmp(frame.channels[earlier].name, channel.name) == 0) {
                return false;
            }
        }
    }
    return true;
}

// Also collects the blocks' positions.
bool SpatialBlocksValid(const SparseFrame& frame, std::vector<uint32_t>& positions)
{
    // One bit per channel. A channelCount of 3 gives 0b111, and any mask bit outside it names a
    // channel the frame lacks.
    const uint32_t channelBits = (1u << frame.channelCount) - 1;
    positions.reserve(frame.spatialBlockCount);
    // Index of the first channel block not yet claimed. Blocks must claim channel blocks
    // contiguously, in record order, starting at 0.
    uint64_t next = 0;
    for (uint64_t b = 0; b < frame.spatialBlockCount; ++b) {
        const SpatialBlockInfo& block = frame.spatialBlocks[b];
        const int32_t coordinates[3] = {block.blockX, block.blockY, block.blockZ};
        for (int axis = 0; axis < 3; ++axis) {
            if (coordinates[axis] < 0 || coordinates[axis] > std::min(MAX_BLOCK_COORDINATE, frame.blockBoundsMax[axis])) {
                return false;
            }
        }
        // next never exceeds channelBlockCount, so the subtraction cannot wrap. A block whose run
        // would reach past the array fails here.
        if (block.firstChannelBlockIndex < 0 || uint64_t(block.firstChannelBlockIndex) != next ||
            block.channelBlockCount < 0 || uint64_t(block.channelBlockCount) > frame.channelBlockCount - next) {
            return false;
        }
        const auto mask = uint32_t(block.channelMask);
        // The mask may name only existing channels, and exactly as many as the block has channel
        // blocks: mask 0b101 needs a count of 2.
        if ((mask & ~channelBits) != 0 || std::popcount(mask) != block.channelBlockCount) {
            return false;
        }
        // The block's channel blocks are its mask's channels, in ascending order.
        uint32_t remaining = mask;
        for (int32_t j = 0; j < block.channelBlockCount; ++j) {
            // The lowest set bit is taken and then cleared. Mask 0b101 gives channel 0 for channel
            // block next and channel 2 for next + 1.
            const int channel = std::countr_zero(remaining);
            remaining &= remaining - 1;
            if (frame.channelIndices[next + j] != channel) {
                return false;
            }
        }
        next += uint64_t(block.channelBlockCount);
        // Each coordinate is at most 511 (nine bits), so X in bits 18-26, Y in 9-17 and Z in 0-8
        // give each position its own key: (1, 2, 3) packs to 263171.
        positions.push_back(uint32_t(block.blockX) << 18 | uint32_t(block.blockY) << 9 | uint32_t(block.blockZ));
    }
    // Every channel block must belong to some spatial block; channel blocks left over after the
    // last record fail the frame.
    return next == frame.channelBlockCount;
}

// Two blocks at one position would make the frame ambiguous, and blocks whose headers are all alike
// code to zero bits, which the file only allows for a handful of them.
bool PositionsDistinct(std::vector<uint32_t>& positions)
{
    // Sorting in place puts equal keys side by side, so one adjacent_find pass finds any repeat.
    std::sort(positions.begin(), positions.end());
    return std::adjacent_find(positions.begin(), positions.end()) == positions.end();
}

// Every voxel within the half-float range the decoder gives back; measures each channel's values.
// Channel indices are known to be valid.
bool VoxelsValid(const SparseFrame& frame, FrameFacts& facts)
{
    // Every entry starts at zero, so a channel's largest value is never below 0 and its smallest
    // never above 0. A channel with no blocks keeps all three at 0.
    facts.largestMagnitudes.assign(frame.channelCount, 0.0f);
    facts.largestValues.assign(frame.channelCount, 0.0f);
    facts.smallestValues.assign(frame.channelCount, 0.0f);
    const float* values = frame.channelBlockData;
    // The values of channel block i are the VEL_BLOCK_ELEMENTS_COUNT floats that start at i times
    // that count.
    for (uint64_t i = 0; i < frame.channelBlockCount; ++i, values += VEL_BLOCK_ELEMENTS_COUNT) {
        float largest = 0.0f;
        float smallest = 0.0f;
        for (uint32_t v = 0; v < VEL_BLOCK_ELEMENTS_COUNT; ++v) {
            const float value = values[v];
            // Also false for NaN.
            if (!(std::fabs(value) <= VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE)) {
                return false;
            }
            largest = std::max(largest, value);
            smallest = std::min(smallest, value);
        }
        const auto channel = size_t(frame.channelIndices[i]);
        facts.largestValues[channel] = std::max(facts.largestValues[channel], largest);
        facts.smallestValues[channel] = std::min(facts.smallestValues[channel], smallest);
        // Taken from the running extremes, so it ends as the channel's largest absolute value:
        // extremes 3 and -5 give 5.
        facts.largestMagnitudes[channel] = std::max(facts.largestValues[channel], -facts.smallestValues[channel]);
    }
    return true;
}

} // namespace

ReturnCode ValidateFrame(const CompressFrameDesc* desc, FrameFacts* facts)
{
    if (desc == nullptr || desc->sparseFrame == nullptr || facts == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    const SparseFrame& frame = *desc->sparseFrame;
    // Checked before the empty case, so even an empty frame needs a storable channel count.
    if (frame.channelCount > MAX_CHANNEL_COUNT) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (frame.channelBlockCount == 0) {
        *facts = {};
        return VRHI_SUCCESS;
    }
    const bool countsValid = frame.channelCount >= 1 && frame.spatialBlockCount >= 1 &&
                             frame.channelBlockCount >= frame.spatialBlockCount &&
                             frame.channelBlockCount <= Voxtrel::VEL_MAX_CHANNEL_BLOCK_COUNT;
    const bool arraysGiven = frame.spatialBlocks != nullptr && frame.channelBlockData != nullptr &&
                             frame.channelIndices != nullptr;
    bool boundsValid = true;
    for (int axis = 0; axis < 3; ++axis) {
        boundsValid = boundsValid && frame.blockBoundsMax[axis] >= 0 && frame.blockBoundsMax[axis] <= MAX_BLOCK_BOUND;
    }
    std::vector<uint32_t> positions;
    // The short-circuit order matters. ChannelsValid relies on the bounds being checked first, and
    // PositionsDistinct runs only on the complete list that SpatialBlocksValid collected.
    if (!countsValid || !arraysGiven || !boundsValid || !ChannelsValid(frame) || !SpatialBlocksValid(frame, positions) ||
        !PositionsDistinct(positions)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Measured into a local, so on failure the caller's facts stay as they were.
    FrameFacts measured;
    if (!VoxelsValid(frame, measured)) {
        return VRHI_INVALID_ARGUMENT;
    }
    *facts = std::move(measured);
    return VRHI_SUCCESS;
}

} // namespace Velmar::QM::Compression
