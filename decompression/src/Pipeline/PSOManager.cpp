/*
 * Compiles one compute pipeline per ComputePSOID from bytecode the caller supplies, each with the
 * master descriptor layout, and keeps the descriptions and the compiled pipelines for lookup.
 * Initialize fills every description first, then compiles them in ID order. Release frees whatever
 * has compiled and can be called again.
 */
#include "Pipeline/PSOManager.h"

#include "Pipeline/DescriptorManager.h"
#include "Pipeline/RuntimeStatus.h"

#include "Core/RHIRuntime.h"

#include <cassert>

namespace Velmar::QM::Decompression {

ReturnCode PSOManager::Initialize(RHI::RHIRuntime* rhi, const PipelineBytecodeTable& bytecode)
{
    // Stored first because Release, which a failed compile calls, needs the runtime.
    m_RHI = rhi;
    m_GFXAPI = rhi->GetGFXAPI();
    const RHI::DescriptorHeapDesc& layout = Autogen::GetMasterLayout();
    for (size_t id = 0; id < COMPUTE_PSO_COUNT; ++id) {
        RHI::ComputePSODesc& desc = m_Descs[id];
        desc = RHI::ComputePSODesc{};
        // bytecode is indexed by the same ID as the pipelines. The descriptor-set pointers refer
        // to the layout's static arrays, so they stay valid.
        desc.CS = bytecode[id].data;
        desc.CSSize = bytecode[id].size;
        desc.entryPoint = "main";
        desc.descriptorSetsCount = layout.descriptorSetsCount;
        desc.descriptorSets = layout.descriptorSets;
        desc.debugName = "Unnamed";
    }
    for (size_t id = 0; id < COMPUTE_PSO_COUNT; ++id) {
        RHI::ComputePSO* pso = nullptr;
        const ReturnCode rc = rhi->CompileComputePSO(m_Descs[id], &pso);
        if (rc != VRHI_SUCCESS || pso == nullptr) {
            // A failed compile releases the pipelines already built, so a failed Initialize leaves
            // no compiled pipelines behind.
            Release();
            return RuntimeFailure(rc);
        }
        m_PSOs[id] = pso;
    }
    return VRHI_SUCCESS;
}

void PSOManager::Release()
{
    for (RHI::ComputePSO*& pso : m_PSOs) {
        if (pso != nullptr) {
            m_RHI->ReleaseComputePSO(pso);
            // Nulling the slot makes a second Release harmless.
            pso = nullptr;
        }
    }
}

RHI::ComputePSO* PSOManager::GetComputePSO(ComputePSOID id) const
{
    // Only the assertion checks the ID, and it exists only in debug builds.
    assert(id < ComputePSOID::Count && "psoID < ComputePSOID::Count");
    return m_PSOs[size_t(id)];
}

const RHI::ComputePSODesc& PSOManager::GetComputePSODesc(ComputePSOID id) const
{
    assert(id < ComputePSOID::Count && "Invalid compute pso id value");
    return m_Descs[size_t(id)];
}

} // namespace Velmar::QM::Decompression
