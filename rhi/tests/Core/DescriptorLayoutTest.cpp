/*
 * Checks that DescriptorSetSize is one more than the largest binding number, whatever the order or
 * repeats of the bindings, and zero when no binding is addressed.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Core/DescriptorLayout.h"

namespace Velmar::RHI {
namespace {

struct SetSizeCase {
    std::vector<uint32_t> bindings;
    uint64_t size;
};

TEST(DescriptorLayout, SetSizeIsLargestBindingPlusOne)
{
    const SetSizeCase cases[] = {
        {{}, 0}, {{0}, 1}, {{0, 5}, 6}, {{5, 0}, 6}, {{3, 3}, 4}, {{0xFFFFFFFFu}, 0x100000000ull}};
    for (const SetSizeCase& c : cases) {
        std::vector<DescriptorBinding> bindings;
        for (uint32_t b : c.bindings) {
            bindings.push_back({b, DescriptorType::BufferUAV, {}});
        }
        // An empty vector is passed as a null array, so the first case checks a zero count with
        // null, as the check below does for a nonzero count.
        const DescriptorSetDesc set{bindings.size(), bindings.empty() ? nullptr : bindings.data()};
        EXPECT_EQ(DescriptorSetSize(set), c.size) << testing::PrintToString(c.bindings);
    }
    // A count without an array addresses nothing.
    EXPECT_EQ(DescriptorSetSize(DescriptorSetDesc{4, nullptr}), 0u);
}

} // namespace
} // namespace Velmar::RHI
