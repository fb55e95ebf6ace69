/*
 * Places each upload in a circular buffer after the newest pending region, wrapping to 0 when the
 * tail is too short. Regions whose fence value has completed are dropped from the front first. A
 * request that fits nowhere returns nothing.
 */
#include "Core/UploadRingAllocator.h"

#include "Core/Alignment.h"

namespace Velmar::RHI {

UploadRingAllocator::UploadRingAllocator(uint64_t capacity, uint64_t alignment)
    : m_Capacity(capacity), m_Alignment(alignment == 0 ? 1 : alignment)
{
}

std::optional<uint64_t> UploadRingAllocator::Allocate(uint64_t size, uint64_t fenceValue, uint64_t completedFenceValue)
{
    if (size == 0 || size >= m_Capacity) {
        return std::nullopt;
    }
    const std::optional<uint64_t> alignedSize = AlignUp(size, m_Alignment);
    // An empty AlignUp result is treated as no room. Example: size 100 with alignment 64 rounds to
    // 128.
    if (!alignedSize || *alignedSize > m_Capacity) {
        return std::nullopt;
    }
    const uint64_t rounded = *alignedSize;

    // Regions are kept oldest first, so completed ones are all at the front.
    while (!m_Regions.empty() && m_Regions.front().fenceValue <= completedFenceValue) {
        m_Regions.pop_front();
    }

    uint64_t offset = 0;
    if (m_Regions.empty()) {
        // With nothing pending, writing continues at the last end. Example: capacity 256, write
        // offset 200, rounded 64 gives 264 > 256, so the region starts at 0.
        offset = m_WriteOffset + rounded <= m_Capacity ? m_WriteOffset : 0;
    } else {
        const Region& oldest = m_Regions.front();
        const Region& newest = m_Regions.back();
        if (newest.begin >= oldest.begin) {
            // Pending bytes lie in [oldest.begin, newest.end): free space after them and before them.
            if (newest.end + rounded <= m_Capacity) {
                offset = newest.end;
            } else if (rounded <= oldest.begin) {
                offset = 0;
            } else {
                return std::nullopt;
            }
        } else {
            // Pending bytes wrap around the end: the free space is between the newest and the oldest.
            if (newest.end + rounded <= oldest.begin) {
                offset = newest.end;
            } else {
                return std::nullopt;
            }
        }
    }

    // A region that directly follows the newest one and has the same fence value extends it rather
    // than adding a new entry.
    if (!m_Regions.empty() && m_Regions.back().end == offset && m_Regions.back().fenceValue == fenceValue) {
        m_Regions.back().end = offset + rounded;
    } else {
        m_Regions.push_back(Region{offset, offset + rounded, fenceValue});
    }
    m_WriteOffset = offset + rounded;
    return offset;
}

} // namespace Velmar::RHI
