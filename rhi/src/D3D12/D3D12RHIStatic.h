// Pure conversions of the RHI's value types into Direct3D 12 enumerations and flags. A value outside a
// table is a broken invariant.
#pragma once

#ifndef _WIN32
#include <wsl/winadapter.h>
#endif
#include <d3d12.h>

#include <Velmar/VelmarRHI.h>

#include <cstdint>

namespace Velmar::RHI::APID3D12 {

D3D12_HEAP_TYPE ToD3D12HeapType(ResourceHeapType type);
D3D12_QUERY_HEAP_TYPE ToD3D12QueryHeapType(QueryHeapType type);
D3D12_QUERY_TYPE ToD3D12QueryType(QueryType type);
D3D12_DESCRIPTOR_HEAP_TYPE ToD3D12DescriptorHeapType(DescriptorHeapType type);
D3D12_DESCRIPTOR_RANGE_TYPE ToD3D12DescriptorRangeType(DescriptorType type);
D3D12_CULL_MODE ToD3D12CullMode(CullMode mode);
D3D12_COMPARISON_FUNC ToD3D12ComparisonFunc(ComparisonFunc func);
D3D12_PRIMITIVE_TOPOLOGY_TYPE ToD3D12PrimitiveTopologyType(PrimitiveTopology topology);
D3D12_PRIMITIVE_TOPOLOGY ToD3D12PrimitiveTopology(PrimitiveTopology topology);
// Render-target and depth-stencil views exist only over resources created for them, so those usages
// grant their flags too. Buffers never carry them: Direct3D 12 refuses both on a buffer.
D3D12_RESOURCE_FLAGS ToD3D12ResourceFlags(ResourceUsage usage);
D3D12_BLEND ToD3D12Blend(BlendFactor factor);
D3D12_BLEND_OP ToD3D12BlendOp(BlendOp op);
uint8_t ToD3D12ColorWriteMask(ColorWriteMask mask);

} // namespace Velmar::RHI::APID3D12
