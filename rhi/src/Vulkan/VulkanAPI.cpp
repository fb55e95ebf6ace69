#include "Vulkan/VulkanAPI.h"

#include <mutex>

namespace Velmar::RHI::APIVulkan {

#define VELMAR_VULKAN_DEFINE_ENTRY_POINT(name) PFN_##name name = nullptr;
VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_DEFINE_ENTRY_POINT)
#undef VELMAR_VULKAN_DEFINE_ENTRY_POINT

namespace {
#define VELMAR_VULKAN_COUNT_ENTRY_POINT(name) +1
static_assert(0 VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_COUNT_ENTRY_POINT) == VULKAN_API_ENTRY_POINT_COUNT);
#undef VELMAR_VULKAN_COUNT_ENTRY_POINT

// Runtimes on different threads may initialise at once. The table is written only under this lock,
// and only where an entry is null: a runtime that found it complete reads it without the lock, and
// the first runtime's release of the lock orders its writes before every later runtime's reads.
std::mutex g_LoadMutex;

std::size_t CountMissingLocked()
{
    std::size_t missing = 0;
#define VELMAR_VULKAN_COUNT_MISSING(name) missing += name ? 0 : 1;
    VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_COUNT_MISSING)
#undef VELMAR_VULKAN_COUNT_MISSING
    return missing;
}
} // namespace

bool LoadVulkanAPI(const VulkanProcLookup& lookup)
{
    const std::lock_guard<std::mutex> lock(g_LoadMutex);
    // A name the core cannot resolve stays null: the caller promised a Vulkan 1.3 device.
#define VELMAR_VULKAN_LOAD_ENTRY_POINT(name)                                                                 \
    if (!name) {                                                                                           \
        name = reinterpret_cast<PFN_##name>(lookup(#name));                                                \
    }
    VELMAR_VULKAN_API_ENTRY_POINTS(VELMAR_VULKAN_LOAD_ENTRY_POINT)
#undef VELMAR_VULKAN_LOAD_ENTRY_POINT
    return CountMissingLocked() == 0;
}

std::size_t CountMissingVulkanAPIEntryPoints()
{
    const std::lock_guard<std::mutex> lock(g_LoadMutex);
    return CountMissingLocked();
}

} // namespace Velmar::RHI::APIVulkan
