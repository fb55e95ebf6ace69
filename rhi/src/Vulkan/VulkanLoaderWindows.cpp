/*
 * Loads the Vulkan loader DLL, resolves vkGetInstanceProcAddr from it and keeps the module until
 * an explicit Unload.
 */
#include "Vulkan/VulkanLoaderWindows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace Velmar::RHI::Standalone::Vulkan {

bool VulkanLoaderWindows::Load()
{
    // A repeated Load reuses the module already held.
    if (m_module) {
        return m_vkGetInstanceProcAddr != nullptr;
    }
    // Only the system folder: a vulkan-1.dll planted in the current or the application's folder is
    // never picked up.
    HMODULE module = LoadLibraryExA(m_libraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        return false;
    }
    FARPROC symbol = GetProcAddress(module, "vkGetInstanceProcAddr");
    if (!symbol) {
        // A module without the symbol is freed at once, so a failed Load holds nothing and a later
        // Load tries again.
        FreeLibrary(module);
        m_vkGetInstanceProcAddr = nullptr;
        return false;
    }
    m_module = module;
    // FARPROC and the Vulkan pointer type are unrelated function pointer types, so the cast goes
    // through void*.
    m_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(reinterpret_cast<void*>(symbol));
    return true;
}

void VulkanLoaderWindows::Unload()
{
    if (!m_module) {
        return;
    }
    FreeLibrary(static_cast<HMODULE>(m_module));
    m_module = nullptr;
    m_vkGetInstanceProcAddr = nullptr;
}

std::unique_ptr<VulkanLoader> CreateVulkanLoader()
{
    return std::make_unique<VulkanLoaderWindows>();
}

} // namespace Velmar::RHI::Standalone::Vulkan
