// Descriptor heaps, pipelines and framebuffers: stand-ins that answer VRHI_NOT_SUPPORTED until the real operations replace them.
#include "Vulkan/VulkanRHI.h"

namespace Velmar::RHI::APIVulkan {

ReturnCode VulkanRHI::CompileComputePSO(const ComputePSODesc&, ComputePSO**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CompileGraphicPSO(const GraphicsPSODesc&, GraphicsPSO**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::ReleaseComputePSO(ComputePSO*)
{
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::ReleaseGraphicPSO(GraphicsPSO*)
{
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::CreateDescriptorHeap(DescriptorHeapType, const DescriptorHeapDesc&, const char*, DescriptorHeap**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CloneDescriptorHeap(const DescriptorHeap*, const char*, DescriptorHeap**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::CreateFramebuffer(uint64_t, Texture2D**, Texture2D*, const char*, Framebuffer**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode VulkanRHI::ReleaseFramebuffer(Framebuffer*)
{
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::APIVulkan
