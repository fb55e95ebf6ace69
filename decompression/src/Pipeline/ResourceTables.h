#pragma once

#include "Pipeline/BindingTable.h"

#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <optional>

namespace Velmar::Autogen {

// How the five programs use each buffer, as the binding table has it. 8 also counts as ShaderResource
// and 32 as UnorderedAccess.
enum class ShaderResourceUsage : uint32_t {
    None = 0,
    ConstantBuffer = 2,
    ShaderResource = 4,
    ShaderResourceAlt = 8,
    UnorderedAccess = 16,
    UnorderedAccessAlt = 32,
};

ShaderResourceUsage GetShaderResourceUsage(BufID id);
bool HasConstantBuffer(ShaderResourceUsage usage);
bool HasShaderResource(ShaderResourceUsage usage);
bool HasUnorderedAccess(ShaderResourceUsage usage);

// The view of a buffer that the programs read or write; nothing for the constant buffers.
std::optional<RHI::BufferViewDesc> GetBufferViewDesc(BufID id);

// RHI usage of an internal buffer: copyable, plus the shader usages it has.
RHI::ResourceUsage GetResourceUsage(BufID id);

// Element stride of an internal buffer: 4 for the structured views, else 0.
uint32_t GetStructuredStride(BufID id);

} // namespace Velmar::Autogen
