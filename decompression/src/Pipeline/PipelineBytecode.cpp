#include "Pipeline/PipelineBytecode.h"

namespace Velmar::QM::Decompression {

namespace {

// The SPIR-V programs of the five passes. They are not part of this build yet, so a Vulkan
// runtime is refused at Initialize rather than given pipelines without code.
constexpr PipelineBytecodeTable BUILT_IN_SPIRV{};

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
