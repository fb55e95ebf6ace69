#pragma once

#include "Vulkan/VulkanInclude.h"

#include <memory>

namespace Velmar::RHI::Standalone::Vulkan {

// Opens the system's Vulkan loader library at run time and yields its vkGetInstanceProcAddr.
class VulkanLoader {
public:
    virtual ~VulkanLoader() = default;

    virtual bool Load() = 0;
    virtual void Unload() = 0;

    PFN_vkGetInstanceProcAddr GetInstanceProcAddr() const { return m_vkGetInstanceProcAddr; }

protected:
    PFN_vkGetInstanceProcAddr m_vkGetInstanceProcAddr = nullptr;
};

// The platform's loader; nothing is loaded until Load.
std::unique_ptr<VulkanLoader> CreateVulkanLoader();

} // namespace Velmar::RHI::Standalone::Vulkan
