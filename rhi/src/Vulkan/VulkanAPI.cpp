#include "Vulkan/VulkanAPI.h"

namespace Velmar::RHI::APIVulkan {

#define VELMAR_VULKAN_DEFINE_ENTRY_POINT(name) PFN_##name name = nullptr;
VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_DEFINE_ENTRY_POINT)
#undef VELMAR_VULKAN_DEFINE_ENTRY_POINT

namespace {
#define VELMAR_VULKAN_COUNT_ENTRY_POINT(name) +1
static_assert(0 VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_COUNT_ENTRY_POINT) == VULKAN_API_ENTRY_POINT_COUNT);
#undef VELMAR_VULKAN_COUNT_ENTRY_POINT
} // namespace

void LoadVulkanAPI(const VulkanProcLookup& lookup)
{
    // A name the core cannot resolve stays null: the caller promised a Vulkan 1.3 device.
#define VELMAR_VULKAN_LOAD_ENTRY_POINT(name)                                                                 \
    if (!name) {                                                                                           \
        name = reinterpret_cast<PFN_##name>(lookup(#name));                                                \
    }
    VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_LOAD_ENTRY_POINT)
#undef VELMAR_VULKAN_LOAD_ENTRY_POINT
}

std::size_t CountMissingVulkanAPIEntryPoints()
{
    std::size_t missing = 0;
#define VELMAR_VULKAN_COUNT_MISSING(name) missing += name ? 0 : 1;
    VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_COUNT_MISSING)
#undef VELMAR_VULKAN_COUNT_MISSING
    return missing;
}

} // namespace Velmar::RHI::APIVulkan
