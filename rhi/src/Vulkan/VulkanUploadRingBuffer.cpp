/*
 * Sets up and feeds the runtime's upload ring. Initialize creates the upload buffer through the
 * runtime, maps its memory once for the buffer's whole life and builds the ring allocator.
 * Allocate reserves a region tagged with the core's fence values, copies the caller's bytes in and
 * flushes them when the memory is not host-coherent. Release destroys the buffer and drops the
 * allocator, after which Allocate returns nothing.
 */
#include "Vulkan/VulkanUploadRingBuffer.h"

#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanMemory.h"
#include "Vulkan/VulkanRHI.h"
#include "Vulkan/VulkanResources.h"
#include "Vulkan/VulkanResult.h"

#include <cstring>

namespace Velmar::RHI::APIVulkan {

ReturnCode VulkanUploadRingBuffer::Initialize(Integration::VulkanGFXCore* /*core*/, VulkanRHI* runtime)
{
    Buffer* buffer = nullptr;
    const ReturnCode status = runtime->CreateBuffer(ms_BufferSize, ResourceHeapType::Upload, ResourceUsage::CopySource,
                                                    0, "UploadRingBuffer", &buffer);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    m_Buffer = static_cast<VulkanBuffer*>(buffer);
    void* mapping = nullptr;
    // Maps the whole memory once and keeps the pointer. A failure releases and deletes the buffer
    // so no half-made ring remains, and a success that yields no pointer still reports
    // VRHI_FAILED.
    const VkResult mapped = vkMapMemory(m_Buffer->device, m_Buffer->allocation.memory, 0, VK_WHOLE_SIZE, 0, &mapping);
    if (mapped != VK_SUCCESS || mapping == nullptr) {
        m_Buffer->Release();
        delete m_Buffer;
        m_Buffer = nullptr;
        return ToFailureCode(mapped);
    }
    m_Buffer->allocation.mapping = mapping;
    // The second value is 1 for coherent memory and the device's non-coherent atom size otherwise.
    m_Allocator.emplace(ms_BufferSize, m_Buffer->IsHostCoherent() ? 1 : m_Buffer->nonCoherentAtomSize);
    return VRHI_SUCCESS;
}

std::optional<uint64_t> VulkanUploadRingBuffer::Allocate(Integration::VulkanGFXCore* core, const void* data,
                                                         uint64_t size)
{
    if (m_Buffer == nullptr || data == nullptr) {
        return std::nullopt;
    }
    // The current value tags the region with the recording about to read it; the completed value
    // tells the allocator which earlier regions may be reused.
    const std::optional<uint64_t> offset =
        m_Allocator->Allocate(size, core->GetCurrentFenceValue(), core->GetCompletedFenceValue());
    if (!offset) {
        return std::nullopt;
    }
    std::memcpy(static_cast<uint8_t*>(m_Buffer->allocation.mapping) + *offset, data, size);
    if (!m_Buffer->IsHostCoherent()) {
        // Flushes only for non-coherent memory, using the offset and size passed through
        // AlignMappedRange with the atom size and the allocation's size.
        const MappedRange range =
            AlignMappedRange(*offset, size, m_Buffer->nonCoherentAtomSize, m_Buffer->allocation.size);
        VkMappedMemoryRange flush{};
        flush.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        flush.memory = m_Buffer->allocation.memory;
        flush.offset = range.offset;
        flush.size = range.size;
        vkFlushMappedMemoryRanges(m_Buffer->device, 1, &flush);
    }
    return offset;
}

void VulkanUploadRingBuffer::Release()
{
    if (m_Buffer != nullptr) {
        m_Buffer->Release();
        delete m_Buffer;
        m_Buffer = nullptr;
    }
    m_Allocator.reset();
}

} // namespace Velmar::RHI::APIVulkan
