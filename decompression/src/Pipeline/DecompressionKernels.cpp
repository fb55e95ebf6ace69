#include "Pipeline/DecompressionKernels.h"

namespace Velmar::QM::Decompression {

namespace {

// Each generated file holds one brace-enclosed list of SPIR-V words.
constexpr uint32_t BUILD_HUFFMAN_TABLES[] =
#include "BuildHuffmanTables.spv.inc"
    ;
constexpr uint32_t HUFFMAN_DECODE_CHANNEL_BLOCKS[] =
#include "HuffmanDecodeChannelBlocks.spv.inc"
    ;
constexpr uint32_t HUFFMAN_DECODE_SPATIAL_BLOCKS[] =
#include "HuffmanDecodeSpatialBlocks.spv.inc"
    ;
constexpr uint32_t CLEAR_COEFFICIENTS[] =
#include "ClearCoefficients.spv.inc"
    ;
constexpr uint32_t INVERSE_DCT[] =
#include "InverseDct.spv.inc"
    ;

} // namespace

const std::array<KernelBytecode, 5>& GetSPIRVKernels()
{
    static const std::array<KernelBytecode, 5> kernels = {{
        {BUILD_HUFFMAN_TABLES, sizeof(BUILD_HUFFMAN_TABLES)},
        {HUFFMAN_DECODE_CHANNEL_BLOCKS, sizeof(HUFFMAN_DECODE_CHANNEL_BLOCKS)},
        {HUFFMAN_DECODE_SPATIAL_BLOCKS, sizeof(HUFFMAN_DECODE_SPATIAL_BLOCKS)},
        {CLEAR_COEFFICIENTS, sizeof(CLEAR_COEFFICIENTS)},
        {INVERSE_DCT, sizeof(INVERSE_DCT)},
    }};
    return kernels;
}

} // namespace Velmar::QM::Decompression
