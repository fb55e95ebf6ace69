// Stand-in until the Vulkan runtime lands.
#include "Core/BackendSeams.h"

namespace Velmar::RHI::APIVulkan {

ReturnCode CreateVulkanRHI(std::shared_ptr<Integration::VulkanGFXCore>, RHIRuntime**)
{
    return VRHI_NOT_SUPPORTED;
}

} // namespace Velmar::RHI::APIVulkan
