#pragma once

#include <array>
#include <cstdint>

#include <Velmar/VelmarDecompressionTypes.h>

#include "SequenceFormat.h"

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
constexpr uint32_t MAX_CHANNEL_COUNT = VELMAR_DECOMPRESSION_MAX_CHANNEL_COUNT;
static_assert(MAX_CHANNEL_COUNT == Voxtrel::MAX_CHANNEL_COUNT);
constexpr uint64_t DEFAULT_MEMORY_LIMIT_PER_RESOURCE = 2ull * 1024 * 1024 * 1024;
// Bytes of the channel-block data buffer per channel block: 512 16-bit floats.
constexpr uint64_t CHANNEL_BLOCK_DATA_BYTES = uint64_t(VEL_BLOCK_ELEMENTS_COUNT) * 2;

// The sequence-header figures that size the buffers.
struct SequenceCapacity {
    uint32_t maxDataWordCount = 0;
    uint32_t maxSpatialBlockCount = 0;
    uint32_t maxChannelBlockCount = 0;
    uint64_t channelNameCount = 0;
};

// Channel-block data of one submit (1024 bytes per channel block, at most one channel block per
// channel name and spatial block) stays within the limit.
MaxDimensionsPerSubmit ComputeMaxDimensionsPerSubmit(uint64_t memoryLimitPerResource, uint64_t channelNameCount);

class DecompressorHelper {
public:
    void CalculateBufferSizes(const SequenceCapacity& capacity, const MaxDimensionsPerSubmit& maxDimensions);
    uint64_t GetBufferSize(BufID bufferID) const;
    // Spatial and channel blocks one submit may carry: the per-submit maximum cut to the sequence.
    uint64_t GetSpatialBlockCapacity() const { return m_SpatialBlocks; }
    uint64_t GetChannelBlockCapacity() const { return m_ChannelBlocks; }
    DecompressorResourcesRequirements GetResourcesRequirements() const;

private:
    std::array<uint64_t, BUF_ID_COUNT> m_BufferSizes{};
    uint64_t m_SpatialBlocks = 0;
    uint64_t m_ChannelBlocks = 0;
};

} // namespace Velmar::QM::Decompression

// The generated pipeline tables name the buffers by the same ids.
namespace Velmar::Autogen {
using QM::Decompression::BufID;
}
