// The bindings of the five pipelines, generated from BindingTable.txt, and what the descriptor
// layout, the buffer views and usages and the dispatch lists derive from them.
#pragma once

#include "Pipeline/DecompressionBuffers.h"
#include "Pipeline/PipelineIDs.h"

#include <Velmar/VelmarRHI.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Velmar::QM::Decompression {

enum class BindingAccess : uint8_t { Read = 1, Write = 2, ReadWrite = 3 };

// What one element of a bound buffer is, as the programs see it.
enum class BindingElement : uint8_t { Uint, Float, Half, Record };

// One binding of the shared descriptor set, named by its register.
struct TableBinding {
    uint32_t registerIndex;
    RHI::DescriptorType kind;
    BufID buffer;
    BindingElement element;
};

// One binding that a pipeline declares.
struct TablePassBinding {
    ComputePSOID pipeline;
    uint32_t registerIndex;
    BindingAccess access;
};

#include "DecompressionBindingTable.inc"

constexpr size_t TABLE_BINDING_COUNT = std::size(TABLE_BINDINGS);

// The three lists a dispatch hands the runtime.
enum class ViewClass : uint8_t { CBV, SRV, UAV };

constexpr ViewClass ClassOf(RHI::DescriptorType kind)
{
    switch (kind) {
    case RHI::DescriptorType::CBV: return ViewClass::CBV;
    case RHI::DescriptorType::BufferSRV:
    case RHI::DescriptorType::FormattedBufferSRV: return ViewClass::SRV;
    default: return ViewClass::UAV;
    }
}

constexpr const TableBinding* FindTableBinding(uint32_t registerIndex)
{
    for (const TableBinding& binding : TABLE_BINDINGS) {
        if (binding.registerIndex == registerIndex) {
            return &binding;
        }
    }
    return nullptr;
}

constexpr int NO_REGISTER = -1;

// The register of a buffer's view of a class, or NO_REGISTER when it has none.
constexpr int RegisterOf(BufID id, ViewClass viewClass)
{
    for (const TableBinding& binding : TABLE_BINDINGS) {
        if (binding.buffer == id && ClassOf(binding.kind) == viewClass) {
            return int(binding.registerIndex);
        }
    }
    return NO_REGISTER;
}

// The buffers of one pipeline's dispatch, list by list, in table order.
struct PassBufferLists {
    static constexpr size_t MAX_PER_CLASS = 8;
    std::array<std::array<BufID, MAX_PER_CLASS>, 3> buffers{};
    std::array<size_t, 3> counts{};

    constexpr std::span<const BufID> Of(ViewClass viewClass) const
    {
        return {buffers[size_t(viewClass)].data(), counts[size_t(viewClass)]};
    }
};

constexpr PassBufferLists PassBuffers(ComputePSOID pipeline)
{
    PassBufferLists lists;
    for (const TablePassBinding& use : TABLE_PASS_BINDINGS) {
        if (use.pipeline != pipeline) {
            continue;
        }
        const TableBinding* binding = FindTableBinding(use.registerIndex);
        const size_t list = size_t(ClassOf(binding->kind));
        lists.buffers[list][lists.counts[list]++] = binding->buffer;
    }
    return lists;
}

} // namespace Velmar::QM::Decompression
