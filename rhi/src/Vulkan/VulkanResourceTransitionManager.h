// Turns "what a command does with a resource" into Vulkan pipeline barriers.
//
// Every buffer and texture carries a VulkanResourceState describing its last write (or layout
// transition) and the reads since. Each recording operation requests the accesses of its command into a
// BarrierBatch, which is recorded as one vkCmdPipelineBarrier per (source stages, destination stages)
// pair just before the command.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Velmar::RHI::APIVulkan {

// Access bits that modify memory; anything else only reads.
constexpr uint32_t VULKAN_WRITE_ACCESS_MASK =
    VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

// One slot per legacy pipeline-stage bit (TOP_OF_PIPE 0x1 .. ALL_COMMANDS 0x10000).
constexpr uint32_t VULKAN_TRACKED_STAGE_COUNT = 17;

struct VulkanResourceState {
    // Stages and access of the last write or layout transition; the next barrier makes that access
    // available. A new resource counts as last touched by the host (buffers) or by anything (textures).
    uint32_t writeStages = VK_PIPELINE_STAGE_HOST_BIT;
    uint32_t writeAccess = 0;
    // Stages that read since the last write: a later write must wait for all of them.
    uint32_t readStages = 0;
    // Access and stages of the latest request, read or write: a barrier's source access holds that access
    // besides the write, when its source stages cover those stages.
    uint32_t lastAccess = 0;
    uint32_t lastStages = 0;
    // Image layout (textures only).
    uint32_t layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Per stage: the read accesses to which the last write has been made visible.
    std::array<uint32_t, VULKAN_TRACKED_STAGE_COUNT> visibleAccess{};
};

// A buffer the runtime created: nothing but the host has touched it.
VulkanResourceState MakeCreatedBufferState();
// A texture the runtime created: undefined contents, ordered after all prior commands.
VulkanResourceState MakeCreatedTextureState();
// A resource whose prior use is unknown (host-registered, or a new recording of a host core): the first
// barrier waits for all commands and makes every write available.
VulkanResourceState MakeUnknownState(uint32_t layout);

uint32_t GetAccessMaskForLayout(VkImageLayout layout);
VkImageAspectFlags GetAspectMaskForFormat(VkFormat format);

class BarrierBatch {
public:
    struct Group {
        VkPipelineStageFlags srcStages = 0;
        VkPipelineStageFlags dstStages = 0;
        std::vector<VkBufferMemoryBarrier> bufferBarriers;
        std::vector<VkImageMemoryBarrier> imageBarriers;
    };

    void AddBufferBarrier(VkPipelineStageFlags src, VkPipelineStageFlags dst, const VkBufferMemoryBarrier& barrier);
    void AddImageBarrier(VkPipelineStageFlags src, VkPipelineStageFlags dst, const VkImageMemoryBarrier& barrier);

    bool Empty() const { return m_Used == 0; }
    // Groups in ascending (source, destination) order: the order in which they are recorded.
    std::span<const Group> GetGroups();
    // Empties the batch but keeps its storage: a batch reused for every command allocates nothing once
    // it has seen its largest command.
    void Clear();

private:
    Group& FindGroup(VkPipelineStageFlags src, VkPipelineStageFlags dst);
    std::vector<Group> m_Groups; // the first m_Used are in use
    size_t m_Used = 0;
    bool m_Sorted = true;
};

void TransitionBuffer(BarrierBatch& batch, VkBuffer buffer, VulkanResourceState& state, uint32_t dstStages,
                      uint32_t dstAccess);

// Used for 2D and 3D textures alike: a storage image written by consecutive passes gets its barrier even
// though its layout stays GENERAL.
void TransitionTexture(BarrierBatch& batch, VkImage image, VkImageAspectFlags aspect, VulkanResourceState& state,
                       VkImageLayout newLayout, uint32_t dstStages);

// Records one vkCmdPipelineBarrier per stage pair of the batch, then empties it.
void FlushBarriers(BarrierBatch& batch, VkCommandBuffer commandBuffer, PFN_vkCmdPipelineBarrier cmdPipelineBarrier);

} // namespace Velmar::RHI::APIVulkan
