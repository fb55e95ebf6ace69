#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

namespace Velmar::RHI::Standalone::Vulkan {

// What the adapter choice needs to know of one physical device.
struct AdapterDescription {
    uint32_t deviceType = 0;                     // VkPhysicalDeviceType
    uint32_t maxComputeWorkGroupInvocations = 0;
    std::vector<uint32_t> queueFamilyFlags;      // VkQueueFlags of each family, in family order
};

struct AdapterChoice {
    uint64_t adapterIndex = 0;
    uint32_t queueFamilyIndex = 0;
};

inline constexpr uint32_t MIN_COMPUTE_WORK_GROUP_INVOCATIONS = 512;

// The lowest queue family with graphics, compute and transfer, when the adapter is usable at all.
std::optional<uint32_t> TestAdapter(const AdapterDescription& adapter, bool softwareOnly);

// Chooses among the adapters in enumeration order; fall-backs and failure are reported on `messages`.
std::optional<AdapterChoice> ChooseAdapter(std::span<const AdapterDescription> adapters, bool forceSoftwareDevice,
                                           int64_t adapterIndex, std::ostream& messages);

} // namespace Velmar::RHI::Standalone::Vulkan
