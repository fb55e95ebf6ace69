#pragma once

#include "Pipeline/PipelineIDs.h"

#include <Velmar/VelmarRHI.h>

#include <array>
#include <cstdint>

namespace Velmar::QM::Decompression {

struct PipelineBytecode {
    const void* data = nullptr;
    uint64_t size = 0;
};

// One program per ComputePSOID, in id order.
using PipelineBytecodeTable = std::array<PipelineBytecode, COMPUTE_PSO_COUNT>;

// The kernels this build carries for a graphics API (SPIR-V for Vulkan); null when it carries
// none, or not all five.
const PipelineBytecodeTable* FindPipelineBytecode(RHI::GFXAPI api);

// Replaces the built-in kernels of one graphics API; null restores them. Lets hosts of stand-in
// programs (the recording-runtime tests) drive the whole pipeline. Process-wide, not locked.
void OverridePipelineBytecode(RHI::GFXAPI api, const PipelineBytecodeTable* table);

} // namespace Velmar::QM::Decompression
