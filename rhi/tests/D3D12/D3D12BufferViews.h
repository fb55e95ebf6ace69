#pragma once

// Buffer-view descriptions the Direct3D 12 runtime's tests hand to CreateBufferView.

#include <Velmar/VelmarRHI.h>

#include <cstdint>

namespace Velmar::RHI::Tests {

inline BufferViewDesc Formatted(BufferViewFormat format)
{
    BufferViewDesc desc{};
    desc.type = BufferViewType::Formatted;
    desc.format = format;
    return desc;
}

inline BufferViewDesc Structured(uint32_t stride)
{
    BufferViewDesc desc{};
    desc.type = BufferViewType::Structured;
    desc.structuredStride = stride;
    return desc;
}

} // namespace Velmar::RHI::Tests
