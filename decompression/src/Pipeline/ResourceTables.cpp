/*
 * Derives each buffer's creation settings from the binding table at run time: which shader usages
 * it has, which view the programs expect, its RHI usage flags and its structured stride. Every
 * answer comes from scanning TABLE_BINDINGS for the buffer's id, so a buffer with no binding gets
 * no shader usage and no view.
 */
#include "Pipeline/ResourceTables.h"

#include <cassert>

namespace Velmar::Autogen {

namespace {

constexpr uint32_t SRV = uint32_t(ShaderResourceUsage::ShaderResource);
constexpr uint32_t UAV = uint32_t(ShaderResourceUsage::UnorderedAccess);
constexpr uint32_t CBV = uint32_t(ShaderResourceUsage::ConstantBuffer);

// ORs the view class of every binding of the buffer; a buffer bound once as SRV and once as UAV
// gives 4 | 16 = 20.
constexpr uint32_t UsageOf(BufID id)
{
    using QM::Decompression::ViewClass;
    uint32_t usage = 0;
    for (const QM::Decompression::TableBinding& binding : QM::Decompression::TABLE_BINDINGS) {
        if (binding.buffer != id) {
            continue;
        }
        switch (QM::Decompression::ClassOf(binding.kind)) {
        case ViewClass::CBV: usage |= CBV; break;
        case ViewClass::SRV: usage |= SRV; break;
        case ViewClass::UAV: usage |= UAV; break;
        }
    }
    return usage;
}

} // namespace

ShaderResourceUsage GetShaderResourceUsage(BufID id)
{
    assert(id < BufID::Count);
    return ShaderResourceUsage(UsageOf(id));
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
    for (const QM::Decompression::TableBinding& binding : QM::Decompression::TABLE_BINDINGS) {
        // Only constant-buffer bindings are skipped, so the first remaining binding in table order
        // decides the view.
        if (binding.buffer != id || binding.kind == RHI::DescriptorType::CBV) {
            continue;
        }
        RHI::BufferViewDesc view{};
        // Half elements get a formatted 16-bit float view; Uint, Float and Record elements all get
        // a structured view with a 4-byte stride.
        if (binding.element == QM::Decompression::BindingElement::Half) {
            view.type = RHI::BufferViewType::Formatted;
            view.format = RHI::BufferViewFormat::Float16;
        } else {
            view.type = RHI::BufferViewType::Structured;
            view.structuredStride = 4;
        }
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
        // A constant buffer drops the copy-source flag and keeps only copy destination.
        usage = ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest;
    }
    if (HasShaderResource(shader)) {
        usage |= ResourceUsage::ShaderResource;
    }
    if (HasUnorderedAccess(shader)) {
        usage |= ResourceUsage::UnorderedAccess;
    }
    // Holds only when the table binds the buffer at least once.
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
