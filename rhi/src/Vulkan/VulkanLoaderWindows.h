#pragma once

#include "Vulkan/VulkanLoader.h"

namespace Velmar::RHI::Standalone::Vulkan {

class VulkanLoaderWindows final : public VulkanLoader {
public:
    static constexpr const char* DEFAULT_LIBRARY = "vulkan-1.dll";

    // The library name is fixed in the product; tests name a missing one.
    explicit VulkanLoaderWindows(const char* libraryName = DEFAULT_LIBRARY) : m_libraryName(libraryName) {}
    // Unloads nothing: the process-wide entry-point table may point into the library. Only Unload
    // (a failed device start) frees it.
    ~VulkanLoaderWindows() override = default;

    bool Load() override;
    void Unload() override;

    bool IsLoaded() const { return m_module != nullptr; }

private:
    const char* m_libraryName;
    void* m_module = nullptr; // HMODULE
};

} // namespace Velmar::RHI::Standalone::Vulkan
