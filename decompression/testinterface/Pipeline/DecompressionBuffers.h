// The decompression buffers by id, and the format figures that size them. The binding table and the
// generated pipeline tables name the buffers by these ids.
#pragma once

#include "SequenceFormat.h"

#include <cstddef>
#include <cstdint>

namespace Velmar::QM::Decompression {

// The decompression buffers; ids 4, 8 and 9 are the host's, the others the decompressor's own.
enum class BufID : uint32_t {
    HuffmanTrees = 0,
    HuffmanLookupTables = 1,
    CompressedData = 2,
    ChannelBlockDecodeInfo = 3,
    DecompressionPerChannelBlockInfo = 4,
    SpatialBlockBitOffsets = 5,
    ChannelBlockBitOffsets = 6,
    SpatialBlockBitCounts = 7,
    DecompressionPerSpatialBlockInfo = 8,
    DecompressionPerChannelBlockData = 9,
    PerChannelDCTParameters = 10,
    InverseCoefficientReorder = 11,
    ReservedConstants12 = 12,
    DCTConstants = 13,
    ReservedConstants14 = 14,
    ReservedConstants15 = 15,
    HuffmanDecodeConstants = 16,
    ClearCoefficientsConstants = 17,
    OutputBuffersConstants = 18,
    Count = 19,
};

constexpr size_t BUF_ID_COUNT = size_t(BufID::Count);

using Voxtrel::DCT_PARAMETERS_COUNT;
using Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;
using Voxtrel::VEL_HUFFMAN_TREE_COUNT;
using Voxtrel::VEL_HUFFMAN_TREE_ELEMENT_COUNT;
using Voxtrel::VEL_HUFFMAN_TREE_WORD_COUNT;
// Entries of the lookup table that BuildHuffmanTables makes of each tree: one per 12-bit prefix.
constexpr uint32_t HUFFMAN_TABLE_WORDS = 4096;
// Bytes of the channel-block data buffer per channel block: 512 16-bit floats.
constexpr uint64_t CHANNEL_BLOCK_DATA_BYTES = uint64_t(VEL_BLOCK_ELEMENTS_COUNT) * 2;

} // namespace Velmar::QM::Decompression

// The generated pipeline tables name the buffers by the same ids.
namespace Velmar::Autogen {
using QM::Decompression::BufID;
}
