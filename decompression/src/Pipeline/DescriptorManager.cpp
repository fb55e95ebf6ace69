/*
 * Builds one descriptor layout at compile time from the binding table, and manages a single
 * descriptor heap created with that layout, which every compute pipeline shares. MASTER_BINDINGS
 * copies TABLE_BINDINGS. MASTER_SETS points at the bindings from set TABLE_DESCRIPTOR_SET, and
 * MASTER_LAYOUT points at the sets. Because all three are namespace-scope constants, those
 * pointers stay valid for the life of the program. MonoheapDescriptorManger creates its heap in
 * Initialize or copies one in Clone, and answers buffer lookups by mapping a BufID and view class
 * to a register in the table set. Texture and sampler lookups return empty lists, and the graphics
 * accessors assert.
 */
#include "Pipeline/DescriptorManager.h"

#include "Pipeline/RuntimeStatus.h"

#include "Core/RHIRuntime.h"

#include <array>
#include <cassert>
#include <memory>
#include <new>

namespace Velmar::Autogen {

using QM::Decompression::TABLE_BINDING_COUNT;
using QM::Decompression::TABLE_BINDINGS;
using QM::Decompression::TABLE_DESCRIPTOR_SET;
using QM::Decompression::ViewClass;

namespace {

constexpr std::array<RHI::DescriptorBinding, TABLE_BINDING_COUNT> MakeMasterBindings()
{
    std::array<RHI::DescriptorBinding, TABLE_BINDING_COUNT> bindings{};
    for (size_t i = 0; i < TABLE_BINDING_COUNT; ++i) {
        // Entry i takes the register and kind of table entry i; the third field stays
        // value-initialized.
        bindings[i] = {TABLE_BINDINGS[i].registerIndex, TABLE_BINDINGS[i].kind, {}};
    }
    return bindings;
}

constexpr std::array<RHI::DescriptorBinding, TABLE_BINDING_COUNT> MASTER_BINDINGS = MakeMasterBindings();

// The sets below the table's stay empty.
constexpr std::array<RHI::DescriptorSetDesc, TABLE_DESCRIPTOR_SET + 1> MakeMasterSets()
{
    std::array<RHI::DescriptorSetDesc, TABLE_DESCRIPTOR_SET + 1> sets{};
    // Only the last entry is filled. If TABLE_DESCRIPTOR_SET were 2, the array would hold 3 sets
    // and only index 2 would have bindings.
    sets[TABLE_DESCRIPTOR_SET] = {TABLE_BINDING_COUNT, MASTER_BINDINGS.data()};
    return sets;
}

constexpr std::array<RHI::DescriptorSetDesc, TABLE_DESCRIPTOR_SET + 1> MASTER_SETS = MakeMasterSets();

// The layout stores pointers into the constexpr arrays above, which is why those arrays must keep
// static storage.
constexpr RHI::DescriptorHeapDesc MASTER_LAYOUT = {MASTER_SETS.size(), MASTER_SETS.data()};

} // namespace

const RHI::DescriptorHeapDesc& GetMasterLayout()
{
    return MASTER_LAYOUT;
}

ReturnCode MonoheapDescriptorManger::Initialize(RHI::RHIRuntime* rhi)
{
    RHI::DescriptorHeap* heap = nullptr;
    // On a failed call or a null heap, m_Heap stays null and the runtime's code is passed through
    // RuntimeFailure.
    const ReturnCode rc = rhi->CreateDescriptorHeap(RHI::DescriptorHeapType::CBVSRVUAV, MASTER_LAYOUT, "Unnamed", &heap);
    if (rc != VRHI_SUCCESS || heap == nullptr) {
        return QM::Decompression::RuntimeFailure(rc);
    }
    m_Heap = heap;
    return VRHI_SUCCESS;
}

void MonoheapDescriptorManger::Release(RHI::RHIRuntime* rhi)
{
    // The null check lets a manager whose Initialize failed be released. Because of delete this,
    // the manager must have been allocated with new, and the caller's pointer dangles afterwards.
    if (m_Heap != nullptr) {
        rhi->ReleaseDescriptorHeap(m_Heap);
    }
    delete this;
}

ReturnCode MonoheapDescriptorManger::Clone(RHI::RHIRuntime* rhi, IDescriptorManager** clone)
{
    // The nothrow allocation turns out-of-memory into a return code. The unique_ptr deletes the
    // copy on every early return.
    std::unique_ptr<MonoheapDescriptorManger> copy(new (std::nothrow) MonoheapDescriptorManger());
    if (!copy) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    RHI::DescriptorHeap* heap = nullptr;
    const ReturnCode rc = rhi->CloneDescriptorHeap(m_Heap, "Autogen_MasterHeap", &heap);
    if (rc != VRHI_SUCCESS || heap == nullptr) {
        return QM::Decompression::RuntimeFailure(rc);
    }
    copy->m_Heap = heap;
    *clone = copy.release();
    return VRHI_SUCCESS;
}

DescriptorLocations MonoheapDescriptorManger::At(BufID id, QM::Decompression::ViewClass viewClass) const
{
    // NO_REGISTER means the table gives this buffer no view of that class, so the lookup is an
    // empty list. Otherwise the result is exactly one location in the table set of this heap.
    const int registerIndex = QM::Decompression::RegisterOf(id, viewClass);
    if (registerIndex == QM::Decompression::NO_REGISTER) {
        return {};
    }
    return {RHI::DescriptorLocation{TABLE_DESCRIPTOR_SET, uint32_t(registerIndex), m_Heap}};
}

// The three buffer lookups differ only in the view class they pass to At.
DescriptorLocations MonoheapDescriptorManger::GetCBVLocations(BufID id) const { return At(id, ViewClass::CBV); }
DescriptorLocations MonoheapDescriptorManger::GetBufferSRVLocations(BufID id) const { return At(id, ViewClass::SRV); }
DescriptorLocations MonoheapDescriptorManger::GetBufferUAVLocations(BufID id) const { return At(id, ViewClass::UAV); }
// The table has no textures or samplers, so these lookups are always empty.
DescriptorLocations MonoheapDescriptorManger::GetTexture3DSRVLocations(Tex3DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetTexture2DSRVLocations(Tex2DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetTexture3DUAVLocations(Tex3DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetTexture2DUAVLocations(Tex2DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetSamplerLocations(SamplerID) const { return {}; }

RHI::DescriptorHeap* MonoheapDescriptorManger::GetGraphicsDescriptorHeap() const
{
    // The check exists only in debug builds; in release builds this returns null.
    assert(false && "the decompression has no graphics pipelines");
    return nullptr;
}

RHI::DescriptorHeap* MonoheapDescriptorManger::GetComputeDescriptorHeap(ComputePSOID id) const
{
    // Every pipeline ID gets the same heap; the ID is only range-checked in debug builds.
    assert(id < ComputePSOID::Count);
    (void)id;
    return m_Heap;
}

const RHI::DescriptorHeapDesc& MonoheapDescriptorManger::GetGraphicsDescriptorLayout() const
{
    assert(false && "the decompression has no graphics pipelines");
    return MASTER_LAYOUT;
}

const RHI::DescriptorHeapDesc& MonoheapDescriptorManger::GetComputeDescriptorLayout(ComputePSOID id) const
{
    assert(id < ComputePSOID::Count);
    (void)id;
    // Each compute pipeline shares the one master layout, the same object GetMasterLayout returns.
    return MASTER_LAYOUT;
}

} // namespace Velmar::Autogen
