// The standalone device's adapter choice, over a scripted enumeration.
#include "D3D12/D3D12AdapterChoice.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

namespace Velmar::RHI::Standalone::D3D12 {
namespace {

constexpr uint32_t AUTO = 0xFFFFFFFFu; // the factory's -1
constexpr uint32_t WARP = 0xFFFFFFFEu; // stands for EnumWarpAdapter in the call log

// One scripted enumeration, together with the pick and the exact sequence of enumeration calls
// that ChooseAdapter is expected to produce for it.
struct ChoiceCase {
    const char* name;
    bool forceSoftwareDevice;
    uint32_t adapterIndex;
    uint32_t adapterCount;        // EnumAdapters finds indices below this
    bool enumerationFails;        // EnumAdapters fails with another error than "not found"
    bool warpAvailable;
    std::optional<uint32_t> pick; // WARP for the software adapter
    std::vector<uint32_t> calls;  // enumeration calls, in order
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class D3D12AdapterChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(D3D12AdapterChoice, PicksAndEnumeratesAsTheRuleSays)
{
    const ChoiceCase& c = GetParam();
    std::vector<uint32_t> calls;
    // Logs each index it is asked for. When enumerationFails is set it answers Failed for every
    // index; otherwise it answers Found below adapterCount and NotFound at or above it.
    const auto enumAdapter = [&](uint32_t index) {
        calls.push_back(index);
        if (c.enumerationFails) {
            return AdapterEnumeration::Failed;
        }
        return index < c.adapterCount ? AdapterEnumeration::Found : AdapterEnumeration::NotFound;
    };
    // Logs the WARP marker, so software requests appear in the same call sequence as hardware
    // ones.
    const auto enumWarp = [&] {
        calls.push_back(WARP);
        return c.warpAvailable ? AdapterEnumeration::Found : AdapterEnumeration::Failed;
    };

    // ChooseAdapter takes the enumeration as callbacks, so the test can script the answers and log
    // the order of the calls.
    const std::optional<AdapterPick> pick = ChooseAdapter(c.forceSoftwareDevice, c.adapterIndex, enumAdapter, enumWarp);

    // The whole sequence is compared, so an extra retry or a missing fallback fails. For example,
    // AutoEndsOnAdapter0 asks for AUTO, gets NotFound because it is at least 2, and then asks for
    // 0.
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(pick.has_value(), c.pick.has_value());
    if (pick) {
        // A software pick is checked only by its flag; the index is compared only for hardware
        // picks.
        EXPECT_EQ(pick->software, *c.pick == WARP);
        if (!pick->software) {
            EXPECT_EQ(pick->index, *c.pick);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3D12AdapterChoice,
    testing::Values(
        ChoiceCase{"AutoEndsOnAdapter0", false, AUTO, 2, false, true, 0u, {AUTO, 0}},
        ChoiceCase{"IndexPastTheLastEndsOnAdapter0", false, 5, 2, false, true, 0u, {5, 0}},
        ChoiceCase{"ExistingIndexIsUsed", false, 1, 2, false, true, 1u, {1}},
        ChoiceCase{"Index0WithoutAdaptersFailsWithoutSecondTry", false, 0, 0, false, true, std::nullopt, {0}},
        ChoiceCase{"FallbackToAdapter0ThatIsMissingFails", false, AUTO, 0, false, true, std::nullopt, {AUTO, 0}},
        ChoiceCase{"OtherEnumerationErrorHasNoFallback", false, 1, 2, true, true, std::nullopt, {1}},
        ChoiceCase{"SoftwareIgnoresTheIndex", true, 1, 2, false, true, WARP, {WARP}},
        ChoiceCase{"FailingWarpFailsWithoutHardwareFallback", true, AUTO, 2, false, false, std::nullopt, {WARP}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::RHI::Standalone::D3D12
