// The root signature's descriptor table: one range per binding at the index the descriptor heap gives
// the binding's descriptor.
#include "D3D12/D3D12Include.h"
#include "D3D12/D3D12RootSignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

// Checks that the root signature's descriptor ranges put each binding at the heap index its set's
// offset gives it. Each case lists binding sets, the expected start of each set in the heap, and
// the expected ranges in the order sets and bindings are listed. The test turns the sets into
// DescriptorSetDesc views, then compares ComputeSetOffsets and each range from
// BuildDescriptorRanges. A set starts one past the largest binding of the set before it, and an
// empty set still takes one slot. For example, bindings 4 and 1 in set 0 put set 1 at 0 + 4 + 1 =
// 5, and binding 0 there puts set 2 at 5 + 0 + 1 = 6. Sampler bindings take a slot but add no
// range.
struct ExpectedRange {
    D3D12_DESCRIPTOR_RANGE_TYPE type;
    uint32_t shaderRegister;
    uint32_t space;
    uint32_t offset;
};

// One test case; name doubles as the generated test name.
struct LayoutCase {
    const char* name;
    // Each inner vector is one set; its index in this vector is the register space the expected
    // ranges carry.
    std::vector<std::vector<DescriptorBinding>> sets;
    // Heap index of each set's binding 0, one entry per set.
    std::vector<uint64_t> setOffsets;
    // Expected ranges in listing order: offset is the set's start plus the binding number, for
    // example set 1 at 1 with binding 2 gives 3.
    std::vector<ExpectedRange> ranges;
};

// Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const LayoutCase& layout, std::ostream* os)
{
    *os << layout.name;
}

// Builds a binding with its third member value-initialized; only the number and type matter to
// these cases.
DescriptorBinding Bind(uint32_t binding, DescriptorType type)
{
    return DescriptorBinding{binding, type, {}};
}

constexpr auto CBV = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr auto SRV = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto UAV = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;

// Case order does not matter; each case runs as its own test.
const LayoutCase LAYOUT_CASES[] = {
    {"ConstantsThenThreeUAVsInSpaceOne",
     {{Bind(0, DescriptorType::CBV)},
      {Bind(0, DescriptorType::BufferUAV), Bind(1, DescriptorType::BufferUAV), Bind(2, DescriptorType::BufferUAV)}},
     {0, 1},
     {{CBV, 0, 0, 0}, {UAV, 0, 1, 1}, {UAV, 1, 1, 2}, {UAV, 2, 1, 3}}},
    {"SetsStartAfterTheLargestBindingOfTheSetBefore",
     {{Bind(4, DescriptorType::FormattedBufferSRV), Bind(1, DescriptorType::Texture2DSRV)},
      {Bind(0, DescriptorType::Texture3DUAV)},
      {Bind(0, DescriptorType::CBV)}},
     {0, 5, 6},
     {{SRV, 4, 0, 4}, {SRV, 1, 0, 1}, {UAV, 0, 1, 5}, {CBV, 0, 2, 6}}},
    {"SamplerSetAddsNoRangeButShiftsTheNext",
     {{Bind(0, DescriptorType::Sampler), Bind(1, DescriptorType::Sampler)}, {Bind(0, DescriptorType::BufferSRV)}},
     {0, 2},
     {{SRV, 0, 1, 2}}},
    {"SamplerAfterAViewAddsNoRange",
     {{Bind(0, DescriptorType::Texture2DSRV), Bind(1, DescriptorType::Sampler), Bind(2, DescriptorType::CBV)}},
     {0},
     {{SRV, 0, 0, 0}, {CBV, 2, 0, 2}}},
    {"EmptySetTakesOneDescriptor", {{}, {Bind(0, DescriptorType::FormattedBufferUAV)}}, {0, 1}, {{UAV, 0, 1, 1}}},
};

class D3D12RootSignatureLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(D3D12RootSignatureLayout, TableOffsetsAreTheHeapIndices)
{
    const LayoutCase& layout = GetParam();
    std::vector<DescriptorSetDesc> sets;
    for (const auto& bindings : layout.sets) {
        // The descs point into the vectors of the parameter, which lives for the whole test, so
        // the pointers stay valid through both calls.
        sets.push_back(DescriptorSetDesc{bindings.size(), bindings.data()});
    }
    EXPECT_EQ(APID3D12::ComputeSetOffsets(sets.size(), sets.data()), layout.setOffsets);
    const std::vector<D3D12_DESCRIPTOR_RANGE> ranges = APID3D12::BuildDescriptorRanges(sets.size(), sets.data());
    // ASSERT rather than EXPECT so the loop below never indexes past the shorter vector.
    ASSERT_EQ(ranges.size(), layout.ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE("range " + std::to_string(i));
        EXPECT_EQ(ranges[i].RangeType, layout.ranges[i].type);
        // Every range covers a single descriptor, so a binding's offset never depends on the size
        // of another range.
        EXPECT_EQ(ranges[i].NumDescriptors, 1u);
        EXPECT_EQ(ranges[i].BaseShaderRegister, layout.ranges[i].shaderRegister);
        EXPECT_EQ(ranges[i].RegisterSpace, layout.ranges[i].space);
        EXPECT_EQ(ranges[i].OffsetInDescriptorsFromTableStart, layout.ranges[i].offset);
    }
}

// The name generator turns each case name into the test name; GoogleTest needs these to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sets, D3D12RootSignatureLayout, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::RHI::Tests
