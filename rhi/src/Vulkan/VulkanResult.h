#pragma once

#include "Vulkan/VulkanInclude.h"

#include <Velmar/VelmarCommon.h>

namespace Velmar::RHI::APIVulkan {

// A failed Vulkan call as a status: the two out-of-memory results keep their meaning.
inline ReturnCode ToReturnCode(VkResult result)
{
    switch (result) {
    case VK_SUCCESS:
        return VRHI_SUCCESS;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return VRHI_OUT_OF_HOST_MEMORY;
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return VRHI_OUT_OF_DEVICE_MEMORY;
    default:
        return VRHI_FAILED;
    }
}

} // namespace Velmar::RHI::APIVulkan
