/*
 * Destroys the Vulkan objects behind the runtime's handle objects, creates their cached buffer and
 * image views on demand, and keeps framebuffers and their 2D attachments pointing at each other.
 * When isInternal is set, Release and DestroyObjects destroy the buffer or image and free its
 * memory. For host-owned resources they destroy only the runtime's own views and clear the
 * handles. A framebuffer registers itself with its attachments through AttachToTextures and
 * removes itself through DetachFromTextures at its release. ForgetTexture tells it when an
 * attachment is released first.
 */
#include "Vulkan/VulkanResources.h"

#include "Vulkan/VulkanAPI.h"

#include <algorithm>

namespace Velmar::RHI::APIVulkan {

void VulkanBuffer::Release()
{
    // Views reference the buffer, so they are destroyed before it. This happens for host buffers
    // too, since the runtime created the views.
    for (const FormattedView& view : formattedViews) {
        vkDestroyBufferView(device, view.view, nullptr);
    }
    formattedViews.clear();
    if (isInternal) {
        // Memory is unmapped before it is freed, and mapping is reset so that a second Release
        // does not unmap again.
        if (allocation.mapping != nullptr) {
            vkUnmapMemory(device, allocation.memory);
            allocation.mapping = nullptr;
        }
        vkDestroyBuffer(device, buffer, nullptr);
        vkFreeMemory(device, allocation.memory, nullptr);
    }
    // Handles are cleared in both cases, so nothing later reaches a destroyed or host-owned object
    // through this buffer.
    buffer = VK_NULL_HANDLE;
    allocation.memory = VK_NULL_HANDLE;
}

VkBufferView VulkanBuffer::GetOrCreateFormattedView(VkFormat format)
{
    for (const FormattedView& view : formattedViews) {
        if (view.format == format) {
            return view.view;
        }
    }
    VkBufferViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = buffer;
    info.format = format;
    info.offset = 0;
    info.range = VK_WHOLE_SIZE;
    VkBufferView view = VK_NULL_HANDLE;
    // On failure nothing is cached, so a later call with the same format tries again. Callers
    // check for VK_NULL_HANDLE.
    if (vkCreateBufferView(device, &info, nullptr, &view) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    formattedViews.push_back({format, view});
    return view;
}

void VulkanTextureData::DestroyObjects()
{
    if (srvView != VK_NULL_HANDLE) {
        vkDestroyImageView(device, srvView, nullptr);
        srvView = VK_NULL_HANDLE;
    }
    if (uavView != VK_NULL_HANDLE) {
        vkDestroyImageView(device, uavView, nullptr);
        uavView = VK_NULL_HANDLE;
    }
    if (isInternal) {
        vkDestroyImage(device, image, nullptr);
        vkFreeMemory(device, allocation.memory, nullptr);
    }
    image = VK_NULL_HANDLE;
    allocation.memory = VK_NULL_HANDLE;
}

VkImageView VulkanTextureData::GetOrCreateView(bool unorderedAccess, VkImageViewType viewType)
{
    // slot is a reference to the member, so vkCreateImageView writes the cached handle in place.
    VkImageView& slot = unorderedAccess ? uavView : srvView;
    if (slot != VK_NULL_HANDLE) {
        return slot;
    }
    VkImageAspectFlags aspect = GetAspectMaskForFormat(static_cast<VkFormat>(format));
    // A sampled view of a depth-stencil image may expose one aspect only.
    if (aspect & VK_IMAGE_ASPECT_DEPTH_BIT) {
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = viewType;
    info.format = static_cast<VkFormat>(format);
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    // Mip 0 and array layer 0 only.
    info.subresourceRange = {aspect, 0, 1, 0, 1};
    if (vkCreateImageView(device, &info, nullptr, &slot) != VK_SUCCESS) {
        // Reset so that a failed creation is retried on the next call.
        slot = VK_NULL_HANDLE;
    }
    return slot;
}

void VulkanSampler::Release()
{
    vkDestroySampler(device, sampler, nullptr);
    sampler = VK_NULL_HANDLE;
}

void VulkanDescriptorHeap::Release()
{
    for (VkDescriptorSetLayout layout : setLayouts) {
        vkDestroyDescriptorSetLayout(device, layout, nullptr);
    }
    setLayouts.clear();
    if (!sets.empty()) {
        // Sets are freed before their pool is destroyed, and a heap with no sets skips the call.
        vkFreeDescriptorSets(device, pool, static_cast<uint32_t>(sets.size()), sets.data());
        sets.clear();
    }
    vkDestroyDescriptorPool(device, pool, nullptr);
    pool = VK_NULL_HANDLE;
}

void VulkanComputePSO::Release()
{
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyPipeline(device, pipeline, nullptr);
    layout = VK_NULL_HANDLE;
    pipeline = VK_NULL_HANDLE;
}

void VulkanGraphicsPSO::Release()
{
    vkDestroyRenderPass(device, renderPass, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyPipeline(device, pipeline, nullptr);
    renderPass = VK_NULL_HANDLE;
    layout = VK_NULL_HANDLE;
    pipeline = VK_NULL_HANDLE;
}

void VulkanFramebuffer::Release()
{
    // These views belong to the framebuffer, not to the textures' cached srvView and uavView.
    for (VkImageView view : colorViews) {
        vkDestroyImageView(device, view, nullptr);
    }
    colorViews.clear();
    if (depthStencilView != VK_NULL_HANDLE) {
        vkDestroyImageView(device, depthStencilView, nullptr);
        depthStencilView = VK_NULL_HANDLE;
    }
    vkDestroyFramebuffer(device, framebuffer, nullptr);
    framebuffer = VK_NULL_HANDLE;
}

void VulkanFramebuffer::AttachToTextures()
{
    // Each call appends one more entry per attachment. Color entries are used here without a null
    // check.
    for (VulkanTexture2D* texture : colorTextures) {
        texture->framebuffers.push_back(this);
    }
    if (depthStencilTexture != nullptr) {
        depthStencilTexture->framebuffers.push_back(this);
    }
}

void VulkanFramebuffer::DetachFromTextures()
{
    auto detach = [this](VulkanTexture2D* texture) {
        if (texture != nullptr) {
            // std::erase removes every entry equal to this, so an attachment used twice is fully
            // detached. Slots nulled by ForgetTexture are skipped.
            std::erase(texture->framebuffers, this);
        }
    };
    std::for_each(colorTextures.begin(), colorTextures.end(), detach);
    detach(depthStencilTexture);
}

void VulkanFramebuffer::ForgetTexture(const VulkanTexture2D* texture)
{
    // Clears every slot holding texture, since one texture can fill more than one slot. The
    // texture's own framebuffers list is not touched here.
    for (VulkanTexture2D*& color : colorTextures) {
        if (color == texture) {
            color = nullptr;
            attachmentReleased = true;
        }
    }
    if (depthStencilTexture == texture) {
        depthStencilTexture = nullptr;
        attachmentReleased = true;
    }
}

} // namespace Velmar::RHI::APIVulkan
