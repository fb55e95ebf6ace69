#include "Pipeline/WorkSubmissionHelper.h"

#include "Core/RHIRuntime.h"

#include <array>
#include <cassert>

namespace Velmar::Autogen {

namespace {

struct PassBindings {
    std::array<BufID, 2> cbvs;
    size_t cbvCount;
    std::array<BufID, 6> srvs;
    size_t srvCount;
    std::array<BufID, 2> uavs;
    size_t uavCount;
};

// Which buffers each pass reads and writes; the runtime uses the lists for its state transitions.
constexpr PassBindings PASS_BINDINGS[QM::Decompression::COMPUTE_PSO_COUNT] = {
    // BuildHuffmanTables
    {{}, 0, {BufID::HuffmanTrees}, 1, {BufID::HuffmanLookupTables}, 1},
    // HuffmanDecodeChannelBlocks
    {{BufID::HuffmanDecodeConstants, BufID::OutputBuffersConstants}, 2,
     {BufID::CompressedData, BufID::HuffmanTrees, BufID::HuffmanLookupTables, BufID::ChannelBlockDecodeInfo}, 4,
     {BufID::DecompressionPerChannelBlockInfo, BufID::DecompressionPerChannelBlockData}, 2},
    // HuffmanDecodeSpatialBlocks
    {{BufID::HuffmanDecodeConstants, BufID::OutputBuffersConstants}, 2,
     {BufID::CompressedData, BufID::HuffmanTrees, BufID::HuffmanLookupTables, BufID::SpatialBlockBitOffsets,
      BufID::ChannelBlockBitOffsets, BufID::SpatialBlockBitCounts}, 6,
     {BufID::DecompressionPerSpatialBlockInfo, BufID::ChannelBlockDecodeInfo}, 2},
    // ClearCoefficients
    {{BufID::ClearCoefficientsConstants}, 1, {}, 0, {BufID::DecompressionPerChannelBlockData}, 1},
    // InverseDct
    {{BufID::DCTConstants, BufID::OutputBuffersConstants}, 2,
     {BufID::ChannelBlockDecodeInfo, BufID::PerChannelDCTParameters, BufID::InverseCoefficientReorder}, 3,
     {BufID::DecompressionPerChannelBlockInfo, BufID::DecompressionPerChannelBlockData}, 2},
};

} // namespace

ReturnCode WorkSubmissionHelper::Dispatch(ComputePSOID id, const uint32_t groupCounts[3]) const
{
    assert(m_Adaptor != nullptr && "Adaptor is mandatory. Set it before calling Dispatch.");
    assert(m_DescriptorManager != nullptr && "DescriptorManager is mandatory.Set it before calling Dispatch.");
    assert(m_RHI != nullptr && "RHI interface is mandatory. Set it before calling Dispatch.");
    assert(id < ComputePSOID::Count && "Invalid PSOID.");

    const PassBindings& pass = PASS_BINDINGS[size_t(id)];
    // An empty list travels as one null entry, as does the sampler list of every pass.
    std::array<RHI::Buffer*, 2> cbvs{};
    std::array<RHI::Resource*, 6> srvs{};
    std::array<RHI::Resource*, 2> uavs{};
    std::array<RHI::Sampler*, 1> samplers{};
    for (size_t i = 0; i < pass.cbvCount; ++i) {
        cbvs[i] = m_Adaptor->GetBuffer(pass.cbvs[i]);
    }
    for (size_t i = 0; i < pass.srvCount; ++i) {
        srvs[i] = m_Adaptor->GetBuffer(pass.srvs[i]);
    }
    for (size_t i = 0; i < pass.uavCount; ++i) {
        uavs[i] = m_Adaptor->GetBuffer(pass.uavs[i]);
    }

    RHI::DispatchDesc desc{};
    desc.heap = m_DescriptorManager->GetComputeDescriptorHeap(id);
    desc.CBVsCount = pass.cbvCount == 0 ? 1 : pass.cbvCount;
    desc.CBVs = cbvs.data();
    desc.SRVsCount = pass.srvCount == 0 ? 1 : pass.srvCount;
    desc.SRVs = srvs.data();
    desc.UAVsCount = pass.uavCount == 0 ? 1 : pass.uavCount;
    desc.UAVs = uavs.data();
    desc.samplersCount = 1;
    desc.samplers = samplers.data();
    desc.pso = m_Adaptor->GetComputePSO(id);
    desc.dimensions = {groupCounts[0], groupCounts[1], groupCounts[2]};
    return m_RHI->Dispatch(desc);
}

} // namespace Velmar::Autogen
