/*
 * Checks that the SPIR-V of each decompression compute program agrees with the binding tables, and
 * with what the descriptor manager, buffer views, resource usages and dispatch lists derive from
 * those tables. A parameterized suite runs once per ComputePSOID value. Small helpers turn each
 * reflected binding into the descriptor type, access and element the tables use, so the two can be
 * compared directly. Separate tests check that the master layout holds only bindings some program
 * declares. They also check that the monoheap manager returns no locations for a buffer without a
 * view of that kind, and that a clone gets its own heap.
 */
#include "Pipeline/DescriptorManager.h"
#include "Pipeline/ResourceTables.h"

#include "Core/RHIRuntimeVTProxy.h"
#include "RuntimeTables/RecordingRuntimeTable.h"
#include "SpirvReflection/SpirvBindings.h"

#include "DecompressionPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace Velmar::Autogen {
namespace {

using QM::Decompression::BindingAccess;
using QM::Decompression::BindingElement;
using QM::Decompression::ViewClass;
using RHI::DescriptorType;
using Testing::SpirvBinding;
using Testing::SpirvResourceKind;
using Testing::SpirvScalar;

// The SPIR-V word count is the byte size divided by four, since SPIR-V is a stream of 32-bit
// words. DecompressionPrograms is indexed by the pipeline id, so its order must follow
// ComputePSOID.
std::vector<SpirvBinding> ProgramBindings(ComputePSOID id)
{
    const auto& program = QM::Decompression::DecompressionPrograms[size_t(id)];
    return Testing::ReflectBindings(program.spirv, size_t(program.spirvSize / 4));
}

// The descriptor type that a declaration needs in the layout: a storage buffer that the program never
// writes is a read view.
DescriptorType DeclaredType(const SpirvBinding& b)
{
    switch (b.kind) {
    case SpirvResourceKind::UniformBuffer: return DescriptorType::CBV;
    case SpirvResourceKind::StorageBuffer: return b.nonWritable ? DescriptorType::BufferSRV : DescriptorType::BufferUAV;
    case SpirvResourceKind::UniformTexelBuffer: return DescriptorType::FormattedBufferSRV;
    case SpirvResourceKind::StorageTexelBuffer: return DescriptorType::FormattedBufferUAV;
    // Count stands for kinds that have no layout type here, so comparing it with any table kind
    // fails the test instead of matching.
    default: return DescriptorType::Count;
    }
}

BindingAccess DeclaredAccess(const SpirvBinding& b)
{
    // A uniform buffer is always read-only. A storage buffer marked non-writable is also
    // read-only, a writable one marked non-readable is write-only, and anything else is
    // read-write.
    if (b.kind == SpirvResourceKind::UniformBuffer || b.nonWritable)
        return BindingAccess::Read;
    return b.nonReadable ? BindingAccess::Write : BindingAccess::ReadWrite;
}

BindingElement DeclaredElement(const SpirvBinding& b)
{
    if (b.kind == SpirvResourceKind::UniformBuffer)
        return BindingElement::Record;
    // Float32 data in an R16F texel format maps to Half. Any other Float32 maps to Float, and
    // every other scalar maps to Uint.
    if (b.element == SpirvScalar::Float32 && b.imageFormat == Testing::SPIRV_IMAGE_FORMAT_R16F)
        return BindingElement::Half;
    return b.element == SpirvScalar::Float32 ? BindingElement::Float : BindingElement::Uint;
}

const char* PipelineName(ComputePSOID id)
{
    // The names must stay in ComputePSOID order because they become the test-name suffixes at the
    // instantiation below.
    static const char* const names[] = {"BuildHuffmanTables", "HuffmanDecodeChannelBlocks", "HuffmanDecodeSpatialBlocks",
                                        "ClearCoefficients", "InverseDct"};
    return names[size_t(id)];
}

class ProgramBindingsTest : public ::testing::TestWithParam<uint32_t> {
protected:
    // The gtest parameter is the pipeline id as an integer, taken from the Range in the
    // instantiation.
    ComputePSOID Id() const { return ComputePSOID(GetParam()); }
};

// Each program declares exactly the bindings the table gives its pipeline, in the set of the layout,
// with the table's kind, access and element.
TEST_P(ProgramBindingsTest, DeclaresExactlyTheTableBindings)
{
    // Entries are keyed by register index and each declared binding erases its match. Whatever is
    // left afterwards is bound by the table but not declared by the program.
    std::map<uint32_t, const QM::Decompression::TablePassBinding*> expected;
    for (const auto& use : QM::Decompression::TABLE_PASS_BINDINGS) {
        if (use.pipeline == Id())
            expected[use.registerIndex] = &use;
    }
    uint32_t storageBuffers = 0;
    for (const SpirvBinding& b : ProgramBindings(Id())) {
        SCOPED_TRACE(b.name + " at binding " + std::to_string(b.binding));
        EXPECT_EQ(b.set, QM::Decompression::TABLE_DESCRIPTOR_SET);
        const auto found = expected.find(b.binding);
        ASSERT_TRUE(found != expected.end()) << "declared, but not in the table";
        // Access is per pass and comes from the pass binding, while element and kind come from the
        // global row found by binding number.
        const QM::Decompression::TableBinding* row = QM::Decompression::FindTableBinding(b.binding);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(DeclaredAccess(b), found->second->access);
        EXPECT_EQ(DeclaredElement(b), row->element);
        // A UAV may be written or not; everything else must match the kind exactly.
        const DescriptorType declared = DeclaredType(b);
        // A storage buffer the program never writes may sit in a slot the table types as a UAV,
        // but only when this pass uses it for reading alone.
        if (row->kind == DescriptorType::BufferUAV && declared == DescriptorType::BufferSRV) {
            EXPECT_EQ(found->second->access, BindingAccess::Read);
        } else {
            EXPECT_EQ(declared, row->kind);
        }
        if (b.kind == SpirvResourceKind::UniformBuffer) {
            EXPECT_EQ(b.blockMembers, 4u) << "constant records are 16 bytes of four words";
        }
        // The bool adds one per storage buffer, and the total is checked against the count stored
        // with the program.
        storageBuffers += b.kind == SpirvResourceKind::StorageBuffer;
        // After erasing, a second declaration of the same binding fails the find assertion above.
        expected.erase(found);
    }
    for (const auto& [registerIndex, use] : expected)
        ADD_FAILURE() << "the table binds register " << registerIndex << ", which the program does not declare";
    EXPECT_EQ(QM::Decompression::DecompressionPrograms[size_t(Id())].storageBufferCount, storageBuffers);
}

// What the descriptor manager, the buffer views and usages and the dispatch lists derive from the table
// reaches every binding the program declares, and nothing else.
TEST_P(ProgramBindingsTest, DerivedPiecesServeTheDeclaredBindings)
{
    // The recording host stands in for the runtime and logs its calls, and the proxy wraps its
    // table as the runtime the manager initializes against.
    RHI::Testing::RecordingRuntimeTable host;
    auto runtime = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(host.table);
    auto* manager = new MonoheapDescriptorManger();
    ASSERT_EQ(manager->Initialize(runtime.get()), VRHI_SUCCESS);
    RHI::DescriptorHeap* heap = manager->GetComputeDescriptorHeap(Id());

    const RHI::DescriptorHeapDesc& layout = manager->GetComputeDescriptorLayout(Id());
    const QM::Decompression::PassBufferLists lists = QM::Decompression::PassBuffers(Id());
    // There is one multiset per view class, indexed by ViewClass value. Duplicates are kept, so a
    // buffer declared twice must also appear twice in the dispatch list.
    std::array<std::multiset<uint32_t>, 3> declaredBuffers;
    for (const SpirvBinding& b : ProgramBindings(Id())) {
        SCOPED_TRACE(b.name + " at binding " + std::to_string(b.binding));
        ASSERT_LT(b.set, layout.descriptorSetsCount);
        const RHI::DescriptorSetDesc& set = layout.descriptorSets[b.set];
        const RHI::DescriptorBinding* inLayout = std::find_if(set.bindings, set.bindings + set.bindingsCount,
                                                              [&](const RHI::DescriptorBinding& l) { return l.binding == b.binding; });
        ASSERT_NE(inLayout, set.bindings + set.bindingsCount) << "not in the layout";
        const DescriptorType declared = DeclaredType(b);
        // This allows the same read-only-storage-in-UAV-slot case as the table test.
        EXPECT_TRUE(inLayout->type == declared || (inLayout->type == DescriptorType::BufferUAV && declared == DescriptorType::BufferSRV))
            << "layout type " << uint32_t(inLayout->type);

        const BufID buffer = QM::Decompression::FindTableBinding(b.binding)->buffer;
        // The class comes from the layout type rather than the declared one, so a read-only
        // storage buffer in a UAV slot is looked up among the UAV locations.
        const ViewClass viewClass = QM::Decompression::ClassOf(inLayout->type);
        const DescriptorLocations locations = viewClass == ViewClass::CBV   ? manager->GetCBVLocations(buffer)
                                              : viewClass == ViewClass::SRV ? manager->GetBufferSRVLocations(buffer)
                                                                            : manager->GetBufferUAVLocations(buffer);
        // The buffer must have exactly one slot, at the set and binding the program declares, in
        // the pipeline's heap.
        ASSERT_EQ(locations.size(), 1u);
        EXPECT_EQ(locations[0].descriptorSet, b.set);
        EXPECT_EQ(locations[0].offsetInSet, b.binding);
        EXPECT_EQ(locations[0].heap, heap);

        const RHI::ResourceUsage usage = GetResourceUsage(buffer);
        const RHI::ResourceUsage needed = viewClass == ViewClass::CBV   ? RHI::ResourceUsage::ConstantBuffer
                                          : viewClass == ViewClass::SRV ? RHI::ResourceUsage::ShaderResource
                                                                        : RHI::ResourceUsage::UnorderedAccess;
        // The usage may carry other flags; only the bit this view class needs is required.
        EXPECT_EQ(usage & needed, needed);
        const std::optional<RHI::BufferViewDesc> view = GetBufferViewDesc(buffer);
        // Storage buffers need a structured view with a 4-byte stride, and storage texel buffers a
        // formatted Float16 view. Other kinds are not checked here.
        if (b.kind == SpirvResourceKind::StorageBuffer) {
            ASSERT_TRUE(view.has_value());
            EXPECT_EQ(view->type, RHI::BufferViewType::Structured);
            EXPECT_EQ(view->structuredStride, 4u);
        } else if (b.kind == SpirvResourceKind::StorageTexelBuffer) {
            ASSERT_TRUE(view.has_value());
            EXPECT_EQ(view->type, RHI::BufferViewType::Formatted);
            EXPECT_EQ(view->format, RHI::BufferViewFormat::Float16);
        }
        declaredBuffers[size_t(viewClass)].insert(uint32_t(buffer));
    }
    // Each dispatch list must equal the declared buffers of its class, counts included, so an
    // extra, missing or doubled buffer fails.
    for (ViewClass viewClass : {ViewClass::CBV, ViewClass::SRV, ViewClass::UAV}) {
        std::multiset<uint32_t> dispatched;
        for (BufID id : lists.Of(viewClass))
            dispatched.insert(uint32_t(id));
        EXPECT_EQ(dispatched, declaredBuffers[size_t(viewClass)]) << "dispatch list " << uint32_t(viewClass);
    }
    manager->Release(runtime.get());
}

// The recording and the harness size their dispatches from the local size each program declares.
TEST_P(ProgramBindingsTest, DeclaresTheLocalSizeDispatchesAssume)
{
    const auto& program = QM::Decompression::DecompressionPrograms[size_t(Id())];
    const std::array<uint32_t, 3> declared = Testing::ReflectLocalSize(program.spirv, size_t(program.spirvSize / 4));
    // Only X comes from the table; the Y and Z sizes must be 1.
    const std::array<uint32_t, 3> assumed = {QM::Decompression::LOCAL_SIZE_X[size_t(Id())], 1, 1};
    EXPECT_EQ(declared, assumed);
}

// The Range is half-open, so it runs from 0 to Count - 1 and covers every pipeline once.
INSTANTIATE_TEST_SUITE_P(EveryPipeline, ProgramBindingsTest, ::testing::Range(0u, uint32_t(ComputePSOID::Count)),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return PipelineName(ComputePSOID(info.param)); });

