/*
 * Drives the GPU decompression of frames. A factory collects a runtime, a file decoder and a
 * per-resource memory limit, then creates a TemporalDecompressor. Initialize fills that object
 * with a descriptor heap, pipelines and internal buffers sized from the sequence header. The host
 * must then hand over its three output buffers through RegisterResources before DecompressFrame
 * will run. Each DecompressFrame first lets PlanFrame check the requested range of spatial blocks
 * against the frame's streams, the capacities and the 32-bit limits without recording anything.
 * RecordFrame then uploads the frame's tables and coded words and records the clear, table-build,
 * Huffman-decode and inverse-DCT dispatches, in that order.
 */
#include "Pipeline/Decompressor.h"

#include "Pipeline/PipelineBytecode.h"
#include "Pipeline/ResourceTables.h"
#include "Pipeline/RuntimeStatus.h"
#include "Pipeline/SpatialBlockHeaderDecoder.h"

#include "ChannelVector.h"
#include "SpatialBlockInfoWords.h"
#include "Core/RHIRuntime.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <new>
#include <vector>

namespace Velmar::QM::Decompression {

namespace {

// The order in which Initialize creates the internal buffers.
constexpr BufID INTERNAL_BUFFER_ORDER[] = {
    BufID::HuffmanDecodeConstants, BufID::ClearCoefficientsConstants, BufID::DCTConstants,
    BufID::OutputBuffersConstants, BufID::CompressedData, BufID::HuffmanTrees,
    BufID::HuffmanLookupTables, BufID::InverseCoefficientReorder, BufID::ChannelBlockBitOffsets,
    BufID::SpatialBlockBitCounts, BufID::SpatialBlockBitOffsets, BufID::ChannelBlockDecodeInfo,
    BufID::PerChannelDCTParameters,
};

// One group handles one channel block in the clear and inverse-DCT passes.
constexpr uint64_t MAX_GROUPS_PER_DISPATCH = 0xFFFF;
// PlanFrame compares its 64-bit sums against this bound, so the sums cannot wrap before they are
// narrowed into 32-bit constants and upload sizes.
constexpr uint64_t UINT32_LIMIT = std::numeric_limits<uint32_t>::max();

} // namespace

// Everything one DecompressFrame call records, worked out and checked before anything is recorded.
struct TemporalDecompressor::FramePlan {
    const FrameData* frame = nullptr;
    // The requested range of spatial blocks, as indices into the frame.
    uint64_t firstSpatialBlock = 0;
    uint64_t spatialBlocks = 0;
    // The channel blocks the range covers. For a partial range they come from the headers of its
    // first and last spatial blocks.
    uint64_t firstChannelBlock = 0;
    uint64_t channelBlocks = 0;
    // The coded words to upload: from the word holding the range's first bit, with the count
    // rounded out to whole words.
    uint64_t firstDataWord = 0;
    uint64_t dataWords = 0;
    // Host buffer byte offsets converted to element indices: 2-byte elements for the channel-block
    // data, 4-byte words for both info buffers.
    uint32_t dataElementOffset = 0;
    uint32_t channelInfoWordOffset = 0;
    uint32_t spatialInfoWordOffset = 0;
};

// Only stores its arguments; nothing is created until Initialize.
TemporalDecompressor::TemporalDecompressor(RHI::RHIRuntime* rhi, std::shared_ptr<RHI::RHIRuntime> runtimeOwner,
                                           FileDecoder* decoder, uint64_t memoryLimitPerResource)
    : m_RHI(rhi), m_RuntimeOwner(std::move(runtimeOwner)), m_Decoder(decoder), m_MemoryLimitPerResource(memoryLimitPerResource)
{}

TemporalDecompressor::~TemporalDecompressor() = default;

ReturnCode TemporalDecompressor::Initialize()
{
    // A second call returns VRHI_ALREADY_INITIALIZED and touches nothing.
    if (m_Initialized) {
        return VRHI_ALREADY_INITIALIZED;
    }
    assert(m_RHI && "m_RHI");
    // Failure codes are cleaned up inside InitializeObjects. A C++ exception such as
    // std::bad_alloc is caught here only to release what exists and reset the buffer sizes, and is
    // then rethrown.
    try {
        return InitializeObjects();
    } catch (...) {
        // Whatever was created before the host ran out of memory goes back to the runtime.
        ReleaseGPUObjects();
        m_Helper = DecompressorHelper{};
        throw;
    }
}

ReturnCode TemporalDecompressor::InitializeObjects()
{
    // Refuse before anything is created: pipelines without code, or a limit below one block.
    const PipelineBytecodeTable* bytecode = FindPipelineBytecode(m_RHI->GetGFXAPI());
    if (bytecode == nullptr) {
        return VRHI_NOT_SUPPORTED;
    }
    // The header is read into a local and moved into m_Header only after the pipelines succeed, so
    // an earlier failure leaves m_Header as it was.
    SequenceHeaderInfo header = m_Decoder->GetHeader();
    const MaxDimensionsPerSubmit maxDimensions = ComputeMaxDimensionsPerSubmit(m_MemoryLimitPerResource, header.channelNames.size());
    if (maxDimensions.maxSpatialBlocks == 0) {
        return VRHI_INVALID_PARAMETERS;
    }

    m_WorkSubmissionHelper.SetRHI(m_RHI);
    m_WorkSubmissionHelper.SetAdaptor(&m_ResourceManager);

    // Handed over before it makes its heap, so a failure or a throw in Initialize releases it too.
    m_WorkSubmissionHelper.SetDescriptorManager(new Autogen::MonoheapDescriptorManger());
    ReturnCode rc = m_WorkSubmissionHelper.GetDescriptorManager()->Initialize(m_RHI);
    if (rc != VRHI_SUCCESS) {
        ReleaseGPUObjects();
        return rc;
    }

    m_PSOs = std::make_unique<PSOManager>();
    rc = m_PSOs->Initialize(m_RHI, *bytecode);
    if (rc != VRHI_SUCCESS) {
        ReleaseGPUObjects();
        return rc;
    }
    // The resource manager gets the pipeline manager only once it has initialised;
    // ReleaseGPUObjects sets this pointer back to null.
    m_ResourceManager.SetPSOManager(m_PSOs.get());

    m_Header = std::move(header);
    // Every internal buffer size comes from the sequence maxima and the per-submit limits;
    // CreateInternalBuffer reads each size back by id.
    m_Helper.CalculateBufferSizes(SequenceCapacity{m_Header.maxDataWordCount, m_Header.maxSpatialBlockCount,
                                                   m_Header.maxChannelBlockCount, m_Header.channelNames.size()},
                                  maxDimensions);
    // A sequence announcing no spatial blocks creates no internal buffers at all, yet still counts
    // as initialised.
    if (m_Header.maxSpatialBlockCount != 0) {
        for (BufID id : INTERNAL_BUFFER_ORDER) {
            rc = CreateInternalBuffer(id);
            if (rc != VRHI_SUCCESS) {
                ReleaseGPUObjects();
                m_Helper = DecompressorHelper{};
                return rc;
            }
        }
    }
    // Set only on success, so GetMaxDimensionsPerSubmit returns the initial value until Initialize
    // succeeds.
    m_MaxDimensionsPerSubmit = maxDimensions;
    m_Initialized = true;
    return VRHI_SUCCESS;
}

ReturnCode TemporalDecompressor::CreateInternalBuffer(BufID id)
{
    // A degenerate sequence (no channel names, no data words) still gets a buffer behind every
    // binding; frames that would need more are refused by DecompressFrame.
    const uint64_t size = std::max<uint64_t>(m_Helper.GetBufferSize(id), 4);
    RHI::Buffer* buffer = nullptr;
    // Each buffer goes in the default heap with the usage and structured stride that the generated
    // tables give for its id, and with no initial data.
    const ReturnCode rc = m_RHI->CreateBuffer(size, RHI::ResourceHeapType::Default, Autogen::GetResourceUsage(id),
                                              Autogen::GetStructuredStride(id), nullptr, &buffer);
    // A success code that comes back without a buffer also counts as a failure.
    if (rc != VRHI_SUCCESS || buffer == nullptr) {
        return RuntimeFailure(rc);
    }
    // The buffer is recorded as not external before its views are written. If a view then fails,
    // the ReleaseGPUObjects call in InitializeObjects still releases it.
    m_ResourceManager.SetBuffer(id, buffer, false);
    return WriteViews(id, buffer, *m_WorkSubmissionHelper.GetDescriptorManager());
}

// Writes an SRV, UAV and CBV, each only where the id's usage asks for it, at every descriptor
// location the manager lists, and stops at the first failure. The view description is read only
// for the SRV and UAV.
ReturnCode TemporalDecompressor::WriteViews(BufID id, RHI::Buffer* buffer, const Autogen::IDescriptorManager& manager)
{
    const Autogen::ShaderResourceUsage usage = Autogen::GetShaderResourceUsage(id);
    const std::optional<RHI::BufferViewDesc> view = Autogen::GetBufferViewDesc(id);
    ReturnCode rc = VRHI_SUCCESS;
    if (Autogen::HasShaderResource(usage)) {
        const Autogen::DescriptorLocations locations = manager.GetBufferSRVLocations(id);
        rc = m_RHI->InitializeSRV(buffer, *view, locations.size(), locations.data());
    }
    if (rc == VRHI_SUCCESS && Autogen::HasUnorderedAccess(usage)) {
        const Autogen::DescriptorLocations locations = manager.GetBufferUAVLocations(id);
        rc = m_RHI->InitializeUAV(buffer, *view, locations.size(), locations.data());
    }
    if (rc == VRHI_SUCCESS && Autogen::HasConstantBuffer(usage)) {
        const Autogen::DescriptorLocations locations = manager.GetCBVLocations(id);
        rc = m_RHI->InitializeCBV(buffer, locations.size(), locations.data());
    }
    return rc == VRHI_SUCCESS ? VRHI_SUCCESS : RuntimeFailure(rc);
}

// Works on whatever exists, so it serves both the failure paths and Release. Every slot is
// cleared, but only buffers this object created are released; the host's registered buffers stay
// with the host.
void TemporalDecompressor::ReleaseGPUObjects()
{
    for (size_t id = 0; id < BUF_ID_COUNT; ++id) {
        const BufferSlot slot = m_ResourceManager.GetSlot(BufID(id));
        if (slot.buffer != nullptr && !slot.isExternal) {
            m_RHI->ReleaseBuffer(slot.buffer);
        }
        m_ResourceManager.ClearSlot(BufID(id));
    }
    if (m_PSOs) {
        m_PSOs->Release();
        m_PSOs.reset();
    }
    m_ResourceManager.SetPSOManager(nullptr);
    if (Autogen::IDescriptorManager* manager = m_WorkSubmissionHelper.GetDescriptorManager()) {
        manager->Release(m_RHI);
        m_WorkSubmissionHelper.SetDescriptorManager(nullptr);
    }
    // Clearing this means DecompressFrame refuses to run until RegisterResources is called again.
    m_ResourcesRegistered = false;
}

// The destructor is private, so this is the only way to destroy the object. A failed Initialize
// has already released its objects, so they are released here only after a successful one.
void TemporalDecompressor::Release()
{
    if (m_Initialized) {
        ReleaseGPUObjects();
    }
    // This must come after ReleaseGPUObjects: deleting drops m_RuntimeOwner, which may hold the
    // last reference to the runtime that the release calls use.
    delete this;
}

ReturnCode TemporalDecompressor::RegisterResources(const DecompressorResources* resources)
{
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    if (resources == nullptr || resources->decompressionPerChannelBlockData == nullptr ||
        resources->decompressionPerChannelBlockInfo == nullptr || resources->decompressionPerSpatialBlockInfo == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    Autogen::IDescriptorManager* current = m_WorkSubmissionHelper.GetDescriptorManager();
    Autogen::IDescriptorManager* clone = nullptr;
    // The views are written into a clone of the current descriptor manager. The clone replaces the
    // current one only when every view succeeds, so any failure leaves the previous registration,
    // or none, in effect.
    ReturnCode rc = current->Clone(m_RHI, &clone);
    if (rc != VRHI_SUCCESS) {
        return rc;
    }
    try {
        rc = WriteHostBufferViews(*resources, *clone);
    } catch (...) {
        // The clone is released on both exceptions and error codes; it never reaches the helper.
        clone->Release(m_RHI);
        throw;
    }
    if (rc != VRHI_SUCCESS) {
        clone->Release(m_RHI);
        return rc;
    }
    // The slots are marked external, so ReleaseGPUObjects clears them without releasing the host's
    // buffers.
    m_ResourceManager.SetBuffer(BufID::DecompressionPerChannelBlockData, resources->decompressionPerChannelBlockData, true);
    m_ResourceManager.SetBuffer(BufID::DecompressionPerSpatialBlockInfo, resources->decompressionPerSpatialBlockInfo, true);
    m_ResourceManager.SetBuffer(BufID::DecompressionPerChannelBlockInfo, resources->decompressionPerChannelBlockInfo, true);
    // Work already recorded with the old heap stays valid: the runtime defers its destruction.
    current->Release(m_RHI);
    m_WorkSubmissionHelper.SetDescriptorManager(clone);
    m_ResourcesRegistered = true;
    return VRHI_SUCCESS;
}

ReturnCode TemporalDecompressor::WriteHostBufferViews(const DecompressorResources& resources, const Autogen::IDescriptorManager& manager)
{
    const std::pair<BufID, RHI::Buffer*> hostBuffers[] = {
        {BufID::DecompressionPerChannelBlockData, resources.decompressionPerChannelBlockData},
        {BufID::DecompressionPerSpatialBlockInfo, resources.decompressionPerSpatialBlockInfo},
        {BufID::DecompressionPerChannelBlockInfo, resources.decompressionPerChannelBlockInfo},
    };
    // Stops at the first buffer whose views fail; the caller then discards the clone.
    for (const auto& [id, buffer] : hostBuffers) {
        const ReturnCode rc = WriteViews(id, buffer, manager);
        if (rc != VRHI_SUCCESS) {
            return rc;
        }
    }
    return VRHI_SUCCESS;
}

DecompressorResourcesRequirements TemporalDecompressor::GetResourcesRequirements()
{
    // Before a successful Initialize this returns empty requirements rather than sizes.
    if (!m_Initialized) {
        return DecompressorResourcesRequirements{};
    }
    return m_Helper.GetResourcesRequirements();
}

MaxDimensionsPerSubmit TemporalDecompressor::GetMaxDimensionsPerSubmit()
{
    return m_MaxDimensionsPerSubmit;
}

FormatMapper* TemporalDecompressor::GetFormatMapper()
{
    // Each call allocates a new mapper over the same decoder.
    return new TemporalFormatMapper(m_Decoder);
}

// Checks one request against the frame, the sequence header and the capacities fixed at
// Initialize, then fills the plan. It records nothing, so a refused frame leaves no work behind.
// Bad requests return VRHI_INVALID_PARAMETERS, and streams that disagree with their own header
// return VRHI_INVALID_FILE.
ReturnCode TemporalDecompressor::PlanFrame(const DecompressFrameDesc& desc, FramePlan& plan) const
{
    if (desc.frame == nullptr) {
        return VRHI_INVALID_PARAMETERS;
    }
    const FrameData& frame = static_cast<const TemporalCompressedFrameContainer*>(desc.frame)->GetFrameData();
    const uint64_t frameSpatialBlocks = frame.header.spatialBlockCount;
    const uint64_t frameChannelBlocks = frame.header.channelBlockCount;
    const uint64_t first = desc.firstSpatialBlockIndex;
    const uint64_t count = desc.spatialBlocksCount;
    // The order keeps the subtraction from wrapping: first is checked before count is compared
    // with the remainder. E.g. with 10 blocks, first 8 and count 3 fail because 3 > 10 - 8.
    if (first > frameSpatialBlocks || count > frameSpatialBlocks - first || count > m_MaxDimensionsPerSubmit.maxSpatialBlocks) {
        return VRHI_INVALID_PARAMETERS;
    }
    // Offsets are honoured in elements of each buffer, so they must fall on element boundaries.
    if (desc.decompressionPerChannelBlockDataOffset % 2 != 0 || desc.decompressionPerChannelBlockInfoOffset % 4 != 0 ||
        desc.decompressionPerSpatialBlockInfoOffset % 4 != 0) {
        return VRHI_INVALID_PARAMETERS;
    }
    // The plan is reset before the early success, so an empty request returns zero counts with
    // only the frame set.
    plan = FramePlan{};
    plan.frame = &frame;
    // A zero count or a frame without channel blocks is a valid empty request. spatialBlocks stays
    // 0 in the plan, so DecompressFrame records nothing.
    if (count == 0 || frameChannelBlocks == 0) {
        return VRHI_SUCCESS;
    }

    // The streams must be what the frame header announces.
    if (frame.blockBitCountBitstream.size() != frameSpatialBlocks || frame.blockBitOffsets.size() != frameSpatialBlocks ||
        frame.channelBitOffset.size() != frameChannelBlocks ||
        frame.coefficientReorderBitstream.size() != VEL_BLOCK_ELEMENTS_COUNT ||
        frame.huffmanTreeBitstream.size() > VEL_HUFFMAN_TREE_ELEMENT_COUNT) {
        return VRHI_INVALID_FILE;
    }
    // Every position must index a block element, because RecordFrame writes inverseOrder at these
    // positions.
    for (uint32_t position : frame.coefficientReorderBitstream) {
        if (position >= VEL_BLOCK_ELEMENTS_COUNT) {
            return VRHI_INVALID_FILE;
        }
    }

    // Capacities fixed at Initialize.
    if (count > m_Helper.GetSpatialBlockCapacity() || frame.header.channels.size() > m_Header.channelNames.size()) {
        return VRHI_INVALID_PARAMETERS;
    }

    // Coded data of the range: from the word holding its first bit to the word holding its last.
    const uint64_t beginBit = frame.blockBitOffsets[first];
    // The range ends at the next block's offset, or, when it reaches the frame's last block, at
    // that block's offset plus its bit count. E.g. offsets 0, 40, 100 with counts 40, 60, 30,
    // first 1 and count 2 give beginBit 40 and endBit 100 + 30 = 130.
    const uint64_t endBit = first + count < frameSpatialBlocks
                                ? uint64_t(frame.blockBitOffsets[first + count])
                                : uint64_t(frame.blockBitOffsets.back()) + frame.blockBitCountBitstream.back();
    if (endBit < beginBit) {
        return VRHI_INVALID_FILE;
    }
    // Continuing the example: firstWord = 40 / 32 = 1 and words = (130 + 31) / 32 - 1 = 4, so
    // words 1 through 4 are uploaded.
    const uint64_t firstWord = beginBit / 32;
    const uint64_t words = (endBit + 31) / 32 - firstWord;
    if (firstWord + words > frame.dataWords.size()) {
        return VRHI_INVALID_FILE;
    }
    // Measured against the sequence maximum that sized the buffers at Initialize.
    if (words > m_Header.maxDataWordCount) {
        return VRHI_INVALID_PARAMETERS;
    }

    // Channel blocks covered: all of them for the whole frame, else from the first and last headers.
    uint64_t firstChannelBlock = 0;
    uint64_t channelBlocks = frameChannelBlocks;
    // Only a partial range decodes block headers. For the whole frame, every channel block is
    // covered.
    if (count != frameSpatialBlocks) {
        const std::optional<SpatialBlockHeader> h1 =
            DecodeSpatialBlockHeader(frame.huffmanTreeBitstream, frame.dataWords, frame.blockBitOffsets[first]);
        const std::optional<SpatialBlockHeader> h2 =
            DecodeSpatialBlockHeader(frame.huffmanTreeBitstream, frame.dataWords, frame.blockBitOffsets[first + count - 1]);
        if (!h1 || !h2) {
            return VRHI_INVALID_FILE;
        }
        // E.g. a last header at index 20 with 5 blocks ends at 25; a first header at index 12 then
        // gives 13 channel blocks.
        const uint64_t end = uint64_t(h2->firstChannelBlockIndex) + h2->channelBlockCount;
        if (h1->firstChannelBlockIndex > end || end > frameChannelBlocks) { // a range of empty spatial blocks covers none
            return VRHI_INVALID_FILE;
        }
        firstChannelBlock = h1->firstChannelBlockIndex;
        channelBlocks = end - firstChannelBlock;
    }
    if (channelBlocks > m_Helper.GetChannelBlockCapacity()) {
        return VRHI_INVALID_PARAMETERS;
    }

    // Element indices of the outputs and sizes of the uploads must fit the 32-bit words that carry them.
    const uint64_t dataElementOffset = desc.decompressionPerChannelBlockDataOffset / 2;
    const uint64_t channelInfoWordOffset = desc.decompressionPerChannelBlockInfoOffset / 4;
    const uint64_t spatialInfoWordOffset = desc.decompressionPerSpatialBlockInfoOffset / 4;
    // All sums are taken in 64 bits before narrowing. The byte sizes match RecordFrame's uploads:
    // 4 per data word and 4 per spatial block. beginBit is bounded because firstDataWord * 32,
    // which never exceeds it, becomes the 32-bit baseBitOffset.
    if (dataElementOffset + channelBlocks * VEL_BLOCK_ELEMENTS_COUNT > UINT32_LIMIT ||
        channelInfoWordOffset + channelBlocks > UINT32_LIMIT ||
        spatialInfoWordOffset + Voxtrel::SPATIAL_BLOCK_INFO_WORD_COUNT * count > UINT32_LIMIT ||
        words * 4 > UINT32_LIMIT || count * 4 > UINT32_LIMIT || channelBlocks * 8 > UINT32_LIMIT ||
        beginBit > UINT32_LIMIT) {
        return VRHI_INVALID_PARAMETERS;
    }

    plan.firstSpatialBlock = first;
    plan.spatialBlocks = count;
    plan.firstChannelBlock = firstChannelBlock;
    plan.channelBlocks = channelBlocks;
    plan.firstDataWord = firstWord;
    plan.dataWords = words;
    plan.dataElementOffset = uint32_t(dataElementOffset);
    plan.channelInfoWordOffset = uint32_t(channelInfoWordOffset);
    plan.spatialInfoWordOffset = uint32_t(spatialInfoWordOffset);
    return VRHI_SUCCESS;
}

// size is narrowed to 32 bits; for uploads taken from the frame, PlanFrame's limits keep it within
// that range.
ReturnCode TemporalDecompressor::Upload(BufID id, const void* data, uint64_t size, bool small)
{
    RHI::Buffer* buffer = m_ResourceManager.GetBuffer(id);
    // Only UploadBuffer's ring is limited in size (below 2048 bytes); everything larger goes slow.
    const ReturnCode rc = small ? m_RHI->UploadBuffer(buffer, data, uint32_t(size), 0)
                                : m_RHI->UploadBufferSlow(buffer, data, uint32_t(size), 0);
    return rc == VRHI_SUCCESS ? VRHI_SUCCESS : RuntimeFailure(rc);
}

ReturnCode TemporalDecompressor::Dispatch(ComputePSOID id, uint32_t x, uint32_t y, uint32_t z)
{
    const uint32_t groups[3] = {x, y, z};
    const ReturnCode rc = m_WorkSubmissionHelper.Dispatch(id, groups);
    return rc == VRHI_SUCCESS ? VRHI_SUCCESS : RuntimeFailure(rc);
}

ReturnCode TemporalDecompressor::DispatchHuffmanDecode(ComputePSOID id, uint64_t blocks)
{
    // 32 blocks per group. A full submit can need more than 65535 groups (2097150 channel blocks
    // under the default limit), so the groups wrap into rows: block = x + y * 65535 * 32.
    const uint64_t groups = (blocks + uint64_t(HUFFMAN_DECODE_BLOCKS_PER_GROUP) - 1) / uint64_t(HUFFMAN_DECODE_BLOCKS_PER_GROUP);
    // E.g. 100 blocks give 4 groups in 1 row, dispatched as (4, 1, 1). 3000000 blocks give 93750
    // groups in 2 rows, dispatched as (65535, 2, 1), which is 131070 groups, more than needed.
    const uint64_t rows = (groups + MAX_GROUPS_PER_DISPATCH - 1) / MAX_GROUPS_PER_DISPATCH;
    return Dispatch(id, uint32_t(std::min(groups, MAX_GROUPS_PER_DISPATCH)), uint32_t(rows), 1);
}

// Records all of one frame's work in order: uploads, coefficient clear, Huffman table build,
// spatial-block decode, channel-block decode, then inverse DCT. It returns the code of the first
// step that fails.
ReturnCode TemporalDecompressor::RecordFrame(const FramePlan& plan)
{
    const FrameData& frame = *plan.frame;
    ReturnCode rc = VRHI_SUCCESS;
    // Keeps the last result in rc, so each || chain can return the code of the step that failed.
    auto step = [&rc](ReturnCode result) {
        rc = result;
        return rc == VRHI_SUCCESS;
    };

    // An empty result skips the parameter upload below.
    const std::vector<float> parameters = Voxtrel::FlattenChannelVectors(frame.header.channels);

    // The trees always fill their buffer: missing words read as "no node", never as the last frame's.
    std::vector<uint32_t> trees(VEL_HUFFMAN_TREE_ELEMENT_COUNT, 0);
    std::copy(frame.huffmanTreeBitstream.begin(), frame.huffmanTreeBitstream.end(), trees.begin());

    // Built per call: concurrent decompressors share nothing.
    std::array<uint32_t, VEL_BLOCK_ELEMENTS_COUNT> inverseOrder{};
    // Inverts the reorder: if position 5 holds 0, then inverseOrder[0] = 5. If positions repeat,
    // the later index wins and entries never hit stay 0.
    for (uint32_t i = 0; i < VEL_BLOCK_ELEMENTS_COUNT; ++i) {
        inverseOrder[frame.coefficientReorderBitstream[i]] = i;
    }

    const uint64_t s = plan.spatialBlocks;
    const uint64_t c = plan.channelBlocks;
    if (!parameters.empty() && !step(Upload(BufID::PerChannelDCTParameters, parameters.data(), parameters.size() * sizeof(float), true))) {
        return rc;
    }
    if (!step(Upload(BufID::HuffmanTrees, trees.data(), trees.size() * 4, false)) ||
        !step(Upload(BufID::InverseCoefficientReorder, inverseOrder.data(), sizeof(inverseOrder), false)) ||
        !step(Upload(BufID::SpatialBlockBitCounts, frame.blockBitCountBitstream.data() + plan.firstSpatialBlock, s * 4, false)) ||
        !step(Upload(BufID::SpatialBlockBitOffsets, frame.blockBitOffsets.data() + plan.firstSpatialBlock, s * 4, false))) {
        return rc;
    }
    // The data starts at the word holding the range's first bit. baseBitOffset below is that
    // word's bit position in the frame, e.g. 32 for word 1.
    if (plan.dataWords > 0 && !step(Upload(BufID::CompressedData, frame.dataWords.data() + plan.firstDataWord, plan.dataWords * 4, false))) {
        return rc;
    }
    // A range of empty spatial blocks has no channel blocks: no upload or dispatch may be empty.
    if (c > 0 && !step(Upload(BufID::ChannelBlockBitOffsets, frame.channelBitOffset.data() + plan.firstChannelBlock, c * 4, false))) {
        return rc;
    }

    // The clear runs one group per channel block, with at most 65535 groups per dispatch, so each
    // chunk uploads its own chunkStart first. E.g. 70000 blocks split into chunks at 0 and 65535,
    // of 65535 and 4465 groups.
    for (uint64_t chunkStart = 0; chunkStart < c; chunkStart += MAX_GROUPS_PER_DISPATCH) {
        const uint64_t chunk = std::min(MAX_GROUPS_PER_DISPATCH, c - chunkStart);
        // Zeroed for each chunk, so no unset field carries a value over from a previous frame.
        m_ClearCoefficientsParameters = ClearCoefficientsParameters{};
        m_ClearCoefficientsParameters.chunkStart = uint32_t(chunkStart);
        m_ClearCoefficientsParameters.perChannelBlockDataOffset = plan.dataElementOffset;
        if (!step(Upload(BufID::ClearCoefficientsConstants, &m_ClearCoefficientsParameters, sizeof(m_ClearCoefficientsParameters), true)) ||
            !step(Dispatch(ComputePSOID::ClearCoefficients, uint32_t(chunk), 1, 1))) {
            return rc;
        }
    }

    // One row of groups per Huffman tree, each row HUFFMAN_TABLE_WORDS divided by the kernel's
    // local X size wide. The tables are built from the trees uploaded above.
    if (!step(Dispatch(ComputePSOID::BuildHuffmanTables, HUFFMAN_TABLE_WORDS / LOCAL_SIZE_X[size_t(ComputePSOID::BuildHuffmanTables)], VEL_HUFFMAN_TREE_COUNT, 1))) {
        return rc;
    }

    // These narrowings rely on PlanFrame's 32-bit checks.
    m_HuffmanDecodeParameters.spatialBlocksCount = uint32_t(s);
    m_HuffmanDecodeParameters.channelBlocksCount = uint32_t(c);
    m_HuffmanDecodeParameters.firstChannelBlockIndex = uint32_t(plan.firstChannelBlock);
    m_HuffmanDecodeParameters.baseBitOffset = uint32_t(plan.firstDataWord * 32);
    m_OutputBuffersParameters.perChannelBlockDataOffset = plan.dataElementOffset;
    m_OutputBuffersParameters.perChannelBlockInfoOffset = plan.channelInfoWordOffset;
    m_OutputBuffersParameters.perSpatialBlockInfoOffset = plan.spatialInfoWordOffset;
    m_OutputBuffersParameters.reserved = 0;
    // Both constant buffers are in place before the first decode. The spatial-block decode runs
    // even when c is 0; only the channel-block decode depends on c.
    if (!step(Upload(BufID::HuffmanDecodeConstants, &m_HuffmanDecodeParameters, sizeof(m_HuffmanDecodeParameters), true)) ||
        !step(Upload(BufID::OutputBuffersConstants, &m_OutputBuffersParameters, sizeof(m_OutputBuffersParameters), true)) ||
        !step(DispatchHuffmanDecode(ComputePSOID::HuffmanDecodeSpatialBlocks, s))) {
        return rc;
    }
    if (c > 0 && !step(DispatchHuffmanDecode(ComputePSOID::HuffmanDecodeChannelBlocks, c))) {
        return rc;
    }

    // Chunks of whole groups: a group never reaches into the next chunk's blocks.
    constexpr uint64_t INVERSE_DCT_CHUNK = MAX_GROUPS_PER_DISPATCH * INVERSE_DCT_BLOCKS_PER_GROUP;
    for (uint64_t chunkStart = 0; chunkStart < c; chunkStart += INVERSE_DCT_CHUNK) {
        const uint64_t chunk = std::min(INVERSE_DCT_CHUNK, c - chunkStart);
        // Zeroed for each chunk. channelBlocksCount carries the whole range, not the chunk size.
        m_DCTParameters = DCTParameters{};
        m_DCTParameters.chunkStart = uint32_t(chunkStart);
        m_DCTParameters.channelBlocksCount = uint32_t(c);
        // Group counts round up, so only the last chunk can end in a partly filled group.
        if (!step(Upload(BufID::DCTConstants, &m_DCTParameters, sizeof(m_DCTParameters), true)) ||
            !step(Dispatch(ComputePSOID::InverseDct,
                           uint32_t((chunk + INVERSE_DCT_BLOCKS_PER_GROUP - 1) / INVERSE_DCT_BLOCKS_PER_GROUP), 1, 1))) {
            return rc;
        }
    }
    return VRHI_SUCCESS;
}

ReturnCode TemporalDecompressor::DecompressFrame(const DecompressFrameDesc* desc, DecompressFrameFeedback* feedback)
{
    // Checks run in this order: initialised, then the argument pointers, then registration.
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    if (desc == nullptr || feedback == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (!m_ResourcesRegistered) {
        return VRHI_NOT_INITIALIZED;
    }
    FramePlan plan;
    ReturnCode rc = PlanFrame(*desc, plan);
    if (rc != VRHI_SUCCESS) {
        return rc;
    }
    // A partial range of empty spatial blocks in a frame that has channel blocks still has its
    // spatial-block words to write; a frame without any channel blocks is planned empty and records nothing.
    if (plan.spatialBlocks != 0) {
        rc = RecordFrame(plan);
        if (rc != VRHI_SUCCESS) {
            return rc;
        }
    }
    // Feedback is written only on success; it gives the channel-block range of the frame that the
    // outputs now hold.
    feedback->firstChannelBlockIndex = plan.firstChannelBlock;
    feedback->channelBlocksCount = plan.channelBlocks;
    return VRHI_SUCCESS;
}

ReturnCode DecompressorFactoryImpl::SetMemoryLimitPerResource(uint64_t bytes)
{
    // Any value is stored here; a zero limit is refused later, by Create.
    m_MemoryLimitPerResource = bytes;
    return VRHI_SUCCESS;
}

ReturnCode DecompressorFactoryImpl::UseDecoder(FileDecoder* decoder)
{
    // Only a decoder reporting Ok is kept; a refused one leaves the previous decoder in place.
    if (decoder == nullptr || decoder->GetStatus() != Voxtrel::DecoderStatus::Ok) {
        return VRHI_INVALID_PARAMETERS;
    }
    m_Decoder = decoder;
    return VRHI_SUCCESS;
}

ReturnCode DecompressorFactoryImpl::UseRHI(RHI::RHIRuntime* rhi)
{
    m_RHI = rhi;
    // Drops any runtime held from UseOwnedRHI; decompressors already created keep their own share
    // of it.
    m_RuntimeOwner.reset();
    return VRHI_SUCCESS;
}

ReturnCode DecompressorFactoryImpl::UseOwnedRHI(std::shared_ptr<RHI::RHIRuntime> rhi)
{
    // m_RHI points into the shared runtime, which m_RuntimeOwner keeps alive.
    m_RHI = rhi.get();
    m_RuntimeOwner = std::move(rhi);
    return VRHI_SUCCESS;
}

ReturnCode DecompressorFactoryImpl::Create(Decompressor** decompressor)
{
    // Every decompressor gets the factory's current settings and a share of any owned runtime; it
    // still needs Initialize before use.
    if (m_RHI == nullptr || m_Decoder == nullptr || m_MemoryLimitPerResource == 0 || decompressor == nullptr) {
        return VRHI_INVALID_PARAMETERS;
    }
    auto* created = new (std::nothrow) TemporalDecompressor(m_RHI, m_RuntimeOwner, m_Decoder, m_MemoryLimitPerResource);
    if (created == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    *decompressor = created;
    return VRHI_SUCCESS;
}

void DecompressorFactoryImpl::Release()
{
    // The factory's destructor is private, so this is its only end. Decompressors it created live
    // on without it.
    delete this;
}

} // namespace Velmar::QM::Decompression
