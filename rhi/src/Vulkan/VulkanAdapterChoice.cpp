/*
 * Picks a physical device and a queue family from plain descriptions of the enumerated adapters.
 * TestAdapter rejects an adapter that allows too few compute invocations per work group, or that
 * is not a CPU device when only software is allowed. Otherwise it gives the lowest family that has
 * graphics, compute and transfer. ChooseAdapter tries a valid requested index first, then scans
 * the list in order, dropping the software-only rule once before it gives up.
 */
#include "Vulkan/VulkanAdapterChoice.h"

#include "Vulkan/VulkanInclude.h"

#include "Core/AdapterChoice.h"

namespace Velmar::RHI::Standalone::Vulkan {

std::optional<uint32_t> TestAdapter(const AdapterDescription& adapter, bool softwareOnly)
{
    if (softwareOnly && adapter.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
        return std::nullopt;
    }
    if (adapter.maxComputeWorkGroupInvocations < MIN_COMPUTE_WORK_GROUP_INVOCATIONS) {
        return std::nullopt;
    }
    constexpr uint32_t required = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    // Example: flags {TRANSFER, GRAPHICS|COMPUTE|TRANSFER} give family 1; an empty list gives no
    // family.
    for (uint32_t family = 0; family < adapter.queueFamilyFlags.size(); ++family) {
        if ((adapter.queueFamilyFlags[family] & required) == required) {
            return family;
        }
    }
    return std::nullopt;
}

namespace {

std::optional<AdapterChoice> FirstPassing(std::span<const AdapterDescription> adapters, bool softwareOnly)
{
    const auto index = FirstFoundAdapter([&](uint32_t i) {
        if (i >= adapters.size()) {
            return AdapterProbe::NotFound;
        }
        return TestAdapter(adapters[i], softwareOnly) ? AdapterProbe::Found : AdapterProbe::Failed;
    });
    if (!index) {
        return std::nullopt;
    }
    // TestAdapter runs again to get the family, since the probe only reports pass or fail.
    return AdapterChoice{*index, *TestAdapter(adapters[*index], softwareOnly)};
}

} // namespace

std::optional<AdapterChoice> ChooseAdapter(std::span<const AdapterDescription> adapters, bool forceSoftwareDevice,
                                           int64_t adapterIndex, std::ostream& messages)
{
    // A negative index, or one past the list, counts as no request; the sign is checked before the
    // cast, so -1 never becomes a huge unsigned index.
    if (adapterIndex >= 0 && static_cast<uint64_t>(adapterIndex) < adapters.size()) {
        const uint32_t index = static_cast<uint32_t>(adapterIndex);
        if (auto family = TestAdapter(adapters[index], forceSoftwareDevice)) {
            return AdapterChoice{index, *family};
        }
        // A usable hardware adapter that was asked for by index is kept, and the software flag is
        // dropped for it instead.
        if (auto family = TestAdapter(adapters[index], false)) {
            messages << "Error: Specific adapter was requested and usage of software device was requested but "
                        "requested adapter is not software device. Ignoring force software device flag."
                     << std::endl;
            return AdapterChoice{index, *family};
        }
        messages << "Error: Requested adapter is not supported. Falling back to automatic selection." << std::endl;
    }

    // Example: with forceSoftwareDevice set and only GPUs listed, this pass fails and the second
    // pass takes the first usable GPU.
    auto choice = FirstPassing(adapters, forceSoftwareDevice);
    if (!choice && forceSoftwareDevice) {
        messages << "Error: Usage of software adapter was requested, but no supported software adapters were found. "
                    "Falling back to using hardware adapters."
                 << std::endl;
        choice = FirstPassing(adapters, false);
    }
    if (!choice) {
        messages << "Error: No supported adapters were found." << std::endl;
    }
    return choice;
}

} // namespace Velmar::RHI::Standalone::Vulkan
