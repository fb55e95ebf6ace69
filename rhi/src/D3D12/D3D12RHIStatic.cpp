/*
 * Translates the RHI's enumerations into their Direct3D 12 counterparts, one switch per type, so
 * native descriptions can be filled from RHI descriptions. Each switch lists the supported values;
 * any other value stops a debug build at assert(0) and, with asserts compiled out, returns a fixed
 * fallback so the caller still gets a valid enumerator. The two bitmask conversions instead test
 * each RHI bit with Has and OR the matching native flag into an integer accumulator, so any
 * combination, including an empty one, converts.
 */
#include "D3D12/D3D12RHIStatic.h"

#include <cassert>

namespace Velmar::RHI::APID3D12 {

D3D12_HEAP_TYPE ToD3D12HeapType(ResourceHeapType type)
{
    switch (type) {
    case ResourceHeapType::Default: return D3D12_HEAP_TYPE_DEFAULT;
    case ResourceHeapType::Upload: return D3D12_HEAP_TYPE_UPLOAD;
    case ResourceHeapType::Readback: return D3D12_HEAP_TYPE_READBACK;
    // With asserts off, an unknown heap type falls back to the GPU-local default heap.
    default: assert(0); return D3D12_HEAP_TYPE_DEFAULT;
    }
}

D3D12_QUERY_HEAP_TYPE ToD3D12QueryHeapType(QueryHeapType type)
{
    switch (type) {
    case QueryHeapType::Timestamp: return D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    // Timestamp is the only query heap type handled, so every other value reaches the assert.
    default: assert(0); return D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    }
}

D3D12_QUERY_TYPE ToD3D12QueryType(QueryType type)
{
    switch (type) {
    case QueryType::Timestamp: return D3D12_QUERY_TYPE_TIMESTAMP;
    default: assert(0); return D3D12_QUERY_TYPE_TIMESTAMP;
    }
}

D3D12_DESCRIPTOR_HEAP_TYPE ToD3D12DescriptorHeapType(DescriptorHeapType type)
{
    switch (type) {
    case DescriptorHeapType::CBVSRVUAV: return D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    case DescriptorHeapType::RTV: return D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    case DescriptorHeapType::DSV: return D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    case DescriptorHeapType::Sampler: return D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    default: assert(0); return D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    }
}

D3D12_DESCRIPTOR_RANGE_TYPE ToD3D12DescriptorRangeType(DescriptorType type)
{
    switch (type) {
    case DescriptorType::CBV: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    // All SRV kinds share one range type because a root-signature descriptor range names only the
    // register class, not the view's dimension or format.
    case DescriptorType::BufferSRV:
    case DescriptorType::FormattedBufferSRV:
    case DescriptorType::Texture2DSRV:
    case DescriptorType::Texture3DSRV: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    // The same holds for UAVs: buffer, formatted buffer and texture UAVs all become one UAV range.
    case DescriptorType::BufferUAV:
    case DescriptorType::FormattedBufferUAV:
    case DescriptorType::Texture2DUAV:
    case DescriptorType::Texture3DUAV: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    case DescriptorType::Sampler: return D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
    default: assert(0); return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

D3D12_CULL_MODE ToD3D12CullMode(CullMode mode)
{
    switch (mode) {
    case CullMode::None: return D3D12_CULL_MODE_NONE;
    case CullMode::Back: return D3D12_CULL_MODE_BACK;
    case CullMode::Front: return D3D12_CULL_MODE_FRONT;
    default: assert(0); return D3D12_CULL_MODE_NONE;
    }
}

D3D12_COMPARISON_FUNC ToD3D12ComparisonFunc(ComparisonFunc func)
{
    switch (func) {
    // Six of Direct3D 12's eight comparison functions are mapped; NEVER and NOT_EQUAL have no RHI
    // value here.
    case ComparisonFunc::Less: return D3D12_COMPARISON_FUNC_LESS;
    case ComparisonFunc::LessEqual: return D3D12_COMPARISON_FUNC_LESS_EQUAL;
    case ComparisonFunc::Greater: return D3D12_COMPARISON_FUNC_GREATER;
    case ComparisonFunc::GreaterEqual: return D3D12_COMPARISON_FUNC_GREATER_EQUAL;
    case ComparisonFunc::Equal: return D3D12_COMPARISON_FUNC_EQUAL;
    case ComparisonFunc::Always: return D3D12_COMPARISON_FUNC_ALWAYS;
    default: assert(0); return D3D12_COMPARISON_FUNC_ALWAYS;
    }
}

// The topology type goes into the pipeline state description while the exact topology from the
// function below is set on the command list; both derive from the same RHI value, and
// D3D12GraphicsPSO keeps the exact one.
D3D12_PRIMITIVE_TOPOLOGY_TYPE ToD3D12PrimitiveTopologyType(PrimitiveTopology topology)
{
    switch (topology) {
    case PrimitiveTopology::TriangleList: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    // Unlike the other tables, the fallback here is UNDEFINED rather than a usable value.
    default: assert(0); return D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
    }
}

D3D12_PRIMITIVE_TOPOLOGY ToD3D12PrimitiveTopology(PrimitiveTopology topology)
{
    switch (topology) {
    case PrimitiveTopology::TriangleList: return D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    default: assert(0); return D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    }
}

D3D12_RESOURCE_FLAGS ToD3D12ResourceFlags(ResourceUsage usage)
{
    // Example: UnorderedAccess together with RenderTarget yields ALLOW_UNORDERED_ACCESS |
    // ALLOW_RENDER_TARGET; a usage with none of the three tested bits yields NONE.
    uint32_t flags = D3D12_RESOURCE_FLAG_NONE;
    if (Has(usage, ResourceUsage::UnorderedAccess)) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    if (Has(usage, ResourceUsage::RenderTarget)) flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    if (Has(usage, ResourceUsage::DepthStencil)) flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    return static_cast<D3D12_RESOURCE_FLAGS>(flags);
}

D3D12_BLEND ToD3D12Blend(BlendFactor factor)
{
    switch (factor) {
    case BlendFactor::Zero: return D3D12_BLEND_ZERO;
    case BlendFactor::One: return D3D12_BLEND_ONE;
    case BlendFactor::SrcColor: return D3D12_BLEND_SRC_COLOR;
    case BlendFactor::InvSrcColor: return D3D12_BLEND_INV_SRC_COLOR;
    case BlendFactor::SrcAlpha: return D3D12_BLEND_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha: return D3D12_BLEND_INV_SRC_ALPHA;
    case BlendFactor::DestColor: return D3D12_BLEND_DEST_COLOR;
    case BlendFactor::InvDestColor: return D3D12_BLEND_INV_DEST_COLOR;
    case BlendFactor::DestAlpha: return D3D12_BLEND_DEST_ALPHA;
    case BlendFactor::InvDestAlpha: return D3D12_BLEND_INV_DEST_ALPHA;
    case BlendFactor::SrcAlphaSat: return D3D12_BLEND_SRC_ALPHA_SAT;
    default: assert(0); return D3D12_BLEND_ZERO;
    }
}

D3D12_BLEND_OP ToD3D12BlendOp(BlendOp op)
{
    switch (op) {
    case BlendOp::Add: return D3D12_BLEND_OP_ADD;
    case BlendOp::Subtract: return D3D12_BLEND_OP_SUBTRACT;
    case BlendOp::RevSubtract: return D3D12_BLEND_OP_REV_SUBTRACT;
    case BlendOp::Min: return D3D12_BLEND_OP_MIN;
    case BlendOp::Max: return D3D12_BLEND_OP_MAX;
    default: assert(0); return D3D12_BLEND_OP_ADD;
    }
}

uint8_t ToD3D12ColorWriteMask(ColorWriteMask mask)
{
    // The blend description stores the write mask as a UINT8, and the enable bits are RED 1, GREEN
    // 2, BLUE 4, ALPHA 8, so all four give 0x0F and the narrowing cast below loses nothing.
    uint32_t enabled = 0;
    if (Has(mask, ColorWriteMask::Red)) enabled |= D3D12_COLOR_WRITE_ENABLE_RED;
    if (Has(mask, ColorWriteMask::Green)) enabled |= D3D12_COLOR_WRITE_ENABLE_GREEN;
    if (Has(mask, ColorWriteMask::Blue)) enabled |= D3D12_COLOR_WRITE_ENABLE_BLUE;
    if (Has(mask, ColorWriteMask::Alpha)) enabled |= D3D12_COLOR_WRITE_ENABLE_ALPHA;
    return static_cast<uint8_t>(enabled);
}

} // namespace Velmar::RHI::APID3D12
