/*
 * Checks the functions that turn engine enum values into Vulkan numbers, and the pool-size
 * counting built on them. Each table test casts a raw input to the engine enum, converts it, and
 * compares the result, read as a uint32_t, against the number written in the table. The descriptor
 * pool tests build sets of bindings, then check that GetDescriptorPoolSizes counts them per Vulkan
 * descriptor type, in ascending type order, leaving out types that convert to nothing.
 */
#include "Vulkan/VulkanRHIStatic.h"

#include <gtest/gtest.h>

#include <vector>

namespace Velmar::RHI::APIVulkan {
namespace {

// The value these tables expect wherever an input has no mapping: enum values past the last one,
// and vertex counts outside one to four.
constexpr uint32_t INVALID = 0x7FFFFFFF;

// The raw engine value and the expected Vulkan value. Keeping both as uint32_t lets one row type
// serve every enum.
struct Row {
    uint32_t in;
    uint32_t out;
};

// Checks one conversion against its table, numbers as Vulkan defines them.
template <typename In, typename Convert>
void ExpectTable(const char* name, Convert convert, std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        // Casting the result back to uint32_t compares flag sets and plain enums the same way. The
        // streamed name and input tell which row failed.
        EXPECT_EQ(static_cast<uint32_t>(convert(static_cast<In>(row.in))), row.out)
            << name << "(" << row.in << ")";
    }
}

TEST(VulkanConversions, BufferAndImageUsage)
{
    // Inputs 8 and 16 give the same bits, so their union gives them once. 256 and 512 add nothing.
    // 1023 sets all ten flags, and its expected value is the OR of the single-flag results.
    ExpectTable<ResourceUsage>("ToVkBufferUsage", ToVkBufferUsage,
                               {{0, 0x0},
                                {1, 0x80},
                                {2, 0x40},
                                {4, 0x10},
                                {8, 0x28},
                                {16, 0x28},
                                {8 | 16, 0x28},
                                {32, 0x100},
                                {64, 0x1},
                                {128, 0x2},
                                {64 | 128, 0x3},
                                {256, 0x0},
                                {512, 0x0},
                                {1023, 0x80 | 0x40 | 0x10 | 0x28 | 0x100 | 0x3}});
    // Flags 1, 2, 4 and 32 add no image usage bits, so combining them still gives zero.
    ExpectTable<ResourceUsage>("ToVkImageUsage", ToVkImageUsage,
                               {{0, 0x0},
                                {1 | 2 | 4 | 32, 0x0},
                                {64, 0x1},
                                {128, 0x2},
                                {8, 0x4},
                                {16, 0x8},
                                {256, 0x10},
                                {512, 0x20},
                                {1023, 0x3F}});
}

TEST(VulkanConversions, Formats)
{
    ExpectTable<TextureFormat>("ToVkTextureFormat", ToVkTextureFormat,
                               {{0, INVALID}, {1, 37}, {2, 97}, {3, 109}, {4, 76}, {5, 100}, {6, 130}, {7, INVALID},
                                {255, INVALID}});
    ExpectTable<BufferViewFormat>("ToVkBufferViewFormat", ToVkBufferViewFormat,
                                  {{0, INVALID}, {1, 98}, {2, 76}, {3, INVALID}});

    // Rows are InputElementFormat 0 to 3 and columns are element counts 1 to 4, so the expected
    // value is vertex[format][count - 1].
    const uint32_t vertex[4][4] = {{76, 83, 90, 97}, {100, 103, 106, 109}, {74, 81, 88, 95}, {98, 101, 104, 107}};
    for (uint32_t format = 0; format < 4; ++format) {
        for (uint32_t count = 1; count <= 4; ++count) {
            EXPECT_EQ(static_cast<uint32_t>(ToVkVertexFormat(static_cast<InputElementFormat>(format), count)),
                      vertex[format][count - 1])
                << "format " << format << " count " << count;
        }
        // Counts of zero and five fall outside the table and must give INVALID for every format.
        EXPECT_EQ(static_cast<uint32_t>(ToVkVertexFormat(static_cast<InputElementFormat>(format), 0)), INVALID);
        EXPECT_EQ(static_cast<uint32_t>(ToVkVertexFormat(static_cast<InputElementFormat>(format), 5)), INVALID);
    }
    EXPECT_EQ(static_cast<uint32_t>(ToVkVertexFormat(static_cast<InputElementFormat>(4), 1)), INVALID);
}

TEST(VulkanConversions, DescriptorsAndSamplers)
{
    // Texture shader-resource views are sampled images (2): samplers have bindings of their own.
    ExpectTable<DescriptorType>("ToVkDescriptorType", ToVkDescriptorType,
                                {{0, 6}, {1, 7}, {3, 7}, {2, 5}, {4, 5}, {5, 2}, {7, 2}, {6, 3}, {8, 3}, {9, 0},
                                 {10, INVALID}, {200, INVALID}});
    ExpectTable<SamplerFilter>("ToVkFilter", ToVkFilter, {{0, 0}, {1, 1}, {2, 1}, {3, INVALID}});
    ExpectTable<SamplerAddressMode>("ToVkAddressMode", ToVkAddressMode, {{0, 0}, {1, 2}, {2, INVALID}});
}

TEST(VulkanConversions, PipelineState)
{
    ExpectTable<CullMode>("ToVkCullMode", ToVkCullMode, {{0, 0}, {1, 2}, {2, 1}, {3, INVALID}});
    // Unlike most tables here, input 99 expects 7, the same value as inputs 5 and 6, not INVALID.
    ExpectTable<ComparisonFunc>("ToVkCompareOp", ToVkCompareOp,
                                {{0, 1}, {1, 3}, {2, 4}, {3, 6}, {4, 2}, {5, 7}, {6, 7}, {99, 7}});
    ExpectTable<PrimitiveTopology>("ToVkPrimitiveTopology", ToVkPrimitiveTopology, {{0, 3}, {1, INVALID}});
    ExpectTable<BlendFactor>("ToVkBlendFactor", ToVkBlendFactor,
                             {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 7}, {6, 4}, {7, 5}, {8, 8}, {9, 9}, {10, 14},
                              {11, 0}});
    ExpectTable<BlendOp>("ToVkBlendOp", ToVkBlendOp, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}});
    ExpectTable<ColorWriteMask>("ToVkColorWriteMask", ToVkColorWriteMask,
                                {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {15, 15}, {0xF0, 0}, {0xFF, 15}});
}

