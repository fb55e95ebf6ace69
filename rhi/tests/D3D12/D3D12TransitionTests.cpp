// The barrier rule and the per-recording state table, without a device (the resources are never read).
#include "D3D12/D3D12ResourceTransitionManager.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace Velmar::RHI::APID3D12 {
namespace {

// Turns a plain address into a resource pointer; the barrier code only stores and compares it and
// the state table orders by it, so distinct addresses are all these tests need.
ID3D12Resource* FakeResource(uintptr_t address)
{
    return reinterpret_cast<ID3D12Resource*>(address);
}

struct BarrierCase {
    const char* name;
    uint32_t before;
    uint32_t after;
    int barrierType; // -1: none
    // The state AddTransitionBarrier must return for this move.
    uint32_t stateAfterwards;
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const BarrierCase& c, std::ostream* os)
{
    *os << c.name;
}

class D3D12BarrierRule : public testing::TestWithParam<BarrierCase> {};

TEST_P(D3D12BarrierRule, AddsTheBarrierTheMoveNeeds)
{
    const BarrierCase& c = GetParam();
    D3D12BarrierBatch batch;
    ID3D12Resource* resource = FakeResource(0x1000);
    EXPECT_EQ(AddTransitionBarrier(batch, resource, c.before, c.after), c.stateAfterwards);
    if (c.barrierType < 0) {
        EXPECT_TRUE(batch.Empty());
        return;
    }
    // ASSERT rather than EXPECT: on a wrong count the test stops before it indexes the first
    // barrier.
    ASSERT_EQ(batch.GetBarriers().size(), 1u);
    const D3D12_RESOURCE_BARRIER& barrier = batch.GetBarriers()[0];
    EXPECT_EQ(barrier.Type, c.barrierType);
    EXPECT_EQ(barrier.Flags, D3D12_RESOURCE_BARRIER_FLAG_NONE);
    // A barrier is a union: only the member matching Type is meaningful, so a UAV barrier is
    // checked through UAV and every other through Transition, whose before and after must be the
    // case's own states.
    if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV) {
        EXPECT_EQ(barrier.UAV.pResource, resource);
    } else {
        EXPECT_EQ(barrier.Transition.pResource, resource);
        EXPECT_EQ(barrier.Transition.Subresource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
        EXPECT_EQ(static_cast<uint32_t>(barrier.Transition.StateBefore), c.before);
        EXPECT_EQ(static_cast<uint32_t>(barrier.Transition.StateAfter), c.after);
    }
}

constexpr int UAV = D3D12_RESOURCE_BARRIER_TYPE_UAV;
constexpr int TRANSITION = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;

// The cases treat states as bit sets: 0xAC3 & 0x800 equals 0x800, so the request is already
// covered and no barrier is expected, while 0xC0 has bit 0x80 that 0x40 lacks, so widening needs a
// transition. Each name becomes the test's suffix, so it must stay a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Moves, D3D12BarrierRule,
    testing::Values(BarrierCase{"UnorderedAccessTwiceIsOrdered", 0x8, 0x8, UAV, 0x8},
                    BarrierCase{"SameReadStateNeedsNothing", 0x40, 0x40, -1, 0x40},
                    // The wider state stays tracked: the resource is still in it.
                    BarrierCase{"NarrowerReadKeepsTheWiderState", 0xC0, 0x40, -1, 0xC0},
                    BarrierCase{"CopySourceWithinGenericRead", 0xAC3, 0x800, -1, 0xAC3},
                    BarrierCase{"WiderReadIsATransition", 0x40, 0xC0, TRANSITION, 0xC0},
                    BarrierCase{"CommonToCopyDest", 0x0, 0x400, TRANSITION, 0x400},
                    BarrierCase{"UnorderedAccessToCopySource", 0x8, 0x800, TRANSITION, 0x800},
                    BarrierCase{"ReadToUnorderedAccess", 0x40, 0x8, TRANSITION, 0x8}),
    [](const testing::TestParamInfo<BarrierCase>& info) { return std::string(info.param.name); });

TEST(D3D12ResourceStateTable, FirstUseDefinesTheExpectedStateAndLaterUsesTransition)
{
    D3D12ResourceStateTable table;
    D3D12BarrierBatch batch;
    ID3D12Resource* high = FakeResource(0x3000);
    ID3D12Resource* low = FakeResource(0x2000);

    // A resource's first use records the requested state as the one it is already in, so no
    // barrier is added yet.
    table.Transition(batch, high, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    table.Transition(batch, low, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    EXPECT_TRUE(batch.Empty());

    // The same unordered-access state again gives a UAV barrier, the move to copy source a
    // transition, and low's repeat of its read state nothing, hence two barriers in that order.
    table.Transition(batch, high, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    table.Transition(batch, high, D3D12_RESOURCE_STATE_COPY_SOURCE);
    table.Transition(batch, low, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    ASSERT_EQ(batch.GetBarriers().size(), 2u);
    EXPECT_EQ(batch.GetBarriers()[0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(batch.GetBarriers()[1].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);

    // One record per resource however often it was used, in ascending address order.
    const std::vector<D3D12ResourceStateRecord> records = table.BuildRecords();
    ASSERT_EQ(records.size(), 2u);
    // low, at 0x2000, comes first although high was registered first; initialState is each
    // resource's first requested state and finalState its last, so high goes from 0x8 to 0x800.
    EXPECT_EQ(records[0].resource, low);
    EXPECT_EQ(records[0].initialState, 0x40u);
    EXPECT_EQ(records[0].finalState, 0x40u);
    EXPECT_EQ(records[1].resource, high);
    EXPECT_EQ(records[1].initialState, 0x8u);
    EXPECT_EQ(records[1].finalState, 0x800u);
}

} // namespace
} // namespace Velmar::RHI::APID3D12
