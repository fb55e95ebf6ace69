// Resources, views and samplers: stand-ins that answer VRHI_NOT_SUPPORTED until the real operations replace them.
#include "Vulkan/VulkanRHI.h"

namespace Velmar::RHI::APIVulkan {

ReturnCode VulkanRHI::RegisterBuffer(uint64_t, const char*, Buffer**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::RegisterTexture2D(uint64_t, const char*, Texture2D**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::RegisterTexture3D(uint64_t, const char*, Texture3D**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CreateBuffer(uint64_t, ResourceHeapType, ResourceUsage, uint32_t, const char*, Buffer**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CreateTexture2D(uint64_t, uint64_t, uint64_t, TextureFormat, ResourceUsage, const char*, Texture2D**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CreateTexture3D(uint64_t, uint64_t, uint64_t, uint64_t, TextureFormat, ResourceUsage, const char*, Texture3D**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CreateSampler(SamplerAddressMode, SamplerFilter, uint64_t, const DescriptorLocation*, const char*, Sampler**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeSRV(Buffer*, BufferViewDesc, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeSRV(Texture2D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeSRV(Texture3D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeUAV(Buffer*, BufferViewDesc, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeUAV(Texture2D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeUAV(Texture3D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::InitializeCBV(Buffer*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

} // namespace Velmar::RHI::APIVulkan
