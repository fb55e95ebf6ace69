#include "Pipeline/DescriptorManager.h"

#include "Pipeline/RuntimeStatus.h"

#include "Core/RHIRuntime.h"

#include <cassert>
#include <memory>
#include <new>

namespace Velmar::Autogen {

namespace {

using RHI::DescriptorType;

constexpr RHI::DescriptorBinding MASTER_BINDINGS[MASTER_BINDING_COUNT] = {
    {0, DescriptorType::BufferSRV, {}},  {1, DescriptorType::BufferUAV, {}},  {5, DescriptorType::BufferSRV, {}},
    {2, DescriptorType::CBV, {}},        {3, DescriptorType::CBV, {}},        {4, DescriptorType::BufferSRV, {}},
    {6, DescriptorType::BufferSRV, {}},  {13, DescriptorType::BufferUAV, {}}, {7, DescriptorType::BufferUAV, {}},
    {8, DescriptorType::FormattedBufferUAV, {}}, {9, DescriptorType::BufferSRV, {}}, {10, DescriptorType::BufferSRV, {}},
    {11, DescriptorType::BufferSRV, {}}, {12, DescriptorType::BufferUAV, {}}, {14, DescriptorType::CBV, {}},
    {15, DescriptorType::CBV, {}},       {16, DescriptorType::BufferSRV, {}}, {17, DescriptorType::BufferSRV, {}},
};

constexpr RHI::DescriptorSetDesc MASTER_SETS[2] = {
    {0, nullptr},
    {MASTER_BINDING_COUNT, MASTER_BINDINGS},
};

constexpr RHI::DescriptorHeapDesc MASTER_LAYOUT = {2, MASTER_SETS};

constexpr int NO_REGISTER = -1;

int CBVRegister(BufID id)
{
    switch (id) {
    case BufID::HuffmanDecodeConstants: return 2;
    case BufID::OutputBuffersConstants: return 3;
    case BufID::ClearCoefficientsConstants: return 14;
    case BufID::DCTConstants: return 15;
    default: return NO_REGISTER;
    }
}

int SRVRegister(BufID id)
{
    switch (id) {
    case BufID::HuffmanTrees: return 0;
    case BufID::HuffmanLookupTables: return 5;
    case BufID::CompressedData: return 4;
    case BufID::ChannelBlockDecodeInfo: return 6;
    case BufID::SpatialBlockBitOffsets: return 9;
    case BufID::ChannelBlockBitOffsets: return 10;
    case BufID::SpatialBlockBitCounts: return 11;
    case BufID::PerChannelDCTParameters: return 16;
    case BufID::InverseCoefficientReorder: return 17;
    default: return NO_REGISTER;
    }
}

int UAVRegister(BufID id)
{
    switch (id) {
    case BufID::HuffmanLookupTables: return 1;
    case BufID::ChannelBlockDecodeInfo: return 13;
    case BufID::DecompressionPerChannelBlockInfo: return 7;
    case BufID::DecompressionPerChannelBlockData: return 8;
    case BufID::DecompressionPerSpatialBlockInfo: return 12;
    default: return NO_REGISTER;
    }
}

} // namespace

const RHI::DescriptorHeapDesc& GetMasterLayout()
{
    return MASTER_LAYOUT;
}

ReturnCode MonoheapDescriptorManger::Initialize(RHI::RHIRuntime* rhi)
{
    RHI::DescriptorHeap* heap = nullptr;
    const ReturnCode rc = rhi->CreateDescriptorHeap(RHI::DescriptorHeapType::CBVSRVUAV, MASTER_LAYOUT, "Unnamed", &heap);
    if (rc != VRHI_SUCCESS || heap == nullptr) {
        return QM::Decompression::RuntimeFailure(rc);
    }
    m_Heap = heap;
    return VRHI_SUCCESS;
}

void MonoheapDescriptorManger::Release(RHI::RHIRuntime* rhi)
{
    if (m_Heap != nullptr) {
        rhi->ReleaseDescriptorHeap(m_Heap);
    }
    delete this;
}

ReturnCode MonoheapDescriptorManger::Clone(RHI::RHIRuntime* rhi, IDescriptorManager** clone)
{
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

DescriptorLocations MonoheapDescriptorManger::At(int register_) const
{
    if (register_ == NO_REGISTER) {
        return {};
    }
    return {RHI::DescriptorLocation{MASTER_DESCRIPTOR_SET, uint32_t(register_), m_Heap}};
}

DescriptorLocations MonoheapDescriptorManger::GetCBVLocations(BufID id) const { return At(CBVRegister(id)); }
DescriptorLocations MonoheapDescriptorManger::GetBufferSRVLocations(BufID id) const { return At(SRVRegister(id)); }
DescriptorLocations MonoheapDescriptorManger::GetBufferUAVLocations(BufID id) const { return At(UAVRegister(id)); }
DescriptorLocations MonoheapDescriptorManger::GetTexture3DSRVLocations(Tex3DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetTexture2DSRVLocations(Tex2DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetTexture3DUAVLocations(Tex3DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetTexture2DUAVLocations(Tex2DID) const { return {}; }
DescriptorLocations MonoheapDescriptorManger::GetSamplerLocations(SamplerID) const { return {}; }

RHI::DescriptorHeap* MonoheapDescriptorManger::GetGraphicsDescriptorHeap() const
{
    assert(false && "the decompression has no graphics pipelines");
    return nullptr;
}

RHI::DescriptorHeap* MonoheapDescriptorManger::GetComputeDescriptorHeap(ComputePSOID id) const
{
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
    return MASTER_LAYOUT;
}

} // namespace Velmar::Autogen
