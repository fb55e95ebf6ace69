/*
 * Decides, for each buffer or texture, whether a command's access needs a pipeline barrier, and
 * collects the needed barriers into a reusable batch. The shared state is each resource's
 * VulkanResourceState. RequestAccess reads and updates it. TransitionBuffer and TransitionTexture
 * turn its answer into buffer or image barriers, and BarrierBatch groups those barriers by source
 * and destination stage mask. FlushBarriers runs after all transitions for a command and before
 * the command is recorded; it emits the groups in sorted order and empties the batch. Writes and
 * layout changes always produce a barrier, while a read produces one only if the last write is not
 * yet visible to it.
 */
#include "VulkanResourceTransitionManager.h"

#include <algorithm>
#include <bit>

namespace Velmar::RHI::APIVulkan {

namespace {

// True when, for each stage bit in stages, every bit of access has been made visible there since
// the last write. Empty stages or zero access give true. A stage bit beyond the tracked slots
// gives false, so such stages always get a barrier.
bool IsVisible(const VulkanResourceState& state, uint32_t stages, uint32_t access)
{
    // bits &= bits - 1 clears the lowest set bit, and countr_zero gives that bit's index. For
    // example, FRAGMENT_SHADER_BIT (0x80) is slot 7.
    for (uint32_t bits = stages; bits != 0; bits &= bits - 1) {
        const uint32_t slot = static_cast<uint32_t>(std::countr_zero(bits));
        if (slot >= VULKAN_TRACKED_STAGE_COUNT || (access & ~state.visibleAccess[slot]) != 0) {
            return false;
        }
    }
    return true;
}

// Untracked stage bits are ignored, which keeps IsVisible answering false for them.
void MarkVisible(VulkanResourceState& state, uint32_t stages, uint32_t access)
{
    for (uint32_t bits = stages; bits != 0; bits &= bits - 1) {
        const uint32_t slot = static_cast<uint32_t>(std::countr_zero(bits));
        if (slot < VULKAN_TRACKED_STAGE_COUNT) {
            state.visibleAccess[slot] |= access;
        }
    }
}

// The latest request's access, when the barrier's source stages can name it.
uint32_t PriorAccess(const VulkanResourceState& state, uint32_t srcStages)
{
    // A barrier's source access mask may only name accesses that its source stages perform. The
    // latest access is therefore added only when srcStages covers every stage that made it.
    // Example: a last access of TRANSFER_WRITE at TRANSFER is included with srcStages TRANSFER |
    // COMPUTE_SHADER, but not with COMPUTE_SHADER alone.
    return (state.lastStages & ~srcStages) == 0 ? state.lastAccess : 0;
}

// Updates the state for an access and tells whether a barrier must precede it, and from where.
bool RequestAccess(VulkanResourceState& state, uint32_t dstStages, uint32_t dstAccess, bool layoutChange,
                   uint32_t& srcStages, uint32_t& srcAccess)
{
    // Any write bit sends the request down the write path. The read part matters there only for a
    // layout-only transition.
    const uint32_t writeAccess = dstAccess & VULKAN_WRITE_ACCESS_MASK;
    const uint32_t readAccess = dstAccess & ~VULKAN_WRITE_ACCESS_MASK;

    if (writeAccess != 0 || layoutChange) {
        // Write after write needs the old write made available; write after read needs every reading
        // stage to have finished. A layout transition counts as a write.
        const uint32_t prior = state.writeStages | state.readStages;
        // vkCmdPipelineBarrier rejects a source stage mask of 0, so the host stage is used when
        // nothing is on record.
        srcStages = prior != 0 ? prior : uint32_t{VK_PIPELINE_STAGE_HOST_BIT};
        srcAccess = state.writeAccess | PriorAccess(state, srcStages);
        // The new write replaces all history. Earlier reads are ordered by this barrier, and
        // earlier visibility no longer holds, which is why visibleAccess is cleared.
        state.lastAccess = dstAccess;
        state.lastStages = dstStages;
        state.writeStages = dstStages;
        state.writeAccess = writeAccess;
        state.readStages = 0;
        state.visibleAccess.fill(0);
        if (writeAccess == 0) {
            // A layout transition alone: its result is visible to the accesses it was made for.
            state.readStages = dstStages;
            // Counting dstStages as readers makes a later write wait for them. Marking the read
            // access visible lets the same reads follow without another barrier.
            MarkVisible(state, dstStages, readAccess);
        }
        // Every write or layout change returns true, even a write after a write in the same stage,
        // so writes are always ordered.
        return true;
    }

    bool needed = false;
    // A read needs a barrier only if a write is on record and the read is not yet visible in one
    // of dstStages. Example: a COMPUTE_SHADER write, then a compute SHADER_READ, gets a
    // COMPUTE_SHADER to COMPUTE_SHADER barrier with SHADER_WRITE. A second compute read gets none.
    // A later fragment read gets its own barrier, since slot 7 is still empty.
    if (state.writeStages != 0 && !IsVisible(state, dstStages, readAccess)) {
        srcStages = state.writeStages;
        srcAccess = state.writeAccess | PriorAccess(state, srcStages);
        MarkVisible(state, dstStages, readAccess);
        needed = true;
    }
    state.lastAccess = dstAccess;
    state.lastStages = dstStages;
    // Reads accumulate so that the next write waits for every stage that read since the last
    // write.
    state.readStages |= dstStages;
    return needed;
}

} // namespace

// These match the struct's defaults, set explicitly: the first barrier waits on the host stage and
// has no write to make available.
VulkanResourceState MakeCreatedBufferState()
{
    VulkanResourceState state;
    state.writeStages = VK_PIPELINE_STAGE_HOST_BIT;
    state.writeAccess = 0;
    return state;
}

// The first transition out of UNDEFINED waits for all earlier commands. It makes no access
// available, since undefined contents are discarded.
VulkanResourceState MakeCreatedTextureState()
{
    VulkanResourceState state;
    state.writeStages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    state.writeAccess = 0;
    state.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return state;
}

// With MEMORY_WRITE as the write access, the first barrier makes every earlier write available,
// whoever made it.
VulkanResourceState MakeUnknownState(uint32_t layout)
{
    VulkanResourceState state;
    state.writeStages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    state.writeAccess = VK_ACCESS_MEMORY_WRITE_BIT;
    state.layout = layout;
    return state;
}

// Gives the destination access for entering a layout, and TransitionTexture passes it on as
// dstAccess. Some masks hold a write bit: GENERAL, the attachment layouts, TRANSFER_DST and
// PREINITIALIZED. Entering those layouts always takes the write path and so always produces a
// barrier.
uint32_t GetAccessMaskForLayout(VkImageLayout layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED:
        return 0;
    case VK_IMAGE_LAYOUT_GENERAL:
        // Storage images are read and written in GENERAL.
        return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        // Render passes load their attachments.
        return VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PREINITIALIZED:
        return VK_ACCESS_HOST_WRITE_BIT;
    default:
        // A layout the runtime never asks for (a host may report one): order everything.
        return VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    }
}

