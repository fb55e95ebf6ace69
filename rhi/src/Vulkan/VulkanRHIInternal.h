// Helpers shared by the resource, descriptor and command parts of the Vulkan runtime.
#pragma once

#include "Vulkan/VulkanResources.h"

#include <cstdint>
#include <vector>

namespace Velmar::RHI::APIVulkan {

// Allocates memory for requirements, trying the memory types in GetMemoryTypeCandidates order; false
// when every candidate fails. size overrides the requirement's size when not 0.
bool AllocateVulkanMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                          const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted, uint64_t size,
                          VulkanMemoryAllocation& allocation);

// One descriptor write per location, all in one vkUpdateDescriptorSets call. Exactly one of the
// payloads is given. VRHI_INVALID_ARGUMENT (nothing written) when a location names no set or binding
// of its heap.
ReturnCode WriteDescriptors(VkDevice device, uint64_t count, const DescriptorLocation* locations,
                            VkDescriptorType type, const VkDescriptorBufferInfo* bufferInfo,
                            const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelView);

// Transitions of resources that the runtime tracks; a host resource's prior use is unknown again in
// every new recording of the core (currentFenceValue tells the recordings apart).
void TransitionTrackedBuffer(BarrierBatch& batch, VulkanBuffer& buffer, uint64_t currentFenceValue, uint32_t stages,
                             uint32_t access);
void TransitionTrackedTexture(BarrierBatch& batch, VulkanTextureData& texture, uint64_t currentFenceValue,
                              VkImageLayout layout, uint32_t stages);

// Flushes or invalidates a byte range of a buffer's host-visible memory when it is not coherent, widened
// to whole non-coherent atoms of the allocation.
void FlushBufferRange(const VulkanBuffer& buffer, uint64_t offset, uint64_t size);
void InvalidateBufferRange(const VulkanBuffer& buffer, uint64_t offset, uint64_t size);

// One layout per set; on failure none is left behind and layouts is empty.
ReturnCode BuildDescriptorSetLayouts(VkDevice device, uint64_t setsCount, const DescriptorSetDesc* sets,
                                     std::vector<VkDescriptorSetLayout>& layouts);

// Bytes of one texel of a texture format the runtime can upload to (0 for other formats).
uint32_t GetTexelSize(VkFormat format);

} // namespace Velmar::RHI::APIVulkan
