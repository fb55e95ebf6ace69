/*
 * Helpers shared by the Vulkan backend for memory, descriptors, barriers and mapped ranges. Memory
 * allocation tries each acceptable memory type in turn, and descriptor writes are checked against
 * the bindings a VulkanDescriptorHeap recorded when it was built. Buffer and texture transitions
 * reset their tracked state once per fence value before adding a barrier to the caller's batch.
 * Flush and invalidate act only on memory that is not host-coherent, and BuildDescriptorSetLayouts
 * turns binding lists into set layouts for heaps and pipeline layouts alike.
 */
#include "Vulkan/VulkanRHIInternal.h"

#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanMemory.h"
#include "Vulkan/VulkanRHIStatic.h"
#include "Vulkan/VulkanResult.h"

#include <algorithm>
#include <array>

namespace Velmar::RHI::APIVulkan {

bool AllocateVulkanMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                          const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted, uint64_t size,
                          VulkanMemoryAllocation& allocation)
{
    // Candidates are tried in the order GetMemoryTypeCandidates gives; the first type that
    // allocates wins, and if all fail, allocation is left untouched and false is returned.
    const MemoryTypeCandidates candidates =
        GetMemoryTypeCandidates(properties, requirements.memoryTypeBits, wanted);
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // A size of 0 asks for requirements.size.
    info.allocationSize = size != 0 ? size : requirements.size;
    for (uint32_t i = 0; i < candidates.count; ++i) {
        info.memoryTypeIndex = candidates.indices[i];
        VkDeviceMemory memory = VK_NULL_HANDLE;
        if (vkAllocateMemory(device, &info, nullptr, &memory) == VK_SUCCESS) {
            allocation = {};
            allocation.memory = memory;
            // Each call makes its own VkDeviceMemory, so the allocation starts at offset 0 and
            // spans its whole size.
            allocation.offset = 0;
            allocation.size = info.allocationSize;
            allocation.propertyFlags = properties.memoryTypes[info.memoryTypeIndex].propertyFlags;
            allocation.typeIndex = info.memoryTypeIndex;
            return true;
        }
    }
    return false;
}

namespace {

bool HeapHasBinding(const VulkanDescriptorHeap& heap, uint32_t set, uint32_t binding)
{
    // True only when set indexes both an allocated set and a recorded binding list, and that list
    // declares the binding number.
    if (set >= heap.sets.size() || set >= heap.bindings.size()) {
        return false;
    }
    const std::vector<DescriptorBinding>& bindings = heap.bindings[set];
    return std::any_of(bindings.begin(), bindings.end(),
                       [binding](const DescriptorBinding& b) { return b.binding == binding; });
}

} // namespace

