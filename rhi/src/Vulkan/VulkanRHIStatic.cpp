/*
 * Maps the RHI's enums and flag sets to Vulkan values as plain uint32_t, and totals the
 * descriptors a heap description needs per Vulkan descriptor type. Every function is pure and
 * shares no state. Flag conversions OR in one Vulkan bit per RHI bit. Enum conversions switch on
 * the value and send unmatched values to a fallback, which is either NO_VALUE or a neutral Vulkan
 * value. GetDescriptorPoolSizes reuses ToVkDescriptorType, so a binding's descriptor type and the
 * pool space counted for it agree.
 */
#include "Vulkan/VulkanRHIStatic.h"

#include <map>

namespace Velmar::RHI::APIVulkan {

namespace {
// Sentinel for "no Vulkan equivalent". Callers compare against it before handing a result to
// Vulkan.
constexpr uint32_t NO_VALUE = 0x7FFFFFFF;

} // namespace

// Image-only bits such as RenderTarget and DepthStencil add nothing here, and an empty usage
// yields 0.
uint32_t ToVkBufferUsage(ResourceUsage usage)
{
    uint32_t flags = 0;
    if (Has(usage, ResourceUsage::VertexBuffer)) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (Has(usage, ResourceUsage::IndexBuffer)) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (Has(usage, ResourceUsage::ConstantBuffer)) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // ToVkDescriptorType binds buffer SRVs and UAVs as storage buffers or storage texel buffers.
    // Either bit therefore needs both storage usages, even for a buffer that shaders only read.
    if (Has(usage, ResourceUsage::ShaderResource) || Has(usage, ResourceUsage::UnorderedAccess)) {
        flags |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }
    if (Has(usage, ResourceUsage::Indirect)) flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    if (Has(usage, ResourceUsage::CopySource)) flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (Has(usage, ResourceUsage::CopyDest)) flags |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    return flags;
}

// Example: ShaderResource | RenderTarget gives SAMPLED | COLOR_ATTACHMENT. Vertex, index, constant
// and indirect bits add nothing to an image.
uint32_t ToVkImageUsage(ResourceUsage usage)
{
    uint32_t flags = 0;
    if (Has(usage, ResourceUsage::CopySource)) flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (Has(usage, ResourceUsage::CopyDest)) flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (Has(usage, ResourceUsage::ShaderResource)) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (Has(usage, ResourceUsage::UnorderedAccess)) flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (Has(usage, ResourceUsage::RenderTarget)) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (Has(usage, ResourceUsage::DepthStencil)) flags |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    return flags;
}

// Formats not listed yield NO_VALUE rather than some nearby Vulkan format.
uint32_t ToVkTextureFormat(TextureFormat format)
{
    switch (format) {
    case TextureFormat::RGBA8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::RGBA16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::RGBA32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case TextureFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
    case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::D32FloatS8Uint: return VK_FORMAT_D32_SFLOAT_S8_UINT;
    default: return NO_VALUE;
    }
}

uint32_t ToVkBufferViewFormat(BufferViewFormat format)
{
    switch (format) {
    case BufferViewFormat::Uint32: return VK_FORMAT_R32_UINT;
    case BufferViewFormat::Float16: return VK_FORMAT_R16_SFLOAT;
    default: return NO_VALUE;
    }
}

// The row is the numeric value of format; rows are half float, float, 16-bit uint and 32-bit uint
// in that order. The column is the component count minus one.
uint32_t ToVkVertexFormat(InputElementFormat format, uint32_t elementCount)
{
    static constexpr uint32_t table[4][4] = {
        {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT},
        {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT},
        {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT, VK_FORMAT_R16G16B16A16_UINT},
        {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT},
    };
    // Example: a format whose value is 1 with elementCount 3 reads table[1][2],
    // VK_FORMAT_R32G32B32_SFLOAT.
    const auto index = static_cast<uint32_t>(format);
    // Checked before indexing, because elementCount 0 would make elementCount - 1 wrap around to
    // the largest uint32_t.
    if (index > 3 || elementCount < 1 || elementCount > 4) {
        return NO_VALUE;
    }
    return table[index][elementCount - 1];
}

uint32_t ToVkDescriptorType(DescriptorType type)
{
    switch (type) {
    case DescriptorType::CBV: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    // Each SRV and UAV variant shares one Vulkan type, so GetDescriptorPoolSizes counts them
    // together.
    case DescriptorType::BufferSRV:
    case DescriptorType::BufferUAV: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case DescriptorType::FormattedBufferSRV:
    case DescriptorType::FormattedBufferUAV: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case DescriptorType::Texture2DSRV:
    case DescriptorType::Texture3DSRV: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case DescriptorType::Texture2DUAV:
    case DescriptorType::Texture3DUAV: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case DescriptorType::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    default: return NO_VALUE;
    }
}

uint32_t ToVkFilter(SamplerFilter filter)
{
    switch (filter) {
    case SamplerFilter::Point: return VK_FILTER_NEAREST;
    // Vulkan's filter enum has no anisotropic member, so Anisotropic uses LINEAR like Linear.
    case SamplerFilter::Linear:
    case SamplerFilter::Anisotropic: return VK_FILTER_LINEAR;
    default: return NO_VALUE;
    }
}

uint32_t ToVkAddressMode(SamplerAddressMode mode)
{
    switch (mode) {
    case SamplerAddressMode::Wrap: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case SamplerAddressMode::Clamp: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    default: return NO_VALUE;
    }
}

uint32_t ToVkCullMode(CullMode mode)
{
    switch (mode) {
    case CullMode::None: return VK_CULL_MODE_NONE;
    case CullMode::Back: return VK_CULL_MODE_BACK_BIT;
    case CullMode::Front: return VK_CULL_MODE_FRONT_BIT;
    default: return NO_VALUE;
    }
}

uint32_t ToVkCompareOp(ComparisonFunc func)
{
    switch (func) {
    case ComparisonFunc::Less: return VK_COMPARE_OP_LESS;
    case ComparisonFunc::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case ComparisonFunc::Greater: return VK_COMPARE_OP_GREATER;
    case ComparisonFunc::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case ComparisonFunc::Equal: return VK_COMPARE_OP_EQUAL;
    // Functions not listed fall back to ALWAYS, so this conversion never returns NO_VALUE.
    default: return VK_COMPARE_OP_ALWAYS;
    }
}

uint32_t ToVkPrimitiveTopology(PrimitiveTopology topology)
{
    // Only triangle lists convert; every other topology yields NO_VALUE.
    return topology == PrimitiveTopology::TriangleList ? uint32_t{VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST} : NO_VALUE;
}

uint32_t ToVkBlendFactor(BlendFactor factor)
{
    switch (factor) {
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::SrcColor: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::InvSrcColor: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestColor: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::InvDestColor: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DestAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::InvDestAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSat: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // Factors not listed become ZERO, so the result is always a valid blend factor.
    default: return VK_BLEND_FACTOR_ZERO;
    }
}

uint32_t ToVkBlendOp(BlendOp op)
{
    switch (op) {
    case BlendOp::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOp::RevSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOp::Min: return VK_BLEND_OP_MIN;
    case BlendOp::Max: return VK_BLEND_OP_MAX;
    // Every operation not listed becomes ADD.
    default: return VK_BLEND_OP_ADD;
    }
}

uint32_t ToVkColorWriteMask(ColorWriteMask mask)
{
    // Keeps the low four bits, the width of Vulkan's R, G, B and A component mask; any higher bits
    // are dropped.
    return static_cast<uint32_t>(mask) & 0xF;
}

// Example: one set with two CBV bindings, a BufferSRV and a BufferUAV yields {UNIFORM_BUFFER, 2}
// and {STORAGE_BUFFER, 2}. An empty description yields an empty vector.
std::vector<std::pair<uint32_t, uint32_t>> GetDescriptorPoolSizes(const DescriptorHeapDesc& desc)
{
    // The ordered map merges repeated types, and copying it out gives ascending Vulkan type order.
    std::map<uint32_t, uint32_t> counts;
    for (uint64_t s = 0; s < desc.descriptorSetsCount; ++s) {
        const DescriptorSetDesc& set = desc.descriptorSets[s];
        for (uint64_t b = 0; b < set.bindingsCount; ++b) {
            // Compares underlying values, so it counts on Sampler being the highest enumerator
            // that ToVkDescriptorType maps. Anything above would map to NO_VALUE and is skipped
            // rather than counted.
            if (static_cast<uint32_t>(set.bindings[b].type) <= static_cast<uint32_t>(DescriptorType::Sampler)) {
                ++counts[ToVkDescriptorType(set.bindings[b].type)];
            }
        }
    }
    return {counts.begin(), counts.end()};
}

} // namespace Velmar::RHI::APIVulkan
