// Offset bookkeeping of the upload ring: hands out regions of a fixed-size buffer and never one that
// work still pending on the GPU may read. Each region remembers the fence value of the recording that
// reads it; a region is free again once the completed fence value has reached that value.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace Velmar::RHI {

class UploadRingAllocator {
public:
    // alignment: the step of every offset and size, such as the atom by which non-coherent memory is
    // flushed; 0 or 1 where writes need no rounding.
    UploadRingAllocator(uint64_t capacity, uint64_t alignment);

    // Offset of a region of size bytes read by the recording that completes at fenceValue, or nothing
    // when the size is 0, not below the capacity, or no free region is large enough (the caller then
    // uploads through a buffer of its own).
    std::optional<uint64_t> Allocate(uint64_t size, uint64_t fenceValue, uint64_t completedFenceValue);

    uint64_t GetCapacity() const { return m_Capacity; }
    uint64_t GetWriteOffset() const { return m_WriteOffset; }
    size_t GetPendingRegionCount() const { return m_Regions.size(); }

private:
    struct Region {
        uint64_t begin;
        uint64_t end;
        uint64_t fenceValue;
    };

    uint64_t m_Capacity;
    uint64_t m_Alignment;
    uint64_t m_WriteOffset = 0;
    std::deque<Region> m_Regions; // oldest first, in ring order
};

} // namespace Velmar::RHI