ReturnCode WriteDescriptors(VkDevice device, uint64_t count, const DescriptorLocation* locations,
                            VkDescriptorType type, const VkDescriptorBufferInfo* bufferInfo,
                            const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelView)
{
    if (count != 0 && locations == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Views are written for almost every dispatch, nearly always to one location: no allocation then.
    std::array<VkWriteDescriptorSet, 4> inlineWrites{};
    // Up to four writes use the stack array; example: a count of 3 fills inlineWrites, a count of
    // 5 allocates a vector of five.
    std::vector<VkWriteDescriptorSet> manyWrites;
    VkWriteDescriptorSet* writes = inlineWrites.data();
    if (count > inlineWrites.size()) {
        manyWrites.resize(count);
        writes = manyWrites.data();
    }
    // Every location is checked before vkUpdateDescriptorSets runs, so one bad location returns an
    // error with no set changed.
    for (uint64_t i = 0; i < count; ++i) {
        const DescriptorLocation& location = locations[i];
        const auto* heap = static_cast<const VulkanDescriptorHeap*>(location.heap);
        if (heap == nullptr || !HeapHasBinding(*heap, location.descriptorSet, location.offsetInSet)) {
            return VRHI_INVALID_ARGUMENT;
        }
        VkWriteDescriptorSet& write = writes[i];
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = heap->sets[location.descriptorSet];
        // offsetInSet is used as the binding number; one descriptor at array element 0 is written.
        write.dstBinding = location.offsetInSet;
        write.dstArrayElement = 0;
        write.descriptorCount = 1;
        write.descriptorType = type;
        // Every write shares the same info pointers, so all locations receive the same resource;
        // Vulkan reads only the pointer that matches the descriptor type.
        write.pBufferInfo = bufferInfo;
        write.pImageInfo = imageInfo;
        write.pTexelBufferView = texelView;
    }
    vkUpdateDescriptorSets(device, static_cast<uint32_t>(count), writes, 0, nullptr);
    return VRHI_SUCCESS;
}

void TransitionTrackedBuffer(BarrierBatch& batch, VulkanBuffer& buffer, uint64_t currentFenceValue, uint32_t stages,
                             uint32_t access)
{
    // Internal buffers keep their tracked state across recordings; others reset it to unknown once
    // per new fence value, so the next barrier assumes nothing about earlier access.
    if (!buffer.isInternal && buffer.trackedFenceValue != currentFenceValue) {
        // Buffers have no layout, so UNDEFINED only fills the field.
        buffer.state = MakeUnknownState(VK_IMAGE_LAYOUT_UNDEFINED);
        buffer.trackedFenceValue = currentFenceValue;
    }
    TransitionBuffer(batch, buffer.buffer, buffer.state, stages, access);
}

void TransitionTrackedTexture(BarrierBatch& batch, VulkanTextureData& texture, uint64_t currentFenceValue,
                              VkImageLayout layout, uint32_t stages)
{
    if (!texture.isInternal && texture.trackedFenceValue != currentFenceValue) {
        // The host learns the layout the runtime leaves at every start of recording and keeps it; what
        // it did with the image in between is unknown.
        texture.state = MakeUnknownState(texture.state.layout);
        texture.trackedFenceValue = currentFenceValue;
    }
    TransitionTexture(batch, texture.image, texture.aspectMask, texture.state, layout, stages);
    // The texture's layout field mirrors the tracked state after the transition.
    texture.layout = static_cast<VkImageLayout>(texture.state.layout);
}

namespace {

VkMappedMemoryRange MakeRange(const VulkanBuffer& buffer, uint64_t offset, uint64_t size)
{
    // offset is relative to the buffer and is shifted by the allocation's offset before
    // AlignMappedRange fits it to nonCoherentAtomSize within the allocation's size.
    const MappedRange range = AlignMappedRange(buffer.allocation.offset + offset, size, buffer.nonCoherentAtomSize,
                                               buffer.allocation.size);
    VkMappedMemoryRange result{};
    result.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    result.memory = buffer.allocation.memory;
    result.offset = range.offset;
    result.size = range.size;
    return result;
}

} // namespace

void FlushBufferRange(const VulkanBuffer& buffer, uint64_t offset, uint64_t size)
{
    // Host-coherent memory needs no explicit flush or invalidate, so nothing is done.
    if (buffer.IsHostCoherent()) {
        return;
    }
    const VkMappedMemoryRange range = MakeRange(buffer, offset, size);
    vkFlushMappedMemoryRanges(buffer.device, 1, &range);
}

void InvalidateBufferRange(const VulkanBuffer& buffer, uint64_t offset, uint64_t size)
{
    if (buffer.IsHostCoherent()) {
        return;
    }
    const VkMappedMemoryRange range = MakeRange(buffer, offset, size);
    vkInvalidateMappedMemoryRanges(buffer.device, 1, &range);
}

ReturnCode BuildDescriptorSetLayouts(VkDevice device, uint64_t setsCount, const DescriptorSetDesc* sets,
                                     std::vector<VkDescriptorSetLayout>& layouts)
{
    // One layout per set, in order; each binding holds one descriptor visible to all shader
    // stages, and the bindings vector is reused from set to set.
    layouts.clear();
    layouts.reserve(setsCount);
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint64_t s = 0; s < setsCount; ++s) {
        const DescriptorSetDesc& set = sets[s];
        bindings.assign(set.bindingsCount, VkDescriptorSetLayoutBinding{});
        for (uint64_t b = 0; b < set.bindingsCount; ++b) {
            bindings[b].binding = set.bindings[b].binding;
            bindings[b].descriptorType = static_cast<VkDescriptorType>(ToVkDescriptorType(set.bindings[b].type));
            bindings[b].descriptorCount = 1;
            bindings[b].stageFlags = VK_SHADER_STAGE_ALL;
            bindings[b].pImmutableSamplers = nullptr;
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = static_cast<uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        const VkResult result = vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
        if (result != VK_SUCCESS || layout == VK_NULL_HANDLE) {
            // On failure the layouts built so far are destroyed and the vector is left empty, so
            // the caller has nothing to release.
            for (VkDescriptorSetLayout made : layouts) {
                vkDestroyDescriptorSetLayout(device, made, nullptr);
            }
            layouts.clear();
            return ToFailureCode(result);
        }
        layouts.push_back(layout);
    }
    return VRHI_SUCCESS;
}

// Bytes per texel for the listed formats and 0 for any other; example: R16G16B16A16_SFLOAT is four
// 16-bit channels, so 8 bytes.
uint32_t GetTexelSize(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R32_SFLOAT:
        return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
        return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
        return 16;
    case VK_FORMAT_R16_SFLOAT:
        return 2;
    default:
        return 0;
    }
}

} // namespace Velmar::RHI::APIVulkan
