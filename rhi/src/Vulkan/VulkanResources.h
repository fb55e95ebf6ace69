// The Vulkan runtime's handle objects: buffers, textures, samplers, descriptor heaps, pipelines and
// framebuffers. Each one that the GPU may still use after its release waits in the runtime's
// deferred-release queue and destroys its Vulkan objects in Release.
#pragma once

#include "Core/GarbageCollectionQueue.h"
#include "Core/Handles.h"
#include "Vulkan/VulkanInclude.h"
#include "Vulkan/VulkanRHI.h"
#include "Vulkan/VulkanResourceTransitionManager.h"

#include <cstdint>
#include <vector>

namespace Velmar::RHI::APIVulkan {

// Memory bound to a buffer or image: the runtime's own allocation, or the host's.
struct VulkanMemoryAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0; // of the resource within memory
    uint64_t size = 0;   // of the whole allocation
    void* mapping = nullptr; // host address of offset 0 of memory, while mapped
    uint32_t propertyFlags = 0;
    uint32_t typeIndex = 0;
};

class VulkanBuffer final : public BufferInternal, public GarbageCollectableItem {
public:
    void Release() override;

    // Formatted views are made once per format and live until the buffer is destroyed: descriptors
    // written earlier keep pointing at them.
    VkBufferView GetOrCreateFormattedView(VkFormat format);

    bool IsHostCoherent() const { return (allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0; }
    bool IsHostVisible() const { return (allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0; }

    VkDevice device = VK_NULL_HANDLE;
    VulkanMemoryAllocation allocation;
    VkBuffer buffer = VK_NULL_HANDLE;
    struct FormattedView {
        VkFormat format;
        VkBufferView view;
    };
    std::vector<FormattedView> formattedViews;
    // Element format of the latest formatted unordered-access view: what a clear writes.
    VkFormat clearFormat = VK_FORMAT_UNDEFINED;
    bool isInternal = true;
    // In host-visible memory, so the host may read it: every GPU write is made visible to the host at once.
    bool hostReadable = false;
    uint64_t size = 0;
    uint64_t nonCoherentAtomSize = 1;

    VulkanResourceState state = MakeCreatedBufferState();
    // Fence value of the recording in which a host buffer's state was last tracked.
    uint64_t trackedFenceValue = 0;
};

// Shared by 2D and 3D textures. The tracking base holds isInternal, the host's handle and the layout the
// runtime last left the image in (kept equal to state.layout).
struct VulkanTextureData : VulkanTextureTracking {
    VkDevice device = VK_NULL_HANDLE;
    VulkanMemoryAllocation allocation;
    VkImage image = VK_NULL_HANDLE;
    // One shader-resource and one unordered-access view, made on first use and kept until the texture
    // is destroyed.
    VkImageView srvView = VK_NULL_HANDLE;
    VkImageView uavView = VK_NULL_HANDLE;
    uint32_t aspectMask = 0;
    uint32_t usage = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t tiling = 0;
    uint32_t imageType = 0;
    uint32_t samples = 0;
    uint32_t arrayLayers = 0;
    uint32_t mipLevels = 0;

    VulkanResourceState state = MakeCreatedTextureState();
    uint64_t trackedFenceValue = 0;

    void DestroyObjects();
    // The shader-resource view exposes mip 0 and, for depth formats, the depth aspect only.
    VkImageView GetOrCreateView(bool unorderedAccess, VkImageViewType viewType);
};

class VulkanFramebuffer;

class VulkanTexture2D final : public Texture2DInternal, public GarbageCollectableItem, public VulkanTextureData {
public:
    void Release() override { DestroyObjects(); }

    // Framebuffers not yet released that hold this texture as an attachment; its release detaches
    // them, so that none of them keeps a pointer to a destroyed texture.
    std::vector<VulkanFramebuffer*> framebuffers;
};

class VulkanTexture3D final : public Texture3DInternal, public GarbageCollectableItem, public VulkanTextureData {
public:
    void Release() override { DestroyObjects(); }
};

class VulkanSampler final : public SamplerInternal, public GarbageCollectableItem {
public:
    void Release() override;

    VkDevice device = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
};

class VulkanDescriptorHeap final : public DescriptorHeapInternal, public GarbageCollectableItem {
public:
    void Release() override;

    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts;
    std::vector<VkDescriptorSet> sets;
    std::vector<std::vector<DescriptorBinding>> bindings;
};

class VulkanComputePSO final : public ComputePSOInternal, public GarbageCollectableItem {
public:
    void Release() override;

    VkDevice device = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

class VulkanGraphicsPSO final : public GraphicsPSOInternal, public GarbageCollectableItem {
public:
    void Release() override;

    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
};

class VulkanFramebuffer final : public FramebufferInternal, public GarbageCollectableItem {
public:
    void Release() override;

    // Links the framebuffer to its attachments, and undoes it (at its release).
    void AttachToTextures();
    void DetachFromTextures();
    // An attachment was released: the framebuffer forgets it and can no longer be drawn into.
    void ForgetTexture(const VulkanTexture2D* texture);

    VkDevice device = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    std::vector<VkImageView> colorViews;
    VkImageView depthStencilView = VK_NULL_HANDLE;
    // The attachments, for the layout transitions of each draw.
    std::vector<VulkanTexture2D*> colorTextures;
    VulkanTexture2D* depthStencilTexture = nullptr;
    bool attachmentReleased = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace Velmar::RHI::APIVulkan
