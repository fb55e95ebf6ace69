// Stand-in until the standalone Vulkan device lands: no device, so every standalone request is refused.
#include "Core/BackendSeams.h"

namespace Velmar::RHI::APIVulkan {

ReturnCode CreateStandaloneVulkanCore(bool, int64_t, Integration::VulkanGFXCore**)
{
    return VRHI_NOT_SUPPORTED;
}

} // namespace Velmar::RHI::APIVulkan
