#pragma once

#include "Vulkan/VulkanLoader.h"

namespace Velmar::RHI::Standalone::Vulkan {

class VulkanLoaderLinux final : public VulkanLoader {
public:
    static constexpr const char* DEFAULT_LIBRARY = "libvulkan.so.1";

    // The library name is fixed in the product; tests name a missing one.
    explicit VulkanLoaderLinux(const char* libraryName = DEFAULT_LIBRARY) : m_libraryName(libraryName) {}
    // Unloads nothing: the process-wide entry-point table may point into the library. Only Unload
    // (a failed device start) closes it.
    ~VulkanLoaderLinux() override = default;

    bool Load() override;
    void Unload() override;

    bool IsLoaded() const { return m_library != nullptr; }

private:
    const char* m_libraryName;
    void* m_library = nullptr;
};

} // namespace Velmar::RHI::Standalone::Vulkan
