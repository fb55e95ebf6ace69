#include "Pipeline/PipelineBytecode.h"

// Generated at build time from the .comp files beside this source.
#include "BuildHuffmanTables.spv.h"
#include "ClearCoefficients.spv.h"
#include "HuffmanDecodeChannelBlocks.spv.h"
#include "HuffmanDecodeSpatialBlocks.spv.h"
#include "InverseDct.spv.h"

namespace Velmar::QM::Decompression {

namespace {

// The SPIR-V programs of the five passes, in pipeline id order.
const PipelineBytecodeTable BUILT_IN_SPIRV = {{
    {BUILD_HUFFMAN_TABLES_SPIRV, sizeof(BUILD_HUFFMAN_TABLES_SPIRV)},
    {HUFFMAN_DECODE_CHANNEL_BLOCKS_SPIRV, sizeof(HUFFMAN_DECODE_CHANNEL_BLOCKS_SPIRV)},
    {HUFFMAN_DECODE_SPATIAL_BLOCKS_SPIRV, sizeof(HUFFMAN_DECODE_SPATIAL_BLOCKS_SPIRV)},
    {CLEAR_COEFFICIENTS_SPIRV, sizeof(CLEAR_COEFFICIENTS_SPIRV)},
    {INVERSE_DCT_SPIRV, sizeof(INVERSE_DCT_SPIRV)},
}};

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
