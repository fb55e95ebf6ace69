/*
 * Runs the decompression programs of the build's SPIR-V table directly on the Vulkan compute
 * harness. The constructor converts the binding table into a harness layout indexed by register
 * and adds one kernel per compute pipeline ID. DecodeRange works out the covered channel blocks,
 * creates one buffer per buffer ID and fills the inputs from the frame. It runs the clear, the
 * table build, spatial-block and channel-block Huffman decode and, unless skipped, the inverse
 * DCT, each as its own submission with timing added per pass. It then reads the outputs and guard
 * states back and destroys every buffer it made.
 */
#include "DecodeReference/VulkanKernelHarness.h"

#include "DecodeReference/ReferenceDecoder.h"
#include "VulkanTesting/VulkanComputeHarness.h"

#include "Pipeline/BindingTable.h"
#include "Pipeline/DecompressionBuffers.h"
#include "Pipeline/PipelineBytecode.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <cstring>
#include <stdexcept>

namespace Velmar::QM::Decompression::KernelTests {

using Velmar::Testing::Binding;
using Velmar::Testing::HarnessBuffer;
using Velmar::Testing::KernelId;

namespace {

// The descriptor type that a binding of the table has on the bare harness.
Binding HarnessBindingType(RHI::DescriptorType kind)
{
    // The formatted UAV is bound as a 16-bit texel buffer, and read-only and writable buffers both
    // as plain storage; any other kind throws.
    switch (kind) {
    case RHI::DescriptorType::CBV: return Binding::Uniform;
    case RHI::DescriptorType::FormattedBufferUAV: return Binding::StorageTexelHalf;
    case RHI::DescriptorType::BufferSRV:
    case RHI::DescriptorType::BufferUAV: return Binding::Storage;
    default: throw std::logic_error("the harness binds no such descriptor");
    }
}

// The table's registers run 0 to count - 1, so the harness layout is indexed by register.
Velmar::Testing::KernelLayout TableLayout()
{
    Velmar::Testing::KernelLayout layout;
    layout.set = TABLE_DESCRIPTOR_SET;
    layout.bindings.resize(TABLE_BINDING_COUNT);
    // A register with no table entry throws, since the layout must cover every register from 0 to
    // count - 1.
    for (uint32_t r = 0; r < TABLE_BINDING_COUNT; ++r) {
        const TableBinding* binding = FindTableBinding(r);
        if (binding == nullptr)
            throw std::logic_error("the binding table leaves register " + std::to_string(r) + " out");
        layout.bindings[r] = HarnessBindingType(binding->kind);
    }
    return layout;
}

} // namespace

// std::clock, so on a CPU Vulkan device this counts the work of every thread.
double ProcessCpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

struct VulkanKernelHarness::State {
    Velmar::Testing::VulkanComputeHarness gpu;
    // One harness kernel per compute pipeline, indexed by ComputePSOID.
    KernelId kernels[COMPUTE_PSO_COUNT];
};

VulkanKernelHarness::VulkanKernelHarness() : m_State(std::make_unique<State>())
{
    const PipelineBytecodeTable* programs = FindPipelineBytecode(RHI::GFXAPI::Vulkan);
    if (programs == nullptr)
        throw std::runtime_error("no SPIR-V programs in this build");
    const Velmar::Testing::KernelLayout layout = TableLayout();
    for (size_t k = 0; k < COMPUTE_PSO_COUNT; ++k)
        m_State->kernels[k] = m_State->gpu.AddKernel((*programs)[k].data, size_t((*programs)[k].size), layout);
}

VulkanKernelHarness::~VulkanKernelHarness() = default;

const std::vector<std::string>& VulkanKernelHarness::Messages() const { return m_State->gpu.Messages(); }

GpuRangeResult VulkanKernelHarness::DecodeRange(const FrameData& frame, uint32_t first, uint32_t count,
                                               const GpuRunOptions& options)
{
    State& s = *m_State;
    GpuRangeResult result;
    // Covered channel blocks, from the headers of the first and the last spatial block.
    if (first == 0 && count == frame.header.spatialBlockCount) {
        result.channelBlocksCount = frame.header.channelBlockCount;
    } else {
        // Only the headers of the first and last block are decoded. With the first block starting
        // at channel block 10 and the last at 40 with 3 blocks, 33 channel blocks are covered.
        // count must be at least 1.
        const ReferenceSpatialBlock h1 = KernelTests::DecodeRange(frame, first, 1, false).spatialBlocks[0];
        const ReferenceSpatialBlock h2 = KernelTests::DecodeRange(frame, first + count - 1, 1, false).spatialBlocks[0];
        result.firstChannelBlockIndex = h1.firstChannelBlockIndex;
        result.channelBlocksCount = h2.firstChannelBlockIndex + h2.channelBlockCount - h1.firstChannelBlockIndex;
    }
    const uint32_t S = count, C = result.channelBlocksCount;

    // The data window is whole words around the range's bits; firstBit 70 and endBit 200 give
    // firstWord 2 and 7 - 2 = 5 words.
    const uint64_t firstBit = frame.blockBitOffsets[first];
    const uint64_t endBit = uint64_t(frame.blockBitOffsets[first + count - 1]) + frame.blockBitCountBitstream[first + count - 1];
    const uint32_t firstWord = uint32_t(firstBit / 32);
    const uint32_t words = uint32_t((endBit + 31) / 32 - firstWord);
    const std::vector<float> parameters = FlattenChannelVectors(frame.header.channels);
    const std::array<uint32_t, BLOCK_ELEMENTS> inverse = InvertCoefficientOrder(frame.coefficientReorderBitstream);

    auto& gpu = s.gpu;
    HarnessBuffer& trees = gpu.CreateBuffer(TREE_COUNT * TREE_WORDS * 4);
    HarnessBuffer& tables = gpu.CreateBuffer(TREE_COUNT * HUFFMAN_TABLE_WORDS * 4);
    HarnessBuffer& data = gpu.CreateBuffer((uint64_t(words) + 1) * 4); // one word more for the two-word window
    HarnessBuffer& decodeInfo = gpu.CreateBuffer(uint64_t(C) * 8);
    HarnessBuffer& blockInfo = gpu.CreateBuffer(uint64_t(C) * 4);
    HarnessBuffer& sbOffsets = gpu.CreateBuffer(uint64_t(S) * 4);
    HarnessBuffer& cbOffsets = gpu.CreateBuffer(uint64_t(C) * 4);
    HarnessBuffer& sbCounts = gpu.CreateBuffer(uint64_t(S) * 4);
    HarnessBuffer& sbInfo = gpu.CreateBuffer(uint64_t(S) * Voxtrel::SPATIAL_BLOCK_INFO_WORD_COUNT * 4);
    HarnessBuffer& blockData = gpu.CreateBuffer(uint64_t(C) * CHANNEL_BLOCK_DATA_BYTES, true);
    // At least one float, so the buffer is never empty.
    HarnessBuffer& params = gpu.CreateBuffer(std::max<size_t>(parameters.size(), 1) * 4);
    HarnessBuffer& inverseBuffer = gpu.CreateBuffer(BLOCK_ELEMENTS * 4);
    HarnessBuffer& decodeConstants = gpu.CreateBuffer(16);
    HarnessBuffer& outputConstants = gpu.CreateBuffer(16);
    HarnessBuffer& clearConstants = gpu.CreateBuffer(16);
    HarnessBuffer& dctConstants = gpu.CreateBuffer(16);
    std::array<const HarnessBuffer*, BUF_ID_COUNT> byBuffer{};
    byBuffer[size_t(BufID::HuffmanTrees)] = &trees;
    byBuffer[size_t(BufID::HuffmanLookupTables)] = &tables;
    byBuffer[size_t(BufID::CompressedData)] = &data;
    byBuffer[size_t(BufID::ChannelBlockDecodeInfo)] = &decodeInfo;
    byBuffer[size_t(BufID::DecompressionPerChannelBlockInfo)] = &blockInfo;
    byBuffer[size_t(BufID::SpatialBlockBitOffsets)] = &sbOffsets;
    byBuffer[size_t(BufID::ChannelBlockBitOffsets)] = &cbOffsets;
    byBuffer[size_t(BufID::SpatialBlockBitCounts)] = &sbCounts;
    byBuffer[size_t(BufID::DecompressionPerSpatialBlockInfo)] = &sbInfo;
    byBuffer[size_t(BufID::DecompressionPerChannelBlockData)] = &blockData;
    byBuffer[size_t(BufID::PerChannelDCTParameters)] = &params;
    byBuffer[size_t(BufID::InverseCoefficientReorder)] = &inverseBuffer;
    byBuffer[size_t(BufID::HuffmanDecodeConstants)] = &decodeConstants;
    byBuffer[size_t(BufID::OutputBuffersConstants)] = &outputConstants;
    byBuffer[size_t(BufID::ClearCoefficientsConstants)] = &clearConstants;
    byBuffer[size_t(BufID::DCTConstants)] = &dctConstants;
    std::vector<const HarnessBuffer*> byBinding(TABLE_BINDING_COUNT);
    // Each register gets the buffer of its ID; an ID without a buffer here throws.
    for (const TableBinding& binding : TABLE_BINDINGS) {
        byBinding[binding.registerIndex] = byBuffer[size_t(binding.buffer)];
        if (byBinding[binding.registerIndex] == nullptr)
            throw std::logic_error("the harness has no buffer for register " + std::to_string(binding.registerIndex));
    }

    // Trees are padded with zeros to the full table size.
    std::vector<uint32_t> treeWords = frame.huffmanTreeBitstream;
    treeWords.resize(TREE_COUNT * TREE_WORDS, 0);
    trees.Write(treeWords);
    // The copy is clipped to the frame's data, so a window ending past the last word leaves the
    // rest unwritten.
    if (words > 0)
        data.Write(frame.dataWords.data() + firstWord, std::min<size_t>(words, frame.dataWords.size() - firstWord) * 4);
    // Bit offsets stay frame-relative; the decode record passes firstWord * 32 as the bit where
    // the uploaded data starts.
    sbOffsets.Write(frame.blockBitOffsets.data() + first, size_t(S) * 4);
    sbCounts.Write(frame.blockBitCountBitstream.data() + first, size_t(S) * 4);
    if (C > 0)
        cbOffsets.Write(frame.channelBitOffset.data() + result.firstChannelBlockIndex, size_t(C) * 4);
    params.Write(parameters);
    inverseBuffer.Write(inverse.data(), sizeof(inverse));
    const HuffmanDecodeParameters decodeRecord{S, C, result.firstChannelBlockIndex, firstWord * 32};
    const OutputBuffersParameters outputRecord{options.dataElementOffset, options.channelInfoWordOffset,
                                               options.spatialInfoWordOffset, 0};
    decodeConstants.Write(&decodeRecord, sizeof(decodeRecord));
    outputConstants.Write(&outputRecord, sizeof(outputRecord));

    // One submission per dispatch: the chunked passes rewrite their constants in between.
    auto dispatch = [&](ComputePSOID pipeline, uint32_t x, uint32_t y) {
        const double cpuBefore = ProcessCpuSeconds();
        // Run returns GPU seconds for the submission; CPU time is measured around it.
        const double seconds = gpu.Run({{s.kernels[size_t(pipeline)], byBinding, {x, y, 1}, {}}});
        result.passCpuSeconds[size_t(pipeline)] += ProcessCpuSeconds() - cpuBefore;
        result.gpuSeconds += seconds;
        result.passSeconds[size_t(pipeline)] += seconds;
    };
    // The clear takes one channel block per group; the inverse DCT one per invocation, in chunks of whole groups.
    auto chunks = [&](HarnessBuffer& constants, ComputePSOID pipeline) {
        const uint32_t perGroup = pipeline == ComputePSOID::InverseDct ? INVERSE_DCT_BLOCKS_PER_GROUP : 1;
        // The chunk rounds down to whole groups, with at least one group; with 4 blocks per group
        // and maxChunk 10, each chunk is 8 blocks.
        const uint32_t maxChunk = std::max(options.maxChunk / perGroup, 1u) * perGroup;
        for (uint32_t start = 0; start < C; start += maxChunk) {
            const uint32_t size = std::min(maxChunk, C - start);
            if (pipeline == ComputePSOID::InverseDct) {
                // Each chunk gets its own start; the constants are rewritten before every
                // dispatch.
                const DCTParameters record{start, C, 0, 0};
                constants.Write(&record, sizeof(record));
            } else {
                const ClearCoefficientsParameters record{start, options.dataElementOffset, 0, 0};
                constants.Write(&record, sizeof(record));
            }
            dispatch(pipeline, (size + perGroup - 1) / perGroup, 1);
        }
    };
    // The clear runs before the decode passes, which write into the same channel-block data.
    chunks(clearConstants, ComputePSOID::ClearCoefficients);
    // Each row of groups serves one tree, and each group covers LOCAL_SIZE_X table words.
    dispatch(ComputePSOID::BuildHuffmanTables, HUFFMAN_TABLE_WORDS / LOCAL_SIZE_X[size_t(ComputePSOID::BuildHuffmanTables)],
             VEL_HUFFMAN_TREE_COUNT);
    auto huffman = [&](ComputePSOID pipeline, uint32_t blocks) {
        // Groups beyond maxGroupsPerRow wrap into more rows; 70000 groups with a limit of 65535
        // give x = 65535 and 2 rows.
        const uint32_t groups = (blocks + HUFFMAN_DECODE_BLOCKS_PER_GROUP - 1) / HUFFMAN_DECODE_BLOCKS_PER_GROUP;
        const uint32_t rows = (groups + options.maxGroupsPerRow - 1) / options.maxGroupsPerRow;
        dispatch(pipeline, std::min(groups, options.maxGroupsPerRow), rows);
    };
    huffman(ComputePSOID::HuffmanDecodeSpatialBlocks, S);
    huffman(ComputePSOID::HuffmanDecodeChannelBlocks, C);
    if (!options.skipInverseDct)
        chunks(dctConstants, ComputePSOID::InverseDct);

    result.spatialBlockInfo = sbInfo.Read(size_t(S) * Voxtrel::SPATIAL_BLOCK_INFO_WORD_COUNT);
    result.channelBlockDecodeInfo = decodeInfo.Read(size_t(C) * 2);
    result.channelBlockInfo = blockInfo.Read(C);
    // 512 16-bit elements per channel block.
    result.channelBlockData = blockData.Read<uint16_t>(size_t(C) * 512);
    // Guards are checked on the five buffers the passes write to.
    for (const HarnessBuffer* b : {&tables, &decodeInfo, &blockInfo, &sbInfo, &blockData})
        result.guardsIntact &= b->GuardIntact();

    // All 16 buffers are destroyed on each call, so the harness keeps none between ranges.
    for (HarnessBuffer* b : {&trees, &tables, &data, &decodeInfo, &blockInfo, &sbOffsets, &cbOffsets, &sbCounts, &sbInfo,
                             &blockData, &params, &inverseBuffer, &decodeConstants, &outputConstants, &clearConstants,
                             &dctConstants})
        gpu.DestroyBuffer(*b);
    return result;
}

} // namespace Velmar::QM::Decompression::KernelTests
