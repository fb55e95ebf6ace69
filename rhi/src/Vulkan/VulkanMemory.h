// Memory type choice, size rounding and mapped-range alignment: pure functions over device facts.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include "Core/Alignment.h"

#include <cstdint>
#include <optional>

namespace Velmar::RHI::APIVulkan {

using RHI::AlignDown;
using RHI::AlignUp;

// Memory types to try, in order: first those whose properties equal the wanted ones exactly, then those
// that hold them among others; only types allowed by typeBits, each at most once.
struct MemoryTypeCandidates {
    uint32_t count = 0;
    uint32_t indices[VK_MAX_MEMORY_TYPES] = {};
};
MemoryTypeCandidates GetMemoryTypeCandidates(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                                             VkMemoryPropertyFlags wanted);

// Alignment of a created buffer's size: the non-coherent atom, raised for shader-resource (texel and
// storage offset) and constant-buffer (uniform offset) usage. usage holds ResourceUsage bits.
uint64_t GetBufferSizeAlignment(const VkPhysicalDeviceLimits& limits, uint32_t usage);

// A range of a non-coherent allocation widened to whole atoms, as flush and invalidate require: the
// offset rounded down, the end rounded up and clamped to the allocation's end.
struct MappedRange {
    uint64_t offset = 0;
    uint64_t size = 0;
};
MappedRange AlignMappedRange(uint64_t offset, uint64_t size, uint64_t atomSize, uint64_t memorySize);

} // namespace Velmar::RHI::APIVulkan
