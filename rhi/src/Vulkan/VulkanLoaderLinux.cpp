/*
 * Opens the Vulkan loader library with dlopen and takes vkGetInstanceProcAddr from it; only Unload
 * closes the library and clears the pointer.
 */
#include "Vulkan/VulkanLoaderLinux.h"

#include <dlfcn.h>

namespace Velmar::RHI::Standalone::Vulkan {

bool VulkanLoaderLinux::Load()
{
    // A repeated Load reuses the open library; it opens it again only after Unload.
    if (m_library) {
        return m_vkGetInstanceProcAddr != nullptr;
    }
    void* library = dlopen(m_libraryName, RTLD_NOW);
    if (!library) {
        return false;
    }
    void* symbol = dlsym(library, "vkGetInstanceProcAddr");
    if (!symbol) {
        // A library without the symbol is closed at once, so a failed Load leaves nothing open and
        // a later Load tries again.
        dlclose(library);
        m_vkGetInstanceProcAddr = nullptr;
        return false;
    }
    m_library = library;
    m_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(symbol);
    return true;
}

void VulkanLoaderLinux::Unload()
{
    if (!m_library) {
        return;
    }
    dlclose(m_library);
    m_library = nullptr;
    m_vkGetInstanceProcAddr = nullptr;
}

std::unique_ptr<VulkanLoader> CreateVulkanLoader()
{
    return std::make_unique<VulkanLoaderLinux>();
}

} // namespace Velmar::RHI::Standalone::Vulkan
