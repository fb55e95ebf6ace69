#include "Pipeline/FrameMapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Velmar::QM::Decompression {

namespace {
constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_HIGH = std::numeric_limits<int32_t>::max();

uint64_t SequenceIndexCount(const FrameMappingParams& params)
{
    // With delta frames stored frames alternate key and delta, and only key frames are numbered.
    return params.hasDeltaFrames ? (uint64_t(params.frameCount) + 1) / 2 : params.frameCount;
}
} // namespace

std::optional<uint32_t> MapFrameNumber(float frameNumber, const FrameMappingParams& params)
{
    if (!std::isfinite(frameNumber)) {
        return std::nullopt;
    }
    const float truncated = std::trunc(frameNumber);
    // 2147483648.0f is the first float above the range; -2147483648.0f is still inside.
    if (truncated < -2147483648.0f || truncated >= 2147483648.0f) {
        return std::nullopt;
    }
    if (params.sequenceIndexIncrement == 0) {
        return std::nullopt;
    }
    const int64_t f = int64_t(truncated);
    int64_t index = (f - int64_t(params.sequenceStartIndex)) / int64_t(params.sequenceIndexIncrement);
    if (params.hasDeltaFrames) {
        index *= 2;
    }
    if (index < 0 || index >= int64_t(params.frameCount)) {
        return std::nullopt;
    }
    return uint32_t(index);
}

FrameRange ComputeFrameRange(const FrameMappingParams& params)
{
    const uint64_t count = SequenceIndexCount(params);
    const int64_t start = params.sequenceStartIndex;
    const int64_t increment = params.sequenceIndexIncrement;
    if (count == 0) {
        // start - increment keeps the range empty while it is representable; an empty header such as
        // start -2147483648, increment 1 is not, so it gets a plain empty range.
        const int64_t end = start - increment;
        if (increment == 0 || end < INT32_LOW || end > INT32_HIGH) {
            return FrameRange{0, -1};
        }
        return FrameRange{int32_t(start), int32_t(end)};
    }
    // At most (2^32 - 1) x 2^31 in magnitude: no 64-bit overflow. The last number leaves the 32-bit
    // range only for a header that failed its own validity check or counts backwards past -2^31; the
    // range then stops at the last representable number.
    const int64_t end = start + int64_t(count - 1) * increment;
    return FrameRange{int32_t(start), int32_t(std::clamp(end, INT32_LOW, INT32_HIGH))};
}

} // namespace Velmar::QM::Decompression
