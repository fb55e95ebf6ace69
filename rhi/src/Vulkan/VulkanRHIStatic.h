// RHI values as Vulkan values. Pure functions; a value outside a table yields the table's fallback
// (mostly 0x7FFFFFFF, the Vulkan enumerations' MAX_ENUM), which the validation layer keeps from arriving.
#pragma once

#include "Vulkan/VulkanInclude.h"

#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <vector>

namespace Velmar::RHI::APIVulkan {

inline constexpr uint32_t VK_INVALID_VALUE = 0x7FFFFFFF;

VkBufferUsageFlags ToVkBufferUsage(ResourceUsage usage);
VkImageUsageFlags ToVkImageUsage(ResourceUsage usage);
VkFormat ToVkTextureFormat(TextureFormat format);
VkFormat ToVkBufferViewFormat(BufferViewFormat format);
VkFormat ToVkVertexFormat(InputElementFormat format, uint32_t elementCount);
VkDescriptorType ToVkDescriptorType(DescriptorType type);
VkFilter ToVkFilter(SamplerFilter filter);
VkSamplerAddressMode ToVkAddressMode(SamplerAddressMode mode);
VkCullModeFlags ToVkCullMode(CullMode mode);
VkCompareOp ToVkCompareOp(ComparisonFunc func);
VkPrimitiveTopology ToVkPrimitiveTopology(PrimitiveTopology topology);
VkBlendFactor ToVkBlendFactor(BlendFactor factor);
VkBlendOp ToVkBlendOp(BlendOp op);
VkColorComponentFlags ToVkColorWriteMask(ColorWriteMask mask);

// One pool size per Vulkan descriptor type that the description uses, in ascending type order; every
// binding holds one descriptor. Bindings of an unknown type are skipped.
std::vector<VkDescriptorPoolSize> GetDescriptorPoolSizes(const DescriptorHeapDesc& desc);

} // namespace Velmar::RHI::APIVulkan
