// Uploads, read-backs, dispatches, draws and copies: stand-ins that answer VRHI_NOT_SUPPORTED until the real operations replace them.
#include "Vulkan/VulkanRHI.h"

namespace Velmar::RHI::APIVulkan {

ReturnCode VulkanRHI::InitializeUploadRingBuffer()
{
    return VRHI_SUCCESS;
}

void VulkanRHI::DestroyUploadRingBuffer()
{
}

ReturnCode VulkanRHI::UploadBuffer(Buffer*, const void*, uint32_t, uint32_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::UploadBufferSlow(Buffer*, const void*, uint32_t, uint32_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::UploadTextureSlow(Texture3D*, const UploadData&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::GetBufferData(Buffer*, void*, uint64_t, uint64_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::GetBufferDataImmediately(Buffer*, void*, uint64_t, uint64_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::Dispatch(const DispatchDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::DrawIndexedInstanced(const DrawIndexedInstancedDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::DrawInstanced(const DrawInstancedDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::DispatchIndirect(const DispatchIndirectDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::DrawInstancedIndirect(const DrawInstancedIndirectDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CopyBufferRegion(Buffer*, uint32_t, Buffer*, uint32_t, uint32_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::ClearFormattedBuffer(Buffer*, uint32_t, uint8_t, const DescriptorLocation&)
{
    return VRHI_NOT_SUPPORTED;
}

} // namespace Velmar::RHI::APIVulkan