// Every binding of the layout is declared by some program: the layout carries nothing stale.
TEST(MasterLayout, HoldsOnlyDeclaredBindings)
{
    const RHI::DescriptorHeapDesc& layout = GetMasterLayout();
    std::set<std::pair<uint32_t, uint32_t>> declared;
    // Bindings shared by several programs collapse into one (set, binding) pair.
    for (uint32_t id = 0; id < uint32_t(ComputePSOID::Count); ++id) {
        for (const SpirvBinding& b : ProgramBindings(ComputePSOID(id)))
            declared.emplace(b.set, b.binding);
    }
    size_t total = 0;
    for (uint32_t set = 0; set < layout.descriptorSetsCount; ++set) {
        for (uint64_t i = 0; i < layout.descriptorSets[set].bindingsCount; ++i) {
            EXPECT_TRUE(declared.count({set, layout.descriptorSets[set].bindings[i].binding}))
                << "set " << set << " binding " << layout.descriptorSets[set].bindings[i].binding;
            ++total;
        }
    }
    // The loop has already checked that every layout entry is declared. Matching the counts then
    // catches a declared pair with no slot, as long as no pair is listed twice.
    EXPECT_EQ(total, declared.size());
}

TEST(MonoheapDescriptorMangerLocations, BuffersWithoutAViewOfAKindGetNone)
{
    RHI::Testing::RecordingRuntimeTable host;
    auto runtime = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(host.table);
    auto* manager = new MonoheapDescriptorManger();
    ASSERT_EQ(manager->Initialize(runtime.get()), VRHI_SUCCESS);
    RHI::DescriptorHeap* heap = manager->GetComputeDescriptorHeap(ComputePSOID::InverseDct);
    ASSERT_NE(heap, nullptr);

    // These buffers have no SRV or CBV slot in the layout, so both lookups must come back empty
    // rather than fail.
    for (BufID id : {BufID::DecompressionPerChannelBlockInfo, BufID::DecompressionPerSpatialBlockInfo,
                     BufID::DecompressionPerChannelBlockData, BufID::ReservedConstants12}) {
        EXPECT_TRUE(manager->GetBufferSRVLocations(id).empty()) << uint32_t(id);
        EXPECT_TRUE(manager->GetCBVLocations(id).empty()) << uint32_t(id);
    }
    // HuffmanLookupTables has a single UAV slot, at set 1, binding 1, in the shared heap.
    const DescriptorLocations uav = manager->GetBufferUAVLocations(BufID::HuffmanLookupTables);
    ASSERT_EQ(uav.size(), 1u);
    EXPECT_EQ(uav[0].descriptorSet, 1u);
    EXPECT_EQ(uav[0].offsetInSet, 1u);
    EXPECT_EQ(uav[0].heap, heap);
    // Every pipeline shares one heap, and its layout is the master layout object itself, compared
    // by address.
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
    // Releases are logged in call order. The first one is the heap the source manager released,
    // which shows the clone released a different heap.
    const auto releases = host.CallsOf(RHI::Testing::Op::ReleaseDescriptorHeap);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].Argument<RHI::DescriptorHeap*>(0), heap);
}

} // namespace
} // namespace Velmar::Autogen