DescriptorBinding Binding(uint32_t slot, uint8_t type)
{
    // The trailing three fields are left zero; only the slot and the descriptor type matter to
    // these tests.
    return DescriptorBinding{slot, static_cast<DescriptorType>(type), {0, 0, 0}};
}

TEST(VulkanConversions, DescriptorPoolSizesCountEveryBindingByVulkanType)
{
    const DescriptorBinding first[] = {Binding(0, 0 /* CBV */), Binding(1, 3 /* BufferUAV */)};
    const DescriptorBinding second[] = {Binding(0, 3), Binding(4, 3)};
    const DescriptorSetDesc sets[] = {{2, first}, {2, second}};
    // Type 0 converts to 6, the uniform buffer, and occurs once. Type 3 converts to 7, the storage
    // buffer, and occurs once in the first set and twice in the second, for a count of 3.
    const auto sizes = GetDescriptorPoolSizes(DescriptorHeapDesc{2, sets});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].first, uint32_t{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER});
    EXPECT_EQ(sizes[0].second, 1u);
    EXPECT_EQ(sizes[1].first, uint32_t{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER});
    EXPECT_EQ(sizes[1].second, 3u);
}

TEST(VulkanConversions, DescriptorPoolSizesAscendingSkipUnknownAndEmpty)
{
    // Sampler (0) sorts before the storage texel buffer (5) although listed last; type 10 is skipped.
    const DescriptorBinding bindings[] = {Binding(0, 2), Binding(1, 10), Binding(2, 9), Binding(3, 4)};
    // A set with zero bindings and no array contributes no pool sizes.
    const DescriptorSetDesc sets[] = {{4, bindings}, {0, nullptr}};
    const auto sizes = GetDescriptorPoolSizes(DescriptorHeapDesc{2, sets});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].first, uint32_t{VK_DESCRIPTOR_TYPE_SAMPLER});
    EXPECT_EQ(sizes[0].second, 1u);
    EXPECT_EQ(sizes[1].first, uint32_t{VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER});
    EXPECT_EQ(sizes[1].second, 2u);

    // A heap with no sets, or only an empty set, yields an empty list.
    EXPECT_TRUE(GetDescriptorPoolSizes(DescriptorHeapDesc{0, nullptr}).empty());
    EXPECT_TRUE(GetDescriptorPoolSizes(DescriptorHeapDesc{1, sets + 1}).empty());
}

} // namespace
} // namespace Velmar::RHI::APIVulkan