// Depth-only, stencil-only and combined formats get their own aspects. Every other format,
// including VK_FORMAT_UNDEFINED, is treated as color.
VkImageAspectFlags GetAspectMaskForFormat(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_FORMAT_S8_UINT:
        return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

// Searches the groups in use one by one. A new pair takes the next slot and reuses the vectors
// that an earlier Clear left in it. The returned reference is for immediate use, since a later
// emplace_back may move every group.
BarrierBatch::Group& BarrierBatch::FindGroup(VkPipelineStageFlags src, VkPipelineStageFlags dst)
{
    for (size_t i = 0; i < m_Used; ++i) {
        if (m_Groups[i].srcStages == src && m_Groups[i].dstStages == dst) {
            return m_Groups[i];
        }
    }
    // Only the newest group is compared, because while m_Sorted holds the earlier ones are already
    // ascending. Once false, it stays false until GetGroups sorts or Clear runs.
    if (m_Used != 0) {
        const Group& last = m_Groups[m_Used - 1];
        if (last.srcStages > src || (last.srcStages == src && last.dstStages > dst)) {
            m_Sorted = false;
        }
    }
    if (m_Used == m_Groups.size()) {
        m_Groups.emplace_back();
    }
    Group& group = m_Groups[m_Used++];
    group.srcStages = src;
    group.dstStages = dst;
    return group;
}

void BarrierBatch::Clear()
{
    // Only groups in use can hold barriers, and clear keeps each vector's capacity. An empty batch
    // counts as sorted.
    for (size_t i = 0; i < m_Used; ++i) {
        m_Groups[i].bufferBarriers.clear();
        m_Groups[i].imageBarriers.clear();
    }
    m_Used = 0;
    m_Sorted = true;
}

void BarrierBatch::AddBufferBarrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                    const VkBufferMemoryBarrier& barrier)
{
    FindGroup(src, dst).bufferBarriers.push_back(barrier);
}

