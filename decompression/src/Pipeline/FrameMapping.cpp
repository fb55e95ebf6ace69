#include "Pipeline/FrameMapping.h"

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
    if (count == 0) {
        // start - increment keeps the range empty while it is representable; the one valid empty
        // header (start -2147483648, increment 1) is not, so it gets a plain empty range.
        const int64_t end = start - int64_t(params.sequenceIndexIncrement);
        if (params.sequenceIndexIncrement == 0 || end < INT32_LOW) {
            return FrameRange{0, -1};
        }
        return FrameRange{int32_t(start), int32_t(end)};
    }
    const uint64_t span = (count - 1) * uint64_t(params.sequenceIndexIncrement);
    if (span > uint64_t(INT32_HIGH - start)) {
        // Only a header that failed its own validity check gets here.
        return FrameRange{int32_t(start), int32_t(INT32_HIGH)};
    }
    return FrameRange{int32_t(start), int32_t(start + int64_t(span))};
}

} // namespace Velmar::QM::Decompression
