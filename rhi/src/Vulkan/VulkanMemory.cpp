/*
 * Derives memory choices and sizes from device properties and limits without calling Vulkan: the
 * order in which memory types are tried, a buffer's size alignment, and flush or invalidate ranges
 * widened to whole atoms.
 */
#include "VulkanMemory.h"

#include <algorithm>

namespace Velmar::RHI::APIVulkan {

namespace {
constexpr uint32_t USAGE_CONSTANT_BUFFER = 4;
constexpr uint32_t USAGE_SHADER_RESOURCE = 8;
} // namespace

MemoryTypeCandidates GetMemoryTypeCandidates(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                                             VkMemoryPropertyFlags wanted)
{
    MemoryTypeCandidates result;
    // Clamped to the array size, so a driver's count can never index past memoryTypes or shift a
    // bit past 31.
    const uint32_t typeCount = std::min<uint32_t>(properties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    uint32_t taken = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < typeCount; ++i) {
            const uint32_t bit = 1u << i;
            if ((typeBits & bit) == 0 || (taken & bit) != 0) {
                continue;
            }
            const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
            // Example: if wanted is HOST_VISIBLE|HOST_COHERENT, type 0 has exactly those and type
            // 1 adds HOST_CACHED, the result is [0, 1]; taken keeps type 0 out of the second pass.
            const bool fits = pass == 0 ? flags == wanted : (flags & wanted) == wanted;
            if (fits) {
                result.indices[result.count++] = i;
                taken |= bit;
            }
        }
    }
    return result;
}

uint64_t GetBufferSizeAlignment(const VkPhysicalDeviceLimits& limits, uint32_t usage)
{
    // A nonCoherentAtomSize of 0 would give alignment 0; the floor keeps the result at least 1.
    uint64_t alignment = std::max<uint64_t>(limits.nonCoherentAtomSize, 1);
    if (usage & USAGE_SHADER_RESOURCE) {
        alignment = std::max<uint64_t>({alignment, limits.minTexelBufferOffsetAlignment,
                                        limits.minStorageBufferOffsetAlignment});
    }
    if (usage & USAGE_CONSTANT_BUFFER) {
        alignment = std::max<uint64_t>(alignment, limits.minUniformBufferOffsetAlignment);
    }
    return alignment;
}

MappedRange AlignMappedRange(uint64_t offset, uint64_t size, uint64_t atomSize, uint64_t memorySize)
{
    MappedRange range;
    range.offset = AlignDown(offset, atomSize);
    // A range reaching past 2^64 ends where the allocation does.
    const std::optional<uint64_t> alignedEnd =
        size <= UINT64_MAX - offset ? AlignUp(offset + size, atomSize) : std::nullopt;
    // Example: offset 100, size 50, atom 64, memory 256 gives offset 64, end 192, size 128. If
    // offset+size overflows, the end is memorySize, or the last whole atom when memorySize is 0.
    uint64_t end = alignedEnd.value_or(memorySize != 0 ? memorySize : AlignDown(UINT64_MAX, atomSize));
    if (memorySize != 0 && end > memorySize) {
        end = memorySize;
    }
    // An end at or before the offset gives size 0 instead of wrapping.
    range.size = end > range.offset ? end - range.offset : 0;
    return range;
}

} // namespace Velmar::RHI::APIVulkan
