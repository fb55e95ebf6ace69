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

// A call that did not deliver: a failed result as above, or VRHI_FAILED when it claimed success without
// yielding its object or pointer.
inline ReturnCode ToFailureCode(VkResult result)
{
    return result == VK_SUCCESS ? VRHI_FAILED : ToReturnCode(result);
}

} // namespace Velmar::RHI::APIVulkan
