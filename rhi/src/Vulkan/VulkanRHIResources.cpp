// Buffers, textures, samplers, host registrations and the views written into descriptor heaps.
#include "Vulkan/VulkanRHI.h"

#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanMemory.h"
#include "Vulkan/VulkanRHIInternal.h"
#include "Vulkan/VulkanRHIStatic.h"
#include "Vulkan/VulkanResources.h"
#include "Vulkan/VulkanResult.h"

#include <algorithm>
#include <new>

namespace Velmar::RHI::APIVulkan {

namespace {

// The To* conversions' results are compared with this value after a cast to uint32_t. A match
// means the input had no Vulkan counterpart, and the call fails with VRHI_INVALID_ARGUMENT.
constexpr uint32_t INVALID_VK_VALUE = 0x7FFFFFFF;

// !! turns the masked flags into a bool that is true when any bit of flag is set in usage.
bool HasUsage(ResourceUsage usage, ResourceUsage flag) { return !!(usage & flag); }

// The physical device is queried on every call and nothing is cached, so each caller pays one
// vkGetPhysicalDeviceProperties.
VkPhysicalDeviceLimits GetLimits(VkPhysicalDevice physicalDevice)
{
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    return properties.limits;
}

} // namespace

// Sizes are rounded twice: the buffer to its usage's alignment, then its memory to whole
// non-coherent atoms. For example, size 100 with an alignment of 16 gives a 112-byte buffer; with
// a 64-byte atom and a 112-byte requirement, 128 bytes are allocated. structuredStride and name
// are not used.
ReturnCode VulkanRHI::CreateBuffer(uint64_t size, ResourceHeapType heapType, ResourceUsage usage,
                                   uint32_t /*structuredStride*/, const char* /*name*/, Buffer** out)
{
    if (out == nullptr || size == 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    VkMemoryPropertyFlags wanted = 0;
    switch (heapType) {
    case ResourceHeapType::Default:
        wanted = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case ResourceHeapType::Upload:
    case ResourceHeapType::Readback:
        wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default:
        return VRHI_INVALID_ARGUMENT;
    }
    // Every out-of-memory failure below reports host memory for the host-visible heaps and device
    // memory for the device-local heap.
    const ReturnCode outOfMemory =
        heapType == ResourceHeapType::Default ? VRHI_OUT_OF_DEVICE_MEMORY : VRHI_OUT_OF_HOST_MEMORY;

    const VkDevice device = m_GFXCore->GetDevice();
    const VkPhysicalDeviceLimits limits = GetLimits(m_GFXCore->GetPhysicalDevice());
    // Kept at least 1, so AlignUp never gets a zero alignment from a device that reports 0.
    const uint64_t atomSize = std::max<uint64_t>(limits.nonCoherentAtomSize, 1);
    const uint64_t roundedSize =
        AlignUp(size, GetBufferSizeAlignment(limits, static_cast<uint32_t>(usage)));

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = roundedSize;
    info.usage = ToVkBufferUsage(usage);
    // Unordered-access buffers are cleared with a fill, a transfer write.
    if (HasUsage(usage, ResourceUsage::UnorderedAccess)) {
        info.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer vkBuffer = VK_NULL_HANDLE;
    const VkResult created = vkCreateBuffer(device, &info, nullptr, &vkBuffer);
    if (created != VK_SUCCESS) {
        // Only out-of-memory results keep their meaning; any other creation failure becomes
        // VRHI_FAILED.
        return created == VK_ERROR_OUT_OF_DEVICE_MEMORY || created == VK_ERROR_OUT_OF_HOST_MEMORY ? outOfMemory
                                                                                                    : VRHI_FAILED;
    }

    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, vkBuffer, &requirements);
    VulkanMemoryAllocation allocation;
    // The override size covers whole atoms, so a flush or invalidate that FlushBufferRange widens
    // to atom boundaries stays inside this allocation.
    if (!AllocateVulkanMemory(device, m_MemoryProperties, requirements, wanted, AlignUp(requirements.size, atomSize),
                              allocation)) {
        vkDestroyBuffer(device, vkBuffer, nullptr);
        return outOfMemory;
    }
    // The allocation is made for this buffer alone, so it binds at offset 0. On failure both
    // Vulkan objects are destroyed before returning.
    if (const VkResult bound = vkBindBufferMemory(device, vkBuffer, allocation.memory, 0); bound != VK_SUCCESS) {
        vkDestroyBuffer(device, vkBuffer, nullptr);
        vkFreeMemory(device, allocation.memory, nullptr);
        return bound == VK_ERROR_OUT_OF_DEVICE_MEMORY || bound == VK_ERROR_OUT_OF_HOST_MEMORY ? outOfMemory
                                                                                              : VRHI_FAILED;
    }

    // nothrow new lets a failed host allocation undo the Vulkan objects instead of leaking them
    // through an exception.
    auto* buffer = new (std::nothrow) VulkanBuffer();
    if (buffer == nullptr) {
        vkDestroyBuffer(device, vkBuffer, nullptr);
        vkFreeMemory(device, allocation.memory, nullptr);
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    buffer->device = device;
    buffer->allocation = allocation;
    buffer->buffer = vkBuffer;
    // true marks the buffer and its memory as made here, unlike the host buffers of
    // RegisterBuffer, which are marked false.
    buffer->isInternal = true;
    // GetBufferData reads any buffer in host-visible memory, whatever its heap (on unified-memory devices
    // that is every buffer).
    buffer->hostReadable = buffer->IsHostVisible();
    // The rounded size, not the requested one, is what WholeBuffer and the storage-range check
    // later use.
    buffer->size = roundedSize;
    buffer->nonCoherentAtomSize = atomSize;
    buffer->state = MakeCreatedBufferState();
    *out = buffer;
    return VRHI_SUCCESS;
}

namespace {

// Creates and binds one device-local, optimally tiled, single-sample, single-layer image, then
// fills texture from it. Extents and mip count are checked against uint32_t first because the
// Vulkan fields are 32-bit: a width of 4294967296 would otherwise wrap to 0. Out-of-memory
// creation results become VRHI_OUT_OF_DEVICE_MEMORY and other creation failures
// VRHI_INVALID_ARGUMENT, and no Vulkan object is left behind on any failure.
ReturnCode CreateTexture(Integration::VulkanGFXCore& core, const VkPhysicalDeviceMemoryProperties& memoryProperties,
                         VkImageType imageType, uint64_t width, uint64_t height, uint64_t depth, uint64_t mipLevels,
                         TextureFormat format, ResourceUsage usage, VulkanTextureData& texture)
{
    const VkFormat vkFormat = static_cast<VkFormat>(ToVkTextureFormat(format));
    const VkImageUsageFlags vkUsage = ToVkImageUsage(usage);
    if (static_cast<uint32_t>(vkFormat) == INVALID_VK_VALUE || vkUsage == 0 || width == 0 || height == 0 ||
        depth == 0 || width > UINT32_MAX || height > UINT32_MAX || depth > UINT32_MAX || mipLevels > UINT32_MAX) {
        return VRHI_INVALID_ARGUMENT;
    }
    // A mipLevels of 0 asks for one level, the same as 1; a value of 5 gives five levels.
    const uint32_t levels = mipLevels == 0 ? 1u : static_cast<uint32_t>(mipLevels);
    const VkDevice device = core.GetDevice();

    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = imageType;
    info.format = vkFormat;
    info.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth)};
    info.mipLevels = levels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = vkUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    const VkResult created = vkCreateImage(device, &info, nullptr, &image);
    if (created != VK_SUCCESS) {
        return created == VK_ERROR_OUT_OF_DEVICE_MEMORY || created == VK_ERROR_OUT_OF_HOST_MEMORY
                   ? VRHI_OUT_OF_DEVICE_MEMORY
                   : VRHI_INVALID_ARGUMENT;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    VulkanMemoryAllocation allocation;
    // A size of 0 keeps the requirement's own size, and only device-local memory is asked for.
    if (!AllocateVulkanMemory(device, memoryProperties, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0,
                              allocation)) {
        vkDestroyImage(device, image, nullptr);
        return VRHI_OUT_OF_DEVICE_MEMORY;
    }
    if (const VkResult bound = vkBindImageMemory(device, image, allocation.memory, 0); bound != VK_SUCCESS) {
        vkDestroyImage(device, image, nullptr);
        vkFreeMemory(device, allocation.memory, nullptr);
        // Bind failures go through ToFailureCode, not through the mapping used for vkCreateImage
        // above.
        return ToFailureCode(bound);
    }

    texture.device = device;
    texture.allocation = allocation;
    texture.image = image;
    texture.isInternal = true;
    texture.format = static_cast<uint32_t>(vkFormat);
    // The mask is derived from the format, as registered textures also do when the host gives no
    // mask.
    texture.aspectMask = GetAspectMaskForFormat(vkFormat);
    texture.usage = vkUsage;
    texture.width = info.extent.width;
    texture.height = info.extent.height;
    texture.depth = info.extent.depth;
    texture.tiling = VK_IMAGE_TILING_OPTIMAL;
    texture.imageType = imageType;
    texture.samples = VK_SAMPLE_COUNT_1_BIT;
    texture.arrayLayers = 1;
    texture.mipLevels = levels;
    texture.state = MakeCreatedTextureState();
    // The tracked layout starts as UNDEFINED, the image's initialLayout, so the first transition
    // starts from no defined contents.
    texture.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return VRHI_SUCCESS;
}

// This uses plain new, so a failed host allocation throws out of here instead of returning
// VRHI_OUT_OF_HOST_MEMORY. When creation fails, the object is deleted and *out is left unchanged.
template <typename TextureClass, typename Handle>
ReturnCode CreateTextureObject(Integration::VulkanGFXCore& core, const VkPhysicalDeviceMemoryProperties& properties,
                               VkImageType imageType, uint64_t width, uint64_t height, uint64_t depth,
                               uint64_t mipLevels, TextureFormat format, ResourceUsage usage, Handle** out)
{
    if (out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    auto* texture = new TextureClass();
    const ReturnCode status =
        CreateTexture(core, properties, imageType, width, height, depth, mipLevels, format, usage, *texture);
    if (status != VRHI_SUCCESS) {
        delete texture;
        return status;
    }
    *out = texture;
    return VRHI_SUCCESS;
}

} // namespace

ReturnCode VulkanRHI::CreateTexture2D(uint64_t width, uint64_t height, uint64_t mipLevels, TextureFormat format,
                                      ResourceUsage usage, const char* /*name*/, Texture2D** out)
{
    // Depth is fixed at 1 for a 2D image.
    return CreateTextureObject<VulkanTexture2D>(*m_GFXCore, m_MemoryProperties, VK_IMAGE_TYPE_2D, width, height, 1,
                                                mipLevels, format, usage, out);
}

ReturnCode VulkanRHI::CreateTexture3D(uint64_t width, uint64_t height, uint64_t depth, uint64_t mipLevels,
                                      TextureFormat format, ResourceUsage usage, const char* /*name*/,
                                      Texture3D** out)
{
    return CreateTextureObject<VulkanTexture3D>(*m_GFXCore, m_MemoryProperties, VK_IMAGE_TYPE_3D, width, height,
                                                depth, mipLevels, format, usage, out);
}

// The filter and address mode apply in every direction: min equals mag, and U, V and W share one
// mode. The descriptors are written before the handle object is made, so a failed or invalid write
// destroys the VkSampler and returns without a handle.
ReturnCode VulkanRHI::CreateSampler(SamplerAddressMode addressMode, SamplerFilter filter,
                                    uint64_t descriptorLocationsCount, const DescriptorLocation* descriptorLocations,
                                    const char* /*name*/, Sampler** out)
{
    if (out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    const VkDevice device = m_GFXCore->GetDevice();
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = static_cast<VkFilter>(ToVkFilter(filter));
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = static_cast<VkSamplerAddressMode>(ToVkAddressMode(addressMode));
    info.addressModeV = info.addressModeU;
    info.addressModeW = info.addressModeU;
    info.mipLodBias = 0.0f;
    // With a maximum anisotropy of 1 anisotropic filtering changes nothing, and enabling it needs a device
    // feature that neither the standalone device nor a host device has to enable.
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_NEVER;
    info.minLod = 0.0f;
    info.maxLod = 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    info.unnormalizedCoordinates = VK_FALSE;
    // Checked before anything is created, so an unmappable filter or address mode needs no
    // cleanup.
    if (static_cast<uint32_t>(info.magFilter) == INVALID_VK_VALUE ||
        static_cast<uint32_t>(info.addressModeU) == INVALID_VK_VALUE) {
        return VRHI_INVALID_ARGUMENT;
    }
    VkSampler vkSampler = VK_NULL_HANDLE;
    if (vkCreateSampler(device, &info, nullptr, &vkSampler) != VK_SUCCESS) {
        return VRHI_FAILED;
    }
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = vkSampler;
    // A SAMPLER descriptor uses only the sampler field of imageInfo; the view and layout stay
    // zero.
    const ReturnCode status = WriteDescriptors(device, descriptorLocationsCount, descriptorLocations,
                                               VK_DESCRIPTOR_TYPE_SAMPLER, nullptr, &imageInfo, nullptr);
    if (status != VRHI_SUCCESS) {
        vkDestroySampler(device, vkSampler, nullptr);
        return status;
    }
    auto* sampler = new (std::nothrow) VulkanSampler();
    if (sampler == nullptr) {
        vkDestroySampler(device, vkSampler, nullptr);
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    sampler->device = device;
    sampler->sampler = vkSampler;
    *out = sampler;
    return VRHI_SUCCESS;
}

// Wraps a host buffer without allocating: memory, offset, mapping and property flags all come from
// the core's GetBufferInfo. Its state starts unknown and is tagged with the current fence value,
// so a transition in a later recording treats its prior use as unknown again.
ReturnCode VulkanRHI::RegisterBuffer(uint64_t resourceHandle, const char* /*name*/, Buffer** out)
{
    if (out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    VulkanBufferInfo info{};
    const ReturnCode status = m_GFXCore->GetBufferInfo(resourceHandle, &info);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    const VkPhysicalDeviceLimits limits = GetLimits(m_GFXCore->GetPhysicalDevice());
    // This uses plain new, so a failed host allocation throws instead of returning a code.
    auto* buffer = new VulkanBuffer();
    buffer->device = m_GFXCore->GetDevice();
    buffer->allocation.memory = reinterpret_cast<VkDeviceMemory>(info.memory);
    buffer->allocation.offset = info.memoryOffset;
    buffer->allocation.size = info.memorySize;
    buffer->allocation.mapping = info.mappedData;
    buffer->allocation.propertyFlags = info.memoryPropertyFlags;
    buffer->allocation.typeIndex = info.memoryTypeIndex;
    buffer->buffer = reinterpret_cast<VkBuffer>(info.buffer);
    buffer->size = info.size;
    buffer->isInternal = false;
    buffer->hostReadable = buffer->IsHostVisible();
    buffer->nonCoherentAtomSize = std::max<uint64_t>(limits.nonCoherentAtomSize, 1);
    // Buffers have no image layout; UNDEFINED only fills the layout parameter of the shared state
    // maker.
    buffer->state = MakeUnknownState(VK_IMAGE_LAYOUT_UNDEFINED);
    buffer->trackedFenceValue = m_GFXCore->GetCurrentFenceValue();
    *out = buffer;
    return VRHI_SUCCESS;
}

namespace {

// Copies everything from the host's description. The host's aspect mask is used, and only a mask
// of 0 falls back to one derived from the format. The state is unknown but starts from the layout
// the host reported, which also becomes the tracked layout.
void FillRegisteredTexture(Integration::VulkanGFXCore& core, uint64_t resourceHandle, const VulkanTextureInfo& info,
                           VulkanTextureData& texture)
{
    texture.device = core.GetDevice();
    texture.allocation.memory = reinterpret_cast<VkDeviceMemory>(info.memory);
    texture.allocation.offset = info.memoryOffset;
    texture.allocation.size = info.memorySize;
    texture.allocation.mapping = info.mappedData;
    texture.allocation.propertyFlags = info.memoryPropertyFlags;
    texture.allocation.typeIndex = info.memoryTypeIndex;
    texture.image = reinterpret_cast<VkImage>(info.image);
    texture.isInternal = false;
    texture.resourceHandle = resourceHandle;
    texture.aspectMask =
        info.aspectMask != 0 ? info.aspectMask : GetAspectMaskForFormat(static_cast<VkFormat>(info.format));
    texture.usage = info.usage;
    texture.format = info.format;
    texture.width = info.extent.width;
    texture.height = info.extent.height;
    texture.depth = info.extent.depth;
    texture.tiling = info.tiling;
    texture.imageType = info.imageType;
    texture.samples = info.samples;
    texture.arrayLayers = info.arrayLayers;
    texture.mipLevels = info.mipLevels;
    texture.state = MakeUnknownState(info.layout);
    texture.layout = static_cast<VkImageLayout>(info.layout);
    texture.trackedFenceValue = core.GetCurrentFenceValue();
}

} // namespace

ReturnCode VulkanRHI::RegisterTexture2D(uint64_t resourceHandle, const char* /*name*/, Texture2D** out)
{
    if (out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    VulkanTextureInfo info{};
    // Registration queries with VK_IMAGE_LAYOUT_GENERAL, whereas StartRecording passes each
    // texture's tracked layout.
    const ReturnCode status = m_GFXCore->GetTextureInfo(resourceHandle, VK_IMAGE_LAYOUT_GENERAL, &info);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    auto* texture = new VulkanTexture2D();
    FillRegisteredTexture(*m_GFXCore, resourceHandle, info, *texture);
    // Listed so StartRecording reports its layout to the core in each recording; ReleaseTexture2D
    // and ReleaseTexture3D remove it.
    m_RegisteredTextures.insert(texture);
    *out = texture;
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::RegisterTexture3D(uint64_t resourceHandle, const char* /*name*/, Texture3D** out)
{
    if (out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    VulkanTextureInfo info{};
    const ReturnCode status = m_GFXCore->GetTextureInfo(resourceHandle, VK_IMAGE_LAYOUT_GENERAL, &info);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    auto* texture = new VulkanTexture3D();
    FillRegisteredTexture(*m_GFXCore, resourceHandle, info, *texture);
    m_RegisteredTextures.insert(texture);
    *out = texture;
    return VRHI_SUCCESS;
}

namespace {

// The range is the whole buffer clamped to maxRange. A 131072-byte buffer with a 65536 limit gets
// a 65536-byte range, while a 4096-byte buffer keeps 4096.
VkDescriptorBufferInfo WholeBuffer(const VulkanBuffer& buffer, uint64_t maxRange)
{
    return VkDescriptorBufferInfo{buffer.buffer, 0, std::min(buffer.size, maxRange)};
}

} // namespace

ReturnCode VulkanRHI::InitializeCBV(Buffer* buffer, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    if (buffer == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    const VkPhysicalDeviceLimits limits = GetLimits(m_GFXCore->GetPhysicalDevice());
    // Constant buffers larger than maxUniformBufferRange are clamped rather than refused, unlike
    // structured views.
    const VkDescriptorBufferInfo info = WholeBuffer(*static_cast<VulkanBuffer*>(buffer), limits.maxUniformBufferRange);
    return WriteDescriptors(m_GFXCore->GetDevice(), descriptorLocationsCount, descriptorLocations,
                            VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &info, nullptr, nullptr);
}

namespace {

// Formatted views, for SRVs and UAVs alike, become storage texel buffer descriptors through a view
// the buffer caches per format. Structured views become storage buffer descriptors of the whole
// buffer. A null buffer or an unmappable format gives VRHI_INVALID_ARGUMENT, and a view that
// cannot be made gives VRHI_FAILED.
ReturnCode InitializeBufferView(Integration::VulkanGFXCore& core, VulkanBuffer* buffer, BufferViewDesc viewDesc,
                                bool unorderedAccess, uint64_t count, const DescriptorLocation* locations)
{
    if (buffer == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    switch (viewDesc.type) {
    case BufferViewType::Formatted: {
        const VkFormat format = static_cast<VkFormat>(ToVkBufferViewFormat(viewDesc.format));
        if (static_cast<uint32_t>(format) == INVALID_VK_VALUE) {
            return VRHI_INVALID_ARGUMENT;
        }
        const VkBufferView view = buffer->GetOrCreateFormattedView(format);
        if (view == VK_NULL_HANDLE) {
            return VRHI_FAILED;
        }
        if (unorderedAccess) {
            // Only UAVs set the clear format. When one buffer has several formatted UAVs, the last
            // one initialized decides it.
            buffer->clearFormat = format;
        }
        return WriteDescriptors(core.GetDevice(), count, locations, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, nullptr,
                                nullptr, &view);
    }
    case BufferViewType::Structured: {
        const VkPhysicalDeviceLimits limits = GetLimits(core.GetPhysicalDevice());
        // A view cut to the device's range would leave the shader a silently truncated buffer.
        if (buffer->size > limits.maxStorageBufferRange) {
            return VRHI_INVALID_ARGUMENT;
        }
        const VkDescriptorBufferInfo info = WholeBuffer(*buffer, limits.maxStorageBufferRange);
        return WriteDescriptors(core.GetDevice(), count, locations, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &info, nullptr,
                                nullptr);
    }
    default:
        // An unsupported view kind writes nothing.
        return VRHI_SUCCESS;
    }
}

// Gets or makes the image view for this access kind and view type, then writes it with GENERAL for
// storage images or SHADER_READ_ONLY_OPTIMAL for sampled ones. The texture must be in that layout
// whenever a shader reads the descriptor.
ReturnCode InitializeTextureView(Integration::VulkanGFXCore& core, VulkanTextureData* texture, bool unorderedAccess,
                                 VkImageViewType viewType, uint64_t count, const DescriptorLocation* locations)
{
    if (texture == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    VkDescriptorImageInfo info{};
    info.sampler = VK_NULL_HANDLE;
    info.imageView = texture->GetOrCreateView(unorderedAccess, viewType);
    if (info.imageView == VK_NULL_HANDLE) {
        return VRHI_FAILED;
    }
    info.imageLayout = unorderedAccess ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Shader-resource views of textures are sampled images: the sampler comes from a sampler binding.
    return WriteDescriptors(core.GetDevice(), count, locations,
                            unorderedAccess ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                            nullptr, &info, nullptr);
}

} // namespace

ReturnCode VulkanRHI::InitializeSRV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    // The static_cast requires a buffer made or registered by this runtime. SRVs pass false, so
    // they never set the clear format.
    return InitializeBufferView(*m_GFXCore, static_cast<VulkanBuffer*>(buffer), viewDesc, false,
                                descriptorLocationsCount, descriptorLocations);
}

ReturnCode VulkanRHI::InitializeUAV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    return InitializeBufferView(*m_GFXCore, static_cast<VulkanBuffer*>(buffer), viewDesc, true,
                                descriptorLocationsCount, descriptorLocations);
}

ReturnCode VulkanRHI::InitializeSRV(Texture2D* texture, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    // The casts in these four methods require textures made or registered by this runtime, and the
    // view type follows the handle's dimension.
    return InitializeTextureView(*m_GFXCore, static_cast<VulkanTexture2D*>(texture), false, VK_IMAGE_VIEW_TYPE_2D,
                                 descriptorLocationsCount, descriptorLocations);
}

ReturnCode VulkanRHI::InitializeSRV(Texture3D* texture, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView(*m_GFXCore, static_cast<VulkanTexture3D*>(texture), false, VK_IMAGE_VIEW_TYPE_3D,
                                 descriptorLocationsCount, descriptorLocations);
}

ReturnCode VulkanRHI::InitializeUAV(Texture2D* texture, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView(*m_GFXCore, static_cast<VulkanTexture2D*>(texture), true, VK_IMAGE_VIEW_TYPE_2D,
                                 descriptorLocationsCount, descriptorLocations);
}

ReturnCode VulkanRHI::InitializeUAV(Texture3D* texture, uint64_t descriptorLocationsCount,
                                    const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView(*m_GFXCore, static_cast<VulkanTexture3D*>(texture), true, VK_IMAGE_VIEW_TYPE_3D,
                                 descriptorLocationsCount, descriptorLocations);
}

} // namespace Velmar::RHI::APIVulkan
