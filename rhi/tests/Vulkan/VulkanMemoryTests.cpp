/*
 * Tests the Vulkan memory helpers against hand-built device data, each test driven by a table of
 * cases. One test fills a fake VkPhysicalDeviceMemoryProperties and checks the order in which
 * GetMemoryTypeCandidates returns memory type indices. One feeds device limits and usage bits to
 * GetBufferSizeAlignment and rounds with AlignUp. The last two check that AlignUp returns nullopt
 * instead of wrapping, and that AlignMappedRange widens a range to whole atoms without passing the
 * end of its allocation.
 */
#include "Vulkan/VulkanMemory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace Velmar::RHI::APIVulkan;

namespace {

// Short names for the property bits, so each case of the type table fits on one line.
constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags HCACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// types[i] is the propertyFlags of memory type i. Bit i of typeBits allows type i. expected is the
// exact candidate order, with excluded types absent.
struct MemoryCase {
    std::string name;
    std::vector<VkMemoryPropertyFlags> types;
    uint32_t typeBits;
    VkMemoryPropertyFlags wanted;
    std::vector<uint32_t> expected;
};

// gtest calls this overload to print a failing parameter as its case name instead of its raw
// bytes.
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryTypeChoice : public ::testing::TestWithParam<MemoryCase> {};

// Only memoryTypeCount and each type's propertyFlags are filled. Heaps stay zeroed, so the choice
// can depend only on flags and typeBits.
TEST_P(MemoryTypeChoice, ExactMatchesFirstThenSupersetsInIndexOrder)
{
    const MemoryCase& c = GetParam();
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryTypeCount = static_cast<uint32_t>(c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) {
        properties.memoryTypes[i].propertyFlags = c.types[i];
    }
    const MemoryTypeCandidates candidates = GetMemoryTypeCandidates(properties, c.typeBits, c.wanted);
    // Only the first count entries of indices are compared.
    EXPECT_EQ(std::vector<uint32_t>(candidates.indices, candidates.indices + candidates.count), c.expected);
}

// In DeviceLocalExactBeforeSuperset, all three types are allowed. Type 1 is exactly DL, so it
// comes first. Type 0 holds DL plus more bits, so it comes second. Type 2 lacks DL and is left
// out, giving {1, 0}. In TypeBitsExcludeTypes, mask 0x6 drops type 0, which leaves exact type 2,
// then superset type 1.
INSTANTIATE_TEST_SUITE_P(
    Vulkan, MemoryTypeChoice,
    ::testing::Values(
        MemoryCase{"DeviceLocalExactBeforeSuperset", {DL | HV | HC, DL, HV | HC}, 0x7, DL, {1, 0}},
        // Only coherent host-visible types: the second pass takes them, each once.
        MemoryCase{"ReadbackOnCoherentOnlyDevice", {DL, HV | HC, HV | HC | HCACHED}, 0x7, HV, {1, 2}},
        MemoryCase{"ExactHostVisibleFirst", {HV | HC, DL, HV}, 0x7, HV, {2, 0}},
        MemoryCase{"TypeBitsExcludeTypes", {DL, DL | HV, DL}, 0x6, DL, {2, 1}},
        MemoryCase{"NothingFits", {DL, DL}, 0x3, HV, {}},
        MemoryCase{"NoTypeAllowed", {DL, HV}, 0x0, DL, {}}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

// With these limits, ShaderResource rounds to 256, and ConstantBuffer and UnorderedAccess round to
// 128. A combined usage takes the larger value: 1 byte with ShaderResource|ConstantBuffer becomes
// 256. A size already on a boundary stays put (128 stays 128), and 129 moves to the next step,
// 256.
TEST(VulkanMemory, BufferSizesRoundToTheUsageAlignment)
{
    VkPhysicalDeviceLimits limits{};
    limits.nonCoherentAtomSize = 64;
    limits.minStorageBufferOffsetAlignment = 256;
    limits.minTexelBufferOffsetAlignment = 16;
    limits.minUniformBufferOffsetAlignment = 128;
    // Usage bits are passed as plain integers to GetBufferSizeAlignment.
    constexpr uint32_t ConstantBuffer = 4, ShaderResource = 8, UnorderedAccess = 16;

    struct {
        uint32_t usage;
        uint64_t size;
        uint64_t expected;
    } cases[] = {
        {UnorderedAccess, 100, 128},
        {ShaderResource, 100, 256},
        {ConstantBuffer, 100, 128},
        {ConstantBuffer, 129, 256},
        {UnorderedAccess, 128, 128},
        {ShaderResource | ConstantBuffer, 1, 256},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the usage value labels any failure.
        SCOPED_TRACE(c.usage);
        EXPECT_EQ(AlignUp(c.size, GetBufferSizeAlignment(limits, c.usage)), c.expected);
    }
}

// The value 0xffffffffffffffc0 is already a multiple of 64 and comes back unchanged.
// 0xffffffffffffffc1 would round up to 2^64, so AlignUp returns nullopt. Alignment 1 never moves a
// value, not even UINT64_MAX.
TEST(VulkanMemory, RoundingNeverWrapsPastTwoToTheSixtyFour)
{
    EXPECT_EQ(AlignUp(UINT64_MAX, 64), std::nullopt);
    EXPECT_EQ(AlignUp(0xfffffffffffffff0, 64), std::nullopt);
    EXPECT_EQ(AlignUp(0xffffffffffffffc1, 64), std::nullopt);
    EXPECT_EQ(AlignUp(0xffffffffffffffc0, 64), 0xffffffffffffffc0);
    EXPECT_EQ(AlignUp(UINT64_MAX, 1), UINT64_MAX);
    // A mapped range reaching past 2^64 stops at the end of its allocation.
    const MappedRange range = AlignMappedRange(4000, UINT64_MAX, 64, 4096);
    // Offset 4000 rounds down to 3968, which is 62 * 64. 4000 + UINT64_MAX wraps past 2^64, so the
    // end is clamped to memorySize 4096, and the size becomes 4096 - 3968 = 128.
    EXPECT_EQ(range.offset, 3968u);
    EXPECT_EQ(range.size, 128u);
}

// For offset 100 and size 30, the start drops to 64 and the end 130 rises to 192, giving size 128.
// For offset 12 and size 4, the range becomes the whole first atom, 0 to 64. With atom 1, the
// range is left as given.
TEST(VulkanMemory, MappedRangesCoverWholeAtomsInsideTheAllocation)
{
    struct {
        uint64_t offset, size, atom, memorySize;
        uint64_t expectOffset, expectSize;
    } cases[] = {
        {0, 100, 64, 4096, 0, 128},
        {12, 4, 64, 4096, 0, 64},
        {100, 30, 64, 4096, 64, 128},
        {4000, 90, 64, 4096, 3968, 128}, // end clamped to the allocation
        {10, 20, 1, 4096, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const MappedRange range = AlignMappedRange(c.offset, c.size, c.atom, c.memorySize);
        EXPECT_EQ(range.offset, c.expectOffset);
        EXPECT_EQ(range.size, c.expectSize);
    }
}

} // namespace
