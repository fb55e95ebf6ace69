#include "Pipeline/ResourceTables.h"

#include <array>
#include <cassert>

namespace Velmar::Autogen {

namespace {

constexpr uint32_t SRV = uint32_t(ShaderResourceUsage::ShaderResource);
constexpr uint32_t UAV = uint32_t(ShaderResourceUsage::UnorderedAccess);
constexpr uint32_t CBV = uint32_t(ShaderResourceUsage::ConstantBuffer);

constexpr std::array<uint32_t, QM::Decompression::BUF_ID_COUNT> USAGES = {
    SRV,       // 0 HuffmanTrees
    SRV | UAV, // 1 HuffmanLookupTables
    SRV,       // 2 CompressedData
    SRV | UAV, // 3 ChannelBlockDecodeInfo
    UAV,       // 4 DecompressionPerChannelBlockInfo
    SRV,       // 5 SpatialBlockBitOffsets
    SRV,       // 6 ChannelBlockBitOffsets
    SRV,       // 7 SpatialBlockBitCounts
    UAV,       // 8 DecompressionPerSpatialBlockInfo
    UAV,       // 9 DecompressionPerChannelBlockData
    SRV,       // 10 PerChannelDCTParameters
    SRV,       // 11 InverseCoefficientReorder
    CBV,       // 12 ReservedConstants12
    CBV,       // 13 DCTConstants
    CBV,       // 14 ReservedConstants14
    CBV,       // 15 ReservedConstants15
    CBV,       // 16 HuffmanDecodeConstants
    CBV,       // 17 ClearCoefficientsConstants
    CBV,       // 18 OutputBuffersConstants
};

} // namespace

ShaderResourceUsage GetShaderResourceUsage(BufID id)
{
    assert(id < BufID::Count);
    return ShaderResourceUsage(USAGES[size_t(id)]);
}

bool HasConstantBuffer(ShaderResourceUsage usage)
{
    return (uint32_t(usage) & CBV) != 0;
}

bool HasShaderResource(ShaderResourceUsage usage)
{
    return (uint32_t(usage) & (SRV | uint32_t(ShaderResourceUsage::ShaderResourceAlt))) != 0;
}

bool HasUnorderedAccess(ShaderResourceUsage usage)
{
    return (uint32_t(usage) & (UAV | uint32_t(ShaderResourceUsage::UnorderedAccessAlt))) != 0;
}

std::optional<RHI::BufferViewDesc> GetBufferViewDesc(BufID id)
{
    if (id == BufID::DecompressionPerChannelBlockData) {
        RHI::BufferViewDesc view{};
        view.type = RHI::BufferViewType::Formatted;
        view.format = RHI::BufferViewFormat::Float16;
        return view;
    }
    if (uint32_t(id) <= uint32_t(BufID::InverseCoefficientReorder)) {
        RHI::BufferViewDesc view{};
        view.type = RHI::BufferViewType::Structured;
        view.structuredStride = 4;
        return view;
    }
    return std::nullopt;
}

RHI::ResourceUsage GetResourceUsage(BufID id)
{
    using RHI::ResourceUsage;
    const ShaderResourceUsage shader = GetShaderResourceUsage(id);
    ResourceUsage usage = ResourceUsage::CopySource | ResourceUsage::CopyDest;
    if (HasConstantBuffer(shader)) {
        usage = ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest;
    }
    if (HasShaderResource(shader)) {
        usage |= ResourceUsage::ShaderResource;
    }
    if (HasUnorderedAccess(shader)) {
        usage |= ResourceUsage::UnorderedAccess;
    }
    assert(usage != (ResourceUsage::CopySource | ResourceUsage::CopyDest));
    return usage;
}

uint32_t GetStructuredStride(BufID id)
{
    const ShaderResourceUsage shader = GetShaderResourceUsage(id);
    const std::optional<RHI::BufferViewDesc> view = GetBufferViewDesc(id);
    if ((HasShaderResource(shader) || HasUnorderedAccess(shader)) && view && view->type == RHI::BufferViewType::Structured) {
        return 4;
    }
    return 0;
}

} // namespace Velmar::Autogen
