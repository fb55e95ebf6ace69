/*
 * Carries out one compute dispatch: it looks up the pass's buffer lists, which are computed from
 * the binding table at compile time, and resolves each id to a buffer through the adaptor. It then
 * hands those lists, the pipeline's descriptor heap and the pipeline to RHIRuntime::Dispatch. The
 * lists keep the binding table's order.
 */
#include "Pipeline/WorkSubmissionHelper.h"

#include "Core/RHIRuntime.h"

#include <algorithm>
#include <array>
#include <span>
#include <cassert>

namespace Velmar::Autogen {

namespace {

using QM::Decompression::PassBufferLists;
using QM::Decompression::ViewClass;

// Runs in constant evaluation because PASS_LISTS is constexpr, so no table scan happens per
// dispatch.
constexpr std::array<PassBufferLists, QM::Decompression::COMPUTE_PSO_COUNT> MakePassLists()
{
    std::array<PassBufferLists, QM::Decompression::COMPUTE_PSO_COUNT> lists{};
    for (size_t id = 0; id < lists.size(); ++id) {
        lists[id] = QM::Decompression::PassBuffers(ComputePSOID(id));
    }
    return lists;
}

// Which buffers each pass reads and writes; the runtime uses the lists for its state transitions.
constexpr std::array<PassBufferLists, QM::Decompression::COMPUTE_PSO_COUNT> PASS_LISTS = MakePassLists();

constexpr size_t MAX = PassBufferLists::MAX_PER_CLASS;

} // namespace

ReturnCode WorkSubmissionHelper::Dispatch(ComputePSOID id, const uint32_t groupCounts[3]) const
{
    assert(m_Adaptor != nullptr && "Adaptor is mandatory. Set it before calling Dispatch.");
    assert(m_DescriptorManager != nullptr && "DescriptorManager is mandatory.Set it before calling Dispatch.");
    assert(m_RHI != nullptr && "RHI interface is mandatory. Set it before calling Dispatch.");
    assert(id < ComputePSOID::Count && "Invalid PSOID.");

    // The id indexes the compile-time table directly; the assert above is the only range check.
    const PassBufferLists& pass = PASS_LISTS[size_t(id)];
    // An empty list travels as one null entry, as does the sampler list of every pass.
    std::array<RHI::Buffer*, MAX> cbvs{};
    std::array<RHI::Resource*, MAX> srvs{};
    std::array<RHI::Resource*, MAX> uavs{};
    std::array<RHI::Sampler*, 1> samplers{};
    const std::span<const BufID> cbvIds = pass.Of(ViewClass::CBV);
    const std::span<const BufID> srvIds = pass.Of(ViewClass::SRV);
    const std::span<const BufID> uavIds = pass.Of(ViewClass::UAV);
    for (size_t i = 0; i < cbvIds.size(); ++i) {
        cbvs[i] = m_Adaptor->GetBuffer(cbvIds[i]);
    }
    for (size_t i = 0; i < srvIds.size(); ++i) {
        srvs[i] = m_Adaptor->GetBuffer(srvIds[i]);
    }
    for (size_t i = 0; i < uavIds.size(); ++i) {
        uavs[i] = m_Adaptor->GetBuffer(uavIds[i]);
    }

    RHI::DispatchDesc desc{};
    desc.heap = m_DescriptorManager->GetComputeDescriptorHeap(id);
    // With no buffers of a class the count is still 1, so the runtime gets the zeroed first entry:
    // a pass with no CBVs sends CBVsCount 1 and CBVs[0] null.
    desc.CBVsCount = std::max<size_t>(cbvIds.size(), 1);
    desc.CBVs = cbvs.data();
    desc.SRVsCount = std::max<size_t>(srvIds.size(), 1);
    desc.SRVs = srvs.data();
    desc.UAVsCount = std::max<size_t>(uavIds.size(), 1);
    desc.UAVs = uavs.data();
    desc.samplersCount = 1;
    desc.samplers = samplers.data();
    // The pipeline comes through the adaptor too, so a ResourceManager without a PSOManager
    // asserts here.
    desc.pso = m_Adaptor->GetComputePSO(id);
    desc.dimensions = {groupCounts[0], groupCounts[1], groupCounts[2]};
    return m_RHI->Dispatch(desc);
}

} // namespace Velmar::Autogen
