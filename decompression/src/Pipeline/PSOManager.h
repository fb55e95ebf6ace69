#pragma once

#include "Pipeline/PipelineBytecode.h"
#include "Pipeline/PipelineIDs.h"

#include <Velmar/VelmarRHI.h>

#include <array>

namespace Velmar::RHI {
class RHIRuntime;
}

namespace Velmar::QM::Decompression {

// The five compute pipelines, built from the bytecode of the runtime's graphics API.
class PSOManager {
public:
    // Compiles the pipelines in id order; on a failure releases those already made.
    ReturnCode Initialize(RHI::RHIRuntime* rhi, const PipelineBytecodeTable& bytecode);
    void Release();
    RHI::ComputePSO* GetComputePSO(ComputePSOID id) const;
    const RHI::ComputePSODesc& GetComputePSODesc(ComputePSOID id) const;

private:
    RHI::RHIRuntime* m_RHI = nullptr;
    RHI::GFXAPI m_GFXAPI = RHI::GFXAPI(255);
    std::array<RHI::ComputePSODesc, COMPUTE_PSO_COUNT> m_Descs{};
    std::array<RHI::ComputePSO*, COMPUTE_PSO_COUNT> m_PSOs{};
};

} // namespace Velmar::QM::Decompression
