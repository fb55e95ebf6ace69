#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmar::QM::Decompression {

enum class ComputePSOID : uint32_t {
    BuildHuffmanTables = 0,
    HuffmanDecodeChannelBlocks = 1,
    HuffmanDecodeSpatialBlocks = 2,
    ClearCoefficients = 3,
    InverseDct = 4,
    Count = 5,
};

constexpr size_t COMPUTE_PSO_COUNT = size_t(ComputePSOID::Count);

// The local size (x; y and z are 1) that each program declares. The recording and the test harness
// size their dispatches from it; a test holds the bytecode to it.
constexpr uint32_t LOCAL_SIZE_X[COMPUTE_PSO_COUNT] = {128, 32, 32, 128, 64};
// The inverse DCT decodes one channel block per invocation; the Huffman decoders one block each.
constexpr uint32_t INVERSE_DCT_BLOCKS_PER_GROUP = LOCAL_SIZE_X[size_t(ComputePSOID::InverseDct)];
constexpr uint32_t HUFFMAN_DECODE_BLOCKS_PER_GROUP = LOCAL_SIZE_X[size_t(ComputePSOID::HuffmanDecodeChannelBlocks)];
static_assert(HUFFMAN_DECODE_BLOCKS_PER_GROUP == LOCAL_SIZE_X[size_t(ComputePSOID::HuffmanDecodeSpatialBlocks)]);

// The decompression binds no textures and no samplers.
enum class Tex2DID : uint32_t { Count = 0 };
enum class Tex3DID : uint32_t { Count = 0 };
enum class SamplerID : uint32_t { Count = 0 };

} // namespace Velmar::QM::Decompression

namespace Velmar::Autogen {
using QM::Decompression::ComputePSOID;
using QM::Decompression::SamplerID;
using QM::Decompression::Tex2DID;
using QM::Decompression::Tex3DID;
} // namespace Velmar::Autogen
