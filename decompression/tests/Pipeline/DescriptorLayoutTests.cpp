#include "Pipeline/DescriptorManager.h"

#include "Core/RHIRuntimeVTProxy.h"
#include "RuntimeTables/RecordingRuntimeTable.h"

#include <gtest/gtest.h>

namespace Velmar::Autogen {
namespace {

using RHI::DescriptorType;

TEST(MasterLayout, SetOneHoldsTheEighteenBindings)
{
    const RHI::DescriptorHeapDesc& layout = GetMasterLayout();
    ASSERT_EQ(layout.descriptorSetsCount, 2u);
    EXPECT_EQ(layout.descriptorSets[0].bindingsCount, 0u);
    ASSERT_EQ(layout.descriptorSets[1].bindingsCount, 18u);
    const std::pair<uint32_t, DescriptorType> expected[18] = {
        {0, DescriptorType::BufferSRV}, {1, DescriptorType::BufferUAV}, {5, DescriptorType::BufferSRV}, {2, DescriptorType::CBV},
        {3, DescriptorType::CBV}, {4, DescriptorType::BufferSRV}, {6, DescriptorType::BufferSRV}, {13, DescriptorType::BufferUAV},
        {7, DescriptorType::BufferUAV}, {8, DescriptorType::FormattedBufferUAV}, {9, DescriptorType::BufferSRV},
        {10, DescriptorType::BufferSRV}, {11, DescriptorType::BufferSRV}, {12, DescriptorType::BufferUAV}, {14, DescriptorType::CBV},
        {15, DescriptorType::CBV}, {16, DescriptorType::BufferSRV}, {17, DescriptorType::BufferSRV}};
    for (size_t i = 0; i < 18; ++i) {
        EXPECT_EQ(layout.descriptorSets[1].bindings[i].binding, expected[i].first) << i;
        EXPECT_EQ(layout.descriptorSets[1].bindings[i].type, expected[i].second) << i;
    }
}

TEST(MonoheapDescriptorMangerLocations, BuffersWithoutAViewOfAKindGetNone)
{
    RHI::Testing::RecordingRuntimeTable host;
    auto runtime = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(host.table);
    auto* manager = new MonoheapDescriptorManger();
    ASSERT_EQ(manager->Initialize(runtime.get()), VRHI_SUCCESS);
    RHI::DescriptorHeap* heap = manager->GetComputeDescriptorHeap(ComputePSOID::InverseDct);
    ASSERT_NE(heap, nullptr);

    for (BufID id : {BufID::DecompressionPerChannelBlockInfo, BufID::DecompressionPerSpatialBlockInfo,
                     BufID::DecompressionPerChannelBlockData, BufID::ReservedConstants12}) {
        EXPECT_TRUE(manager->GetBufferSRVLocations(id).empty()) << uint32_t(id);
        EXPECT_TRUE(manager->GetCBVLocations(id).empty()) << uint32_t(id);
    }
    const DescriptorLocations uav = manager->GetBufferUAVLocations(BufID::HuffmanLookupTables);
    ASSERT_EQ(uav.size(), 1u);
    EXPECT_EQ(uav[0].descriptorSet, 1u);
    EXPECT_EQ(uav[0].offsetInSet, 1u);
    EXPECT_EQ(uav[0].heap, heap);
    for (uint32_t id = 0; id < uint32_t(ComputePSOID::Count); ++id) {
        EXPECT_EQ(manager->GetComputeDescriptorHeap(ComputePSOID(id)), heap);
        EXPECT_EQ(&manager->GetComputeDescriptorLayout(ComputePSOID(id)), &GetMasterLayout());
    }

    // A clone names its own heap; the source is released without touching it.
    IDescriptorManager* clone = nullptr;
    ASSERT_EQ(manager->Clone(runtime.get(), &clone), VRHI_SUCCESS);
    EXPECT_NE(clone->GetComputeDescriptorHeap(ComputePSOID::InverseDct), heap);
    EXPECT_EQ(clone->GetBufferUAVLocations(BufID::HuffmanLookupTables)[0].heap, clone->GetComputeDescriptorHeap(ComputePSOID::InverseDct));
    manager->Release(runtime.get());
    clone->Release(runtime.get());
    const auto releases = host.CallsOf(RHI::Testing::Op::ReleaseDescriptorHeap);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].Argument<RHI::DescriptorHeap*>(0), heap);
}

} // namespace
} // namespace Velmar::Autogen
