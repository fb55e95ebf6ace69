/*
 * Sizes the decompression pipeline's buffers from a sequence's capacity and a per-resource memory
 * limit. ComputeMaxDimensionsPerSubmit turns the limit into a cap on spatial and channel blocks
 * per submit. CalculateBufferSizes cuts that cap to the sequence, stores the two block counts and
 * writes one byte size per BufID. GetBufferSize and GetResourcesRequirements only read those
 * stored sizes, so they report zeros until CalculateBufferSizes has run.
 */
#include "Pipeline/DecompressorHelper.h"

#include "SpatialBlockInfoWords.h"

#include <algorithm>
#include <cassert>

namespace Velmar::QM::Decompression {

MaxDimensionsPerSubmit ComputeMaxDimensionsPerSubmit(uint64_t memoryLimitPerResource, uint64_t channelNameCount)
{
    MaxDimensionsPerSubmit result{};
    // Both divisions round down, so channel names × spatial blocks × CHANNEL_BLOCK_DATA_BYTES
    // never exceeds the limit. For example, a limit of 8192 bytes, 1024-byte blocks and 3 names
    // gives 8192/1024 = 8, then 8/3 = 2 spatial blocks. The max(1, ...) only prevents a division
    // by zero when there are no channel names.
    result.maxSpatialBlocks = (memoryLimitPerResource / CHANNEL_BLOCK_DATA_BYTES) / std::max<uint64_t>(1, channelNameCount);
    // One channel block per channel name per spatial block: 3 × 2 = 6 in the example above. With
    // zero channel names this is 0.
    result.maxChannelBlocks = channelNameCount * result.maxSpatialBlocks;
    return result;
}

void DecompressorHelper::CalculateBufferSizes(const SequenceCapacity& capacity, const MaxDimensionsPerSubmit& maxDimensions)
{
    // Each count is the smaller of the per-submit cap and the sequence's own maximum, so a small
    // sequence does not get buffers sized for the whole memory limit. These are the values the
    // capacity getters return.
    const uint64_t s = std::min<uint64_t>(maxDimensions.maxSpatialBlocks, capacity.maxSpatialBlockCount);
    const uint64_t c = std::min<uint64_t>(maxDimensions.maxChannelBlocks, capacity.maxChannelBlockCount);
    m_SpatialBlocks = s;
    m_ChannelBlocks = c;

    // Sizes are in bytes and indexed by the BufID value; word counts are multiplied by 4. An entry
    // not written here keeps its earlier value, which is zero on a fresh helper.
    auto set = [this](BufID id, uint64_t size) { m_BufferSizes[size_t(id)] = size; };
    set(BufID::HuffmanTrees, uint64_t(VEL_HUFFMAN_TREE_COUNT) * VEL_HUFFMAN_TREE_WORD_COUNT * 4);
    set(BufID::HuffmanLookupTables, uint64_t(VEL_HUFFMAN_TREE_COUNT) * HUFFMAN_TABLE_WORDS * 4);
    // One word more than any submit uploads: the decoders read coded data through a window of two
    // words, so the last uploaded word needs a neighbour inside the buffer (and a sequence whose codes
    // take no bits still gets a buffer).
    set(BufID::CompressedData, (uint64_t(capacity.maxDataWordCount) + 1) * 4);
    set(BufID::ChannelBlockDecodeInfo, c * 8);
    set(BufID::DecompressionPerChannelBlockInfo, c * 4);
    set(BufID::SpatialBlockBitOffsets, s * 4);
    set(BufID::ChannelBlockBitOffsets, c * 4);
    set(BufID::SpatialBlockBitCounts, s * 4);
    set(BufID::DecompressionPerSpatialBlockInfo, s * Voxtrel::SPATIAL_BLOCK_INFO_WORD_COUNT * 4);
    set(BufID::DecompressionPerChannelBlockData, c * CHANNEL_BLOCK_DATA_BYTES);
    set(BufID::PerChannelDCTParameters, capacity.channelNameCount * DCT_PARAMETERS_COUNT * 4);
    set(BufID::InverseCoefficientReorder, uint64_t(VEL_BLOCK_ELEMENTS_COUNT) * 4);
    set(BufID::ReservedConstants12, 0);
    set(BufID::DCTConstants, 16);
    set(BufID::ReservedConstants14, 0);
    set(BufID::ReservedConstants15, 0);
    set(BufID::HuffmanDecodeConstants, 16);
    set(BufID::ClearCoefficientsConstants, 16);
    set(BufID::OutputBuffersConstants, 16);
}

uint64_t DecompressorHelper::GetBufferSize(BufID bufferID) const
{
    // Only the assertion checks the ID, so callers must pass an ID below Count.
    assert(bufferID < BufID::Count && "bufferID < BufID::Count");
    return m_BufferSizes[size_t(bufferID)];
}

DecompressorResourcesRequirements DecompressorHelper::GetResourcesRequirements() const
{
    // Covers only the three per-block buffers. Each one pairs its stored byte size with a second
    // figure: 0 for the channel-block data and 4 for the two info buffers.
    DecompressorResourcesRequirements r{};
    r.decompressionPerChannelBlockData = {GetBufferSize(BufID::DecompressionPerChannelBlockData), 0};
    r.decompressionPerSpatialBlockInfo = {GetBufferSize(BufID::DecompressionPerSpatialBlockInfo), 4};
    r.decompressionPerChannelBlockInfo = {GetBufferSize(BufID::DecompressionPerChannelBlockInfo), 4};
    return r;
}

} // namespace Velmar::QM::Decompression
