// Adapter choice over scripted enumerations: which indices are asked, and which one is chosen.
#include "Core/AdapterChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Velmar::RHI {
namespace {

// One-letter names keep each scripted enumeration on a single line of the case table.
constexpr AdapterProbe F = AdapterProbe::Found;
constexpr AdapterProbe X = AdapterProbe::Failed;
// Passed as the requested index; the cases show it is probed first and then falls back to zero.
constexpr uint32_t AUTOMATIC = UINT32_MAX; // the factory's -1

enum class Rule { FirstFound, IndexedOrFirst };

// Each case scripts the enumerator's answer for every index and lists, in order, the exact indices
// the rule must ask.
struct ChoiceCase {
    const char* name;
    Rule rule;
    std::vector<AdapterProbe> adapters; // indices past the end answer NotFound
    uint32_t requested;                 // IndexedOrFirst only
    std::optional<uint32_t> expected;
    std::vector<uint32_t> probed;
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdapterChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterChoice, ProbesInOrderAndChooses)
{
    const ChoiceCase& c = GetParam();
    std::vector<uint32_t> probed;
    // Records every index asked; any index past the scripted list answers NotFound, which is how
    // the rules learn that the enumeration has ended.
    const AdapterEnumerator enumerate = [&](uint32_t index) {
        probed.push_back(index);
        return index < c.adapters.size() ? c.adapters[index] : AdapterProbe::NotFound;
    };
    // For FirstFound the requested index is ignored.
    const std::optional<uint32_t> chosen = c.rule == Rule::FirstFound ? FirstFoundAdapter(enumerate)
                                                                      : IndexedAdapterOrFirst(enumerate, c.requested);
    EXPECT_EQ(chosen, c.expected);
    // Comparing the whole sequence catches probes that are extra or skipped, e.g. {X, X, F, F}
    // must choose 2 after asking 0, 1, 2 and never ask 3.
    EXPECT_EQ(probed, c.probed);
}

// Traced example: IndexedPastTheEndEndsOnZero asks 5, gets NotFound, falls back to 0, which is
// Found, so it chooses 0 after probing {5, 0}; FirstFoundEndsAtTheLast gets X, X, then NotFound at
// 2 and chooses nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterChoice,
    testing::Values(
        ChoiceCase{"FirstFoundSkipsUnusable", Rule::FirstFound, {X, X, F, F}, 0, 2, {0, 1, 2}},
        ChoiceCase{"FirstFoundEndsAtTheLast", Rule::FirstFound, {X, X}, 0, std::nullopt, {0, 1, 2}},
        ChoiceCase{"FirstFoundWithoutAdapters", Rule::FirstFound, {}, 0, std::nullopt, {0}},
        ChoiceCase{"IndexedTakesTheRequested", Rule::IndexedOrFirst, {F, F}, 1, 1, {1}},
        ChoiceCase{"IndexedAutomaticEndsOnZero", Rule::IndexedOrFirst, {F, F}, AUTOMATIC, 0, {AUTOMATIC, 0}},
        ChoiceCase{"IndexedPastTheEndEndsOnZero", Rule::IndexedOrFirst, {F}, 5, 0, {5, 0}},
        // No adapter tests there: a failed enumeration is not skipped, and zero is asked only once.
        ChoiceCase{"IndexedFailureHasNoFallback", Rule::IndexedOrFirst, {F, X}, 1, std::nullopt, {1}},
        ChoiceCase{"IndexedZeroMissingHasNoSecondTry", Rule::IndexedOrFirst, {}, 0, std::nullopt, {0}},
        ChoiceCase{"IndexedFallbackFails", Rule::IndexedOrFirst, {X}, 3, std::nullopt, {3, 0}},
        ChoiceCase{"IndexedWithoutAdapters", Rule::IndexedOrFirst, {}, AUTOMATIC, std::nullopt, {AUTOMATIC, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::RHI
