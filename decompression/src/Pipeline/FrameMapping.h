#pragma once

#include <cstdint>
#include <optional>

#include <Velmar/VelmarDecompressionTypes.h>

namespace Velmar::QM::Decompression {

// The part of a sequence header that turns frame numbers into stored frames.
struct FrameMappingParams {
    int32_t sequenceStartIndex = 0;
    // The header's word taken as signed: an increment of 0xFFFFFFFF counts backwards by one.
    int32_t sequenceIndexIncrement = 1;
    uint32_t frameCount = 0;
    bool hasDeltaFrames = false;
};

// Stored frame index for a frame number, or nothing when the number is not finite, leaves the
// 32-bit range or maps outside the stored frames. Computed in 64 bits so that no start or increment
// of a file can overflow, divide by zero or trap (INT32_MIN / -1).
std::optional<uint32_t> MapFrameNumber(float frameNumber, const FrameMappingParams& params);

// Inclusive range of frame numbers, from the first frame's number to the last one's (below the first
// with a negative increment); a sequence without frames ends one increment before its start.
FrameRange ComputeFrameRange(const FrameMappingParams& params);

} // namespace Velmar::QM::Decompression
