// Pure conversions of the RHI's value types into Vulkan values, and descriptor-pool sizing.
// A value outside a table yields the table's fallback (0x7FFFFFFF where nothing fits).
#pragma once

#include "Vulkan/VulkanInclude.h"

#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Velmar::RHI::APIVulkan {

uint32_t ToVkBufferUsage(ResourceUsage usage);
uint32_t ToVkImageUsage(ResourceUsage usage);
uint32_t ToVkTextureFormat(TextureFormat format);
uint32_t ToVkBufferViewFormat(BufferViewFormat format);
uint32_t ToVkVertexFormat(InputElementFormat format, uint32_t elementCount);
// Texture shader-resource views are sampled images: a combined image sampler without a sampler would be
// invalid, and samplers have bindings of their own.
uint32_t ToVkDescriptorType(DescriptorType type);
uint32_t ToVkFilter(SamplerFilter filter);
uint32_t ToVkAddressMode(SamplerAddressMode mode);
uint32_t ToVkCullMode(CullMode mode);
uint32_t ToVkCompareOp(ComparisonFunc func);
uint32_t ToVkPrimitiveTopology(PrimitiveTopology topology);
uint32_t ToVkBlendFactor(BlendFactor factor);
uint32_t ToVkBlendOp(BlendOp op);
uint32_t ToVkColorWriteMask(ColorWriteMask mask);

// One (Vulkan descriptor type, count) pair per type that the description uses, in ascending type order;
// every binding holds one descriptor; types above Sampler are skipped.
std::vector<std::pair<uint32_t, uint32_t>> GetDescriptorPoolSizes(const DescriptorHeapDesc& desc);

} // namespace Velmar::RHI::APIVulkan