void BarrierBatch::AddImageBarrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                   const VkImageMemoryBarrier& barrier)
{
    FindGroup(src, dst).imageBarriers.push_back(barrier);
}

std::span<const BarrierBatch::Group> BarrierBatch::GetGroups()
{
    if (!m_Sorted) {
        // Swaps keep every group's storage for later reuse.
        std::sort(m_Groups.begin(), m_Groups.begin() + static_cast<std::ptrdiff_t>(m_Used),
                  [](const Group& a, const Group& b) {
                      // Sorting by source, then destination, makes the recorded order independent
                      // of the order in which resources made their requests.
                      return a.srcStages != b.srcStages ? a.srcStages < b.srcStages : a.dstStages < b.dstStages;
                  });
        m_Sorted = true;
    }
    return {m_Groups.data(), m_Used};
}

void TransitionBuffer(BarrierBatch& batch, VkBuffer buffer, VulkanResourceState& state, uint32_t dstStages,
                      uint32_t dstAccess)
{
    uint32_t srcStages = 0;
    uint32_t srcAccess = 0;
    if (!RequestAccess(state, dstStages, dstAccess, false, srcStages, srcAccess)) {
        return;
    }
    // Covers the whole buffer with no queue-family ownership transfer. The source stages and
    // access come from RequestAccess.
    VkBufferMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    batch.AddBufferBarrier(srcStages, dstStages, barrier);
}

void TransitionTexture(BarrierBatch& batch, VkImage image, VkImageAspectFlags aspect, VulkanResourceState& state,
                       VkImageLayout newLayout, uint32_t dstStages)
{
    // Example: a new texture moved to TRANSFER_DST_OPTIMAL at the TRANSFER stage is a layout
    // change with TRANSFER_WRITE. Its barrier goes from ALL_COMMANDS, with source access 0 and old
    // layout UNDEFINED.
    const VkImageLayout oldLayout = static_cast<VkImageLayout>(state.layout);
    const uint32_t dstAccess = GetAccessMaskForLayout(newLayout);
    uint32_t srcStages = 0;
    uint32_t srcAccess = 0;
    const bool needed = RequestAccess(state, dstStages, dstAccess, oldLayout != newLayout, srcStages, srcAccess);
    // The layout is recorded even when no barrier is needed. That happens only when the layout is
    // unchanged and the read is already visible.
    state.layout = static_cast<uint32_t>(newLayout);
    if (!needed) {
        return;
    }
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange.aspectMask = aspect;
    barrier.subresourceRange.baseMipLevel = 0;
    // All mip levels, but only array layer 0.
    barrier.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
    barrier.subresourceRange.baseArrayLayer = 0;
    barrier.subresourceRange.layerCount = 1;
    batch.AddImageBarrier(srcStages, dstStages, barrier);
}

void FlushBarriers(BarrierBatch& batch, VkCommandBuffer commandBuffer, PFN_vkCmdPipelineBarrier cmdPipelineBarrier)
{
    for (const BarrierBatch::Group& group : batch.GetGroups()) {
        // No dependency flags and no global memory barriers. Each group holds at least one
        // barrier, because a group is created only when a barrier is added. The function is passed
        // in as a pointer because VK_NO_PROTOTYPES removes the global prototypes.
        cmdPipelineBarrier(commandBuffer, group.srcStages, group.dstStages, 0, 0, nullptr,
                           static_cast<uint32_t>(group.bufferBarriers.size()), group.bufferBarriers.data(),
                           static_cast<uint32_t>(group.imageBarriers.size()), group.imageBarriers.data());
    }
    batch.Clear();
}

} // namespace Velmar::RHI::APIVulkan
