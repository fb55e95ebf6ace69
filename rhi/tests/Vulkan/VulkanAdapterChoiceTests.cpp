/*
 * Table-driven tests of ChooseAdapter. Each ChoiceCase lists adapter descriptions, the
 * force-software flag and the requested index, then the expected choice and the exact error text.
 * The single test body runs ChooseAdapter with an ostringstream as the message sink. It checks
 * whether a choice came back, then the adapter and queue-family indices, and last the collected
 * messages, so both the pick and every message line, in order, are pinned.
 */
#include "Vulkan/VulkanAdapterChoice.h"
#include "Vulkan/VulkanInclude.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Velmar::RHI::Standalone::Vulkan {
namespace {

// Graphics, compute and transfer flags together. By the cases below, a family qualifies only with
// all three: NO_TRANSFER's single family 3 (graphics and compute) is never chosen, and in
// THIRD_FAMILY only family 2 (0xF) qualifies.
constexpr uint32_t ALL_QUEUES = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
constexpr const char* SPECIFIC_NOT_SOFTWARE =
    "Error: Specific adapter was requested and usage of software device was requested but requested adapter is not "
    "software device. Ignoring force software device flag.\n";
constexpr const char* REQUESTED_UNSUPPORTED =
    "Error: Requested adapter is not supported. Falling back to automatic selection.\n";
constexpr const char* NO_SOFTWARE = "Error: Usage of software adapter was requested, but no supported software "
                                    "adapters were found. Falling back to using hardware adapters.\n";
constexpr const char* NONE_FOUND = "Error: No supported adapters were found.\n";

// By the cases, an adapter whose second value is 256 or 511 is never chosen, while one with 512 or
// 1024 can be.
const AdapterDescription GPU{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 1024, {ALL_QUEUES}};
const AdapterDescription CPU{VK_PHYSICAL_DEVICE_TYPE_CPU, 1024, {ALL_QUEUES}};
const AdapterDescription SMALL_GROUPS{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 256, {ALL_QUEUES}};
const AdapterDescription SMALL_GROUPS_CPU{VK_PHYSICAL_DEVICE_TYPE_CPU, 511, {ALL_QUEUES}};
const AdapterDescription NO_TRANSFER{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 1024, {3}};
// Family 0 lacks transfer, family 2 is the first usable one.
const AdapterDescription THIRD_FAMILY{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 512, {3, VK_QUEUE_COMPUTE_BIT, 0xF}};

// One row of the table; expectedAdapter and expectedFamily are compared only when chosen is true,
// so their values in rejected rows are placeholders of 0.
struct ChoiceCase {
    const char* name;
    std::vector<AdapterDescription> adapters;
    bool forceSoftware;
    int32_t adapterIndex;
    bool chosen;
    uint32_t expectedAdapter;
    uint32_t expectedFamily;
    std::string expectedMessages;
};

// Lets googletest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdapterChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterChoiceTest, ChoosesAndReports)
{
    const ChoiceCase& c = GetParam();
    std::ostringstream messages;
    const auto choice = ChooseAdapter(c.adapters, c.forceSoftware, c.adapterIndex, messages);
    // ASSERT stops the test on a mismatch, so choice is never dereferenced when it is empty.
    ASSERT_EQ(choice.has_value(), c.chosen);
    if (c.chosen) {
        EXPECT_EQ(choice->adapterIndex, c.expectedAdapter);
        EXPECT_EQ(choice->queueFamilyIndex, c.expectedFamily);
    }
    EXPECT_EQ(messages.str(), c.expectedMessages);
}

// Worked cases: index 2 with two adapters counts as automatic and writes no message, and index 0
// on an empty list is not reported as unsupported, only as missing software and then none found. A
// requested adapter that fails the checks adds the unsupported message before the automatic
// outcome. The lambda turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Table, AdapterChoiceTest,
    ::testing::Values(
        ChoiceCase{"AutomaticFirstUsable", {SMALL_GROUPS, GPU, CPU}, false, -1, true, 1, 0, ""},
        ChoiceCase{"AutomaticSoftware", {GPU, CPU}, true, -1, true, 1, 0, ""},
        ChoiceCase{"SoftwareMissingFallsBackToHardware", {SMALL_GROUPS, GPU}, true, -1, true, 1, 0, NO_SOFTWARE},
        ChoiceCase{"SmallGroupsNeverChosen", {SMALL_GROUPS, SMALL_GROUPS_CPU}, false, -1, false, 0, 0, NONE_FOUND},
        ChoiceCase{"SmallGroupsNeverChosenEvenForced", {SMALL_GROUPS}, false, 0, false, 0, 0,
                   std::string(REQUESTED_UNSUPPORTED) + NONE_FOUND},
        ChoiceCase{"NoTransferQueueNeverChosen", {NO_TRANSFER}, false, -1, false, 0, 0, NONE_FOUND},
        ChoiceCase{"LowestFullFamily", {THIRD_FAMILY}, false, -1, true, 0, 2, ""},
        ChoiceCase{"RequestedIndex", {GPU, CPU}, false, 1, true, 1, 0, ""},
        ChoiceCase{"RequestedHardwareWithSoftwareForced", {CPU, GPU}, true, 1, true, 1, 0, SPECIFIC_NOT_SOFTWARE},
        ChoiceCase{"RequestedUnsupportedFallsBack", {GPU, NO_TRANSFER}, false, 1, true, 0, 0, REQUESTED_UNSUPPORTED},
        ChoiceCase{"IndexEqualToCountIsAutomatic", {SMALL_GROUPS, GPU}, false, 2, true, 1, 0, ""},
        ChoiceCase{"NegativeIndexIsAutomatic", {GPU}, false, -7, true, 0, 0, ""},
        ChoiceCase{"NoAdaptersAtAll", {}, false, -1, false, 0, 0, NONE_FOUND},
        ChoiceCase{"NoAdaptersSoftwareForced", {}, true, 0, false, 0, 0, std::string(NO_SOFTWARE) + NONE_FOUND}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::RHI::Standalone::Vulkan
