// Size and offset rounding shared by the GPU backends.
#pragma once

#include <cstdint>
#include <optional>

namespace Velmar::RHI {

// value rounded up to a multiple of alignment; nullopt when that is beyond 2^64 - 1, so that no size
// wraps round to a small one.
constexpr std::optional<uint64_t> AlignUp(uint64_t value, uint64_t alignment)
{
    if (alignment <= 1) {
        return value;
    }
    const uint64_t remainder = value % alignment;
    if (remainder == 0) {
        return value;
    }
    const uint64_t step = alignment - remainder;
    if (value > UINT64_MAX - step) {
        return std::nullopt;
    }
    return value + step;
}

constexpr uint64_t AlignDown(uint64_t value, uint64_t alignment)
{
    return alignment <= 1 ? value : value / alignment * alignment;
}

} // namespace Velmar::RHI
