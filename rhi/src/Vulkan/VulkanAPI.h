/*
 * Lists once each Vulkan command the backend reaches through a pointer, in the order they are
 * loaded, and expands that list into the extern declarations below. VulkanAPI.cpp expands the same
 * list into the pointer definitions, the loading, the null count and a compile-time count check. A
 * name added to or removed from the list must also change VULKAN_API_ENTRY_POINT_COUNT, or that
 * static_assert fails. LoadVulkanAPI fills entries under one process-wide lock and only where an
 * entry is still null, so several runtimes may load at once and pointers found by the first stay
 * for all. The lookup gets each command's name as a string and its result is cast to that
 * command's PFN type, so it must return the command of that very name.
 */
#pragma once

#include "Vulkan/VulkanInclude.h"

#include <cstddef>
#include <functional>

// Every device-level and physical-device command the runtime calls, in load order.
#define VELMAR_VULKAN_API_ENTRY_POINTS(X) \
    X(vkDestroyDevice) \
    X(vkEnumerateDeviceExtensionProperties) \
    X(vkEnumerateDeviceLayerProperties) \
    X(vkGetDeviceQueue) \
    X(vkQueueSubmit) \
    X(vkQueueWaitIdle) \
    X(vkDeviceWaitIdle) \
    X(vkAllocateMemory) \
    X(vkFreeMemory) \
    X(vkMapMemory) \
    X(vkUnmapMemory) \
    X(vkFlushMappedMemoryRanges) \
    X(vkInvalidateMappedMemoryRanges) \
    X(vkGetDeviceMemoryCommitment) \
    X(vkBindBufferMemory) \
    X(vkBindImageMemory) \
    X(vkGetBufferMemoryRequirements) \
    X(vkGetImageMemoryRequirements) \
    X(vkGetImageSparseMemoryRequirements) \
    X(vkGetPhysicalDeviceSparseImageFormatProperties) \
    X(vkQueueBindSparse) \
    X(vkCreateFence) \
    X(vkDestroyFence) \
    X(vkResetFences) \
    X(vkGetFenceStatus) \
    X(vkWaitForFences) \
    X(vkCreateSemaphore) \
    X(vkDestroySemaphore) \
    X(vkCreateEvent) \
    X(vkDestroyEvent) \
    X(vkGetEventStatus) \
    X(vkSetEvent) \
    X(vkResetEvent) \
    X(vkCreateQueryPool) \
    X(vkDestroyQueryPool) \
    X(vkGetQueryPoolResults) \
    X(vkCreateBuffer) \
    X(vkDestroyBuffer) \
    X(vkCreateBufferView) \
    X(vkDestroyBufferView) \
    X(vkCreateImage) \
    X(vkDestroyImage) \
    X(vkGetImageSubresourceLayout) \
    X(vkCreateImageView) \
    X(vkDestroyImageView) \
    X(vkCreateShaderModule) \
    X(vkDestroyShaderModule) \
    X(vkCreatePipelineCache) \
    X(vkDestroyPipelineCache) \
    X(vkGetPipelineCacheData) \
    X(vkMergePipelineCaches) \
    X(vkCreateGraphicsPipelines) \
    X(vkCreateComputePipelines) \
    X(vkDestroyPipeline) \
    X(vkCreatePipelineLayout) \
    X(vkDestroyPipelineLayout) \
    X(vkCreateSampler) \
    X(vkDestroySampler) \
    X(vkCreateDescriptorSetLayout) \
    X(vkDestroyDescriptorSetLayout) \
    X(vkCreateDescriptorPool) \
    X(vkDestroyDescriptorPool) \
    X(vkResetDescriptorPool) \
    X(vkAllocateDescriptorSets) \
    X(vkFreeDescriptorSets) \
    X(vkUpdateDescriptorSets) \
    X(vkCreateFramebuffer) \
    X(vkDestroyFramebuffer) \
    X(vkCreateRenderPass) \
    X(vkDestroyRenderPass) \
    X(vkGetRenderAreaGranularity) \
    X(vkCreateCommandPool) \
    X(vkDestroyCommandPool) \
    X(vkResetCommandPool) \
    X(vkAllocateCommandBuffers) \
    X(vkFreeCommandBuffers) \
    X(vkBeginCommandBuffer) \
    X(vkEndCommandBuffer) \
    X(vkResetCommandBuffer) \
    X(vkCmdBindPipeline) \
    X(vkCmdSetViewport) \
    X(vkCmdSetScissor) \
    X(vkCmdSetLineWidth) \
    X(vkCmdSetDepthBias) \
    X(vkCmdSetBlendConstants) \
    X(vkCmdSetDepthBounds) \
    X(vkCmdSetStencilCompareMask) \
    X(vkCmdSetStencilWriteMask) \
    X(vkCmdSetStencilReference) \
    X(vkCmdBindDescriptorSets) \
    X(vkCmdBindIndexBuffer) \
    X(vkCmdBindVertexBuffers) \
    X(vkCmdDraw) \
    X(vkCmdDrawIndexed) \
    X(vkCmdDrawIndirect) \
    X(vkCmdDrawIndexedIndirect) \
    X(vkCmdDispatch) \
    X(vkCmdDispatchIndirect) \
    X(vkCmdCopyBuffer) \
    X(vkCmdCopyImage) \
    X(vkCmdBlitImage) \
    X(vkCmdCopyBufferToImage) \
    X(vkCmdCopyImageToBuffer) \
    X(vkCmdUpdateBuffer) \
    X(vkCmdFillBuffer) \
    X(vkCmdClearColorImage) \
    X(vkCmdClearDepthStencilImage) \
    X(vkCmdClearAttachments) \
    X(vkCmdResolveImage) \
    X(vkCmdSetEvent) \
    X(vkCmdResetEvent) \
    X(vkCmdWaitEvents) \
    X(vkCmdPipelineBarrier) \
    X(vkCmdBeginQuery) \
    X(vkCmdEndQuery) \
    X(vkCmdResetQueryPool) \
    X(vkCmdWriteTimestamp) \
    X(vkCmdCopyQueryPoolResults) \
    X(vkCmdPushConstants) \
    X(vkCmdBeginRenderPass) \
    X(vkCmdNextSubpass) \
    X(vkCmdEndRenderPass) \
    X(vkCmdExecuteCommands) \
    X(vkGetPhysicalDeviceProperties) \
    X(vkGetPhysicalDeviceMemoryProperties) \
    X(vkGetDescriptorSetLayoutSupport)

namespace Velmar::RHI::APIVulkan {

// Process-wide entry points, filled once by the first runtime's Initialize and never reset. Only
// LoadVulkanAPI writes them; call one only after a LoadVulkanAPI of the calling runtime returned true.
#define VELMAR_VULKAN_DECLARE_ENTRY_POINT(name) extern PFN_##name name;
// Each X(name) becomes extern PFN_name name; because VK_NO_PROTOTYPES is in force, the core header
// declares no functions of these names, so the pointers can use the plain command names without a
// clash.
VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_DECLARE_ENTRY_POINT)
#undef VELMAR_VULKAN_DECLARE_ENTRY_POINT

inline constexpr std::size_t VULKAN_API_ENTRY_POINT_COUNT = 126;

using VulkanProcLookup = std::function<PFN_vkVoidFunction(const char* name)>;

// Looks up every entry that is still null; entries set by an earlier call are kept. True when no entry
// is null afterwards. Safe to call from several threads at once.
bool LoadVulkanAPI(const VulkanProcLookup& lookup);

// Number of entries that are still null (unresolved names).
std::size_t CountMissingVulkanAPIEntryPoints();

} // namespace Velmar::RHI::APIVulkan
