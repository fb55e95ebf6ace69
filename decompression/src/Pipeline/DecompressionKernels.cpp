/*
 * Hands out the compiled SPIR-V of the five decompression kernels as word pointers with their
 * sizes in bytes, all held in one table.
 */
#include "Pipeline/DecompressionKernels.h"

#include "BuildHuffmanTables.spv.h"
#include "ClearCoefficients.spv.h"
#include "HuffmanDecodeChannelBlocks.spv.h"
#include "HuffmanDecodeSpatialBlocks.spv.h"
#include "InverseDct.spv.h"

namespace Velmar::QM::Decompression {

const std::array<KernelBytecode, 5>& GetSPIRVKernels()
{
    // A function-local static, so it is built once on the first call and shared by every caller.
    // Each size is sizeof of the generated array, which makes it bytes rather than words.
    static const std::array<KernelBytecode, 5> kernels = {{
        {BUILD_HUFFMAN_TABLES_SPIRV, sizeof(BUILD_HUFFMAN_TABLES_SPIRV)},
        {HUFFMAN_DECODE_CHANNEL_BLOCKS_SPIRV, sizeof(HUFFMAN_DECODE_CHANNEL_BLOCKS_SPIRV)},
        {HUFFMAN_DECODE_SPATIAL_BLOCKS_SPIRV, sizeof(HUFFMAN_DECODE_SPATIAL_BLOCKS_SPIRV)},
        {CLEAR_COEFFICIENTS_SPIRV, sizeof(CLEAR_COEFFICIENTS_SPIRV)},
        {INVERSE_DCT_SPIRV, sizeof(INVERSE_DCT_SPIRV)},
    }};
    return kernels;
}

} // namespace Velmar::QM::Decompression
