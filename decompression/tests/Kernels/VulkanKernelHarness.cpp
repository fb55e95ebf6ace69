/*
 * Runs the five decompression compute programs on a Vulkan test harness for one range of spatial
 * blocks of a frame, and returns the decoded outputs, per-pass timings and whether the buffer
 * guards survived. The constructor builds one descriptor layout shared by every program and
 * registers one kernel per program. DecodeRange first derives the covered channel blocks and the
 * word window of compressed data. It then creates and fills every buffer, submits the passes one
 * dispatch at a time in pipeline order, reads the outputs back and destroys the buffers. Only the
 * kernels persist in State between calls; all buffers live for a single DecodeRange.
 */
#include "VulkanKernelHarness.h"

#include "DecodeReference/ReferenceDecoder.h"
#include "VulkanTesting/VulkanComputeHarness.h"

#include <Pipeline/PipelineBytecode.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <stdexcept>

namespace Velmar::QM::Decompression::KernelTests {

using Velmar::Testing::Binding;
using Velmar::Testing::HarnessBuffer;
using Velmar::Testing::KernelId;

namespace {

// Indices into both the bytecode table and State::kernels: the constructor registers programs 0 to
// 4 in this order, so these values must match the table's order.
enum Pipeline : uint32_t { BuildTables = 0, DecodeChannelBlocks = 1, DecodeSpatialBlocks = 2, Clear = 3, Idct = 4 };

// Register -> descriptor type of the one layout that every program shares.
Binding BindingType(uint32_t binding)
{
    // Bindings 2, 3, 14 and 15 hold the four 16-byte constant records, and binding 8 holds the
    // half-precision coefficient output, in the same order as the byBinding list in DecodeRange.
    switch (binding) {
    case 2: case 3: case 14: case 15: return Binding::Uniform;
    case 8: return Binding::StorageTexelHalf;
    default: return Binding::Storage;
    }
}

// Register count of the shared layout; byBinding in DecodeRange must list exactly this many
// buffers.
constexpr uint32_t BINDING_COUNT = 18;

// CPU time of every thread of the process on Linux (wall time on Windows).
double ProcessCpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

} // namespace

// Holds the harness and one kernel handle per Pipeline value, filled once by the constructor and
// reused by every DecodeRange call.
struct VulkanKernelHarness::State {
    Velmar::Testing::VulkanComputeHarness gpu;
    KernelId kernels[5];
};

VulkanKernelHarness::VulkanKernelHarness() : m_State(std::make_unique<State>())
{
    // Throws when the build carries no Vulkan bytecode table; otherwise all five programs are
    // registered against the same set-1 layout.
    const PipelineBytecodeTable* programs = FindPipelineBytecode(RHI::GFXAPI::Vulkan);
    if (programs == nullptr)
        throw std::runtime_error("no SPIR-V programs in this build");
    Velmar::Testing::KernelLayout layout;
    layout.set = 1;
    for (uint32_t b = 0; b < BINDING_COUNT; ++b)
        layout.bindings.push_back(BindingType(b));
    for (uint32_t k = 0; k < 5; ++k)
        m_State->kernels[k] = m_State->gpu.AddKernel((*programs)[k].data, size_t((*programs)[k].size), layout);
}

VulkanKernelHarness::~VulkanKernelHarness() = default;

const std::vector<std::string>& VulkanKernelHarness::Messages() const { return m_State->gpu.Messages(); }

// Sets up the same passes as the decompressor for spatial blocks [first, first + count), but with
// buffers sized to the range alone. Compressed data is uploaded as a window of whole 32-bit words,
// and the passes see bit offsets relative to that window through the fourth word of the decode
// record.
GpuRangeResult VulkanKernelHarness::DecodeRange(const FrameData& frame, uint32_t first, uint32_t count,
                                               const GpuRunOptions& options)
{
    State& s = *m_State;
    GpuRangeResult result;
    // Covered channel blocks, from the headers of the first and the last spatial block.
    if (first == 0 && count == frame.header.spatialBlockCount) {
        result.channelBlocksCount = frame.header.channelBlockCount;
    } else {
        // Worked example: for blocks {2, 1, 3, 2, 1}, first 1 and count 2, h1 starts at channel
        // block 2 and h2 at 3 with 3 blocks, giving 3 + 3 - 2 = 4 channel blocks from index 2.
        const ReferenceSpatialBlock h1 = KernelTests::DecodeRange(frame, first, 1, false).spatialBlocks[0];
        const ReferenceSpatialBlock h2 = KernelTests::DecodeRange(frame, first + count - 1, 1, false).spatialBlocks[0];
        result.firstChannelBlockIndex = h1.firstChannelBlockIndex;
        result.channelBlocksCount = h2.firstChannelBlockIndex + h2.channelBlockCount - h1.firstChannelBlockIndex;
    }
    const uint32_t S = count, C = result.channelBlocksCount;

    // The window runs from the word holding the range's first bit to the word holding its last.
    // For example, bits 144 to 432 give firstWord 144 / 32 = 4 and words (432 + 31) / 32 - 4 = 10.
    const uint64_t firstBit = frame.blockBitOffsets[first];
    const uint64_t endBit = uint64_t(frame.blockBitOffsets[first + count - 1]) + frame.blockBitCountBitstream[first + count - 1];
    const uint32_t firstWord = uint32_t(firstBit / 32);
    const uint32_t words = uint32_t((endBit + 31) / 32 - firstWord);
    const std::vector<float> parameters = FlattenChannelParameters(frame.header);
    const std::array<uint32_t, BLOCK_ELEMENTS> inverse = InvertCoefficientOrder(frame.coefficientReorderBitstream);

    auto& gpu = s.gpu;
    HarnessBuffer& trees = gpu.CreateBuffer(TREE_COUNT * TREE_WORDS * 4);
    HarnessBuffer& tables = gpu.CreateBuffer(TREE_COUNT * 4096 * 4);
    HarnessBuffer& data = gpu.CreateBuffer((uint64_t(words) + 1) * 4); // one word more for the two-word window
    HarnessBuffer& decodeInfo = gpu.CreateBuffer(uint64_t(C) * 8);
    HarnessBuffer& blockInfo = gpu.CreateBuffer(uint64_t(C) * 4);
    HarnessBuffer& sbOffsets = gpu.CreateBuffer(uint64_t(S) * 4);
    HarnessBuffer& cbOffsets = gpu.CreateBuffer(uint64_t(C) * 4);
    HarnessBuffer& sbCounts = gpu.CreateBuffer(uint64_t(S) * 4);
    HarnessBuffer& sbInfo = gpu.CreateBuffer(uint64_t(S) * 12);
    HarnessBuffer& blockData = gpu.CreateBuffer(uint64_t(C) * 1024, true);
    // Kept at least one float long so an empty parameter list still yields a nonzero buffer.
    HarnessBuffer& params = gpu.CreateBuffer(std::max<size_t>(parameters.size(), 1) * 4);
    // 2048 bytes is the 512 four-byte entries of the inverted coefficient order.
    HarnessBuffer& inverseBuffer = gpu.CreateBuffer(2048);
    HarnessBuffer& decodeConstants = gpu.CreateBuffer(16);
    HarnessBuffer& outputConstants = gpu.CreateBuffer(16);
    HarnessBuffer& clearConstants = gpu.CreateBuffer(16);
    HarnessBuffer& dctConstants = gpu.CreateBuffer(16);
    // Position is the binding number. tables is bound at both 1 and 5, and decodeInfo at both 6
    // and 13, so one pass can read what another wrote through a different register.
    const std::vector<const HarnessBuffer*> byBinding = {
        &trees, &tables, &decodeConstants, &outputConstants, &data, &tables, &decodeInfo, &blockInfo, &blockData,
        &sbOffsets, &cbOffsets, &sbCounts, &sbInfo, &decodeInfo, &clearConstants, &dctConstants, &params, &inverseBuffer};

    // Pads the tree words with zeros to the full TREE_COUNT * TREE_WORDS so the table-building
    // pass reads defined words past the frame's trees.
    std::vector<uint32_t> treeWords = frame.huffmanTreeBitstream;
    treeWords.resize(TREE_COUNT * TREE_WORDS, 0);
    trees.Write(treeWords);
    if (words > 0)
        data.Write(frame.dataWords.data() + firstWord, std::min<size_t>(words, frame.dataWords.size() - firstWord) * 4);
    sbOffsets.Write(frame.blockBitOffsets.data() + first, size_t(S) * 4);
    sbCounts.Write(frame.blockBitCountBitstream.data() + first, size_t(S) * 4);
    if (C > 0)
        cbOffsets.Write(frame.channelBitOffset.data() + result.firstChannelBlockIndex, size_t(C) * 4);
    params.Write(parameters);
    inverseBuffer.Write(inverse.data(), 2048);
    // Spatial and channel offsets are uploaded as frame-absolute bit positions; firstWord * 32 is
    // the bit position of the window's first word.
    const uint32_t decodeRecord[4] = {S, C, result.firstChannelBlockIndex, firstWord * 32};
    const uint32_t outputRecord[4] = {options.dataElementOffset, options.channelInfoWordOffset, options.spatialInfoWordOffset, 0};
    decodeConstants.Write(decodeRecord, 16);
    outputConstants.Write(outputRecord, 16);

    // One submission per dispatch: the chunked passes rewrite their constants in between.
    auto dispatch = [&](uint32_t pipeline, uint32_t x, uint32_t y) {
        const double cpuBefore = ProcessCpuSeconds();
        const double seconds = gpu.Run({{s.kernels[pipeline], byBinding, {x, y, 1}, {}}});
        result.passCpuSeconds[pipeline] += ProcessCpuSeconds() - cpuBefore;
        result.gpuSeconds += seconds;
        result.passSeconds[pipeline] += seconds;
    };
    // The clear takes one channel block per group; the inverse DCT 64 per group, in chunks of whole groups.
    auto chunks = [&](HarnessBuffer& constants, uint32_t pipeline) {
        const uint32_t perGroup = pipeline == Idct ? 64 : 1;
        // Rounds the chunk down to whole groups, but to at least one group: a maxChunk of 65535
        // gives 65535 blocks for the clear and 1023 * 64 = 65472 for the inverse DCT.
        const uint32_t maxChunk = std::max(options.maxChunk / perGroup, 1u) * perGroup;
        for (uint32_t start = 0; start < C; start += maxChunk) {
            const uint32_t size = std::min(maxChunk, C - start);
            // The clear gets the caller's data element offset, while the inverse DCT gets the
            // total channel block count alongside each chunk's start.
            const uint32_t record[4] = {start, pipeline == Idct ? C : options.dataElementOffset, 0, 0};
            constants.Write(record, 16);
            dispatch(pipeline, (size + perGroup - 1) / perGroup, 1);
        }
    };
    // Passes run as clear, table build, spatial-block decode, channel-block decode and then the
    // optional inverse DCT. The table build always dispatches a fixed 32 by 14 grid.
    chunks(clearConstants, Clear);
    dispatch(BuildTables, 32, 14);
    auto huffman = [&](uint32_t pipeline, uint32_t blocks) {
        // Decode passes take 32 blocks per group and wrap into rows above maxGroupsPerRow. For
        // example, 2097153 blocks need 65537 groups, which with a row limit of 65535 become x =
        // 65535 and 2 rows.
        const uint32_t groups = (blocks + 31) / 32;
        const uint32_t rows = (groups + options.maxGroupsPerRow - 1) / options.maxGroupsPerRow;
        dispatch(pipeline, std::min(groups, options.maxGroupsPerRow), rows);
    };
    huffman(DecodeSpatialBlocks, S);
    huffman(DecodeChannelBlocks, C);
    if (!options.skipInverseDct)
        chunks(dctConstants, Idct);

    // Read-back sizes follow the buffer layouts: three words per spatial block, two decode-info
    // words and one info word per channel block, and 512 half-precision coefficients per channel
    // block.
    result.spatialBlockInfo = sbInfo.Read(size_t(S) * 3);
    result.channelBlockDecodeInfo = decodeInfo.Read(size_t(C) * 2);
    result.channelBlockInfo = blockInfo.Read(C);
    result.channelBlockData = blockData.Read<uint16_t>(size_t(C) * 512);
    // The five buffers the passes write are checked for guard damage; result.guardsIntact is ANDed
    // with each check.
    for (const HarnessBuffer* b : {&tables, &decodeInfo, &blockInfo, &sbInfo, &blockData})
        result.guardsIntact &= b->GuardIntact();

    // Destroys every buffer this call created, so repeated calls on one harness do not accumulate
    // buffers.
    for (HarnessBuffer* b : {&trees, &tables, &data, &decodeInfo, &blockInfo, &sbOffsets, &cbOffsets, &sbCounts, &sbInfo,
                             &blockData, &params, &inverseBuffer, &decodeConstants, &outputConstants, &clearConstants,
                             &dctConstants})
        gpu.DestroyBuffer(*b);
    return result;
}

} // namespace Velmar::QM::Decompression::KernelTests
