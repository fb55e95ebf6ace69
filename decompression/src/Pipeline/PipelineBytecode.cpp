#include "Pipeline/PipelineBytecode.h"

// Generated at build time from BindingTable.txt and the .comp files beside this source.
#include "DecompressionPrograms.h"

namespace Velmar::QM::Decompression {

namespace {

static_assert(DecompressionProgramsCount == COMPUTE_PSO_COUNT, "one program per pipeline id");

// The SPIR-V programs of the five passes, in pipeline id order.
PipelineBytecodeTable MakeBuiltInSPIRV()
{
    PipelineBytecodeTable table{};
    for (size_t id = 0; id < COMPUTE_PSO_COUNT; ++id) {
        table[id] = {DecompressionPrograms[id].spirv, DecompressionPrograms[id].spirvSize};
    }
    return table;
}

const PipelineBytecodeTable BUILT_IN_SPIRV = MakeBuiltInSPIRV();

const PipelineBytecodeTable* g_SPIRVOverride = nullptr;

bool IsComplete(const PipelineBytecodeTable& table)
{
    for (const PipelineBytecode& program : table) {
        if (program.data == nullptr || program.size == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

const PipelineBytecodeTable* FindPipelineBytecode(RHI::GFXAPI api)
{
    // This build carries SPIR-V only; DXIL comes with the Direct3D 12 build.
    if (api != RHI::GFXAPI::Vulkan) {
        return nullptr;
    }
    const PipelineBytecodeTable* table = g_SPIRVOverride != nullptr ? g_SPIRVOverride : &BUILT_IN_SPIRV;
    return IsComplete(*table) ? table : nullptr;
}

void OverridePipelineBytecode(RHI::GFXAPI api, const PipelineBytecodeTable* table)
{
    if (api == RHI::GFXAPI::Vulkan) {
        g_SPIRVOverride = table;
    }
}

} // namespace Velmar::QM::Decompression
