/*
 * Declares the lookup interface that WorkSubmissionHelper calls to find buffers and pipelines by
 * id, and ResourceManager, which implements it. ResourceManager keeps one slot per BufID, filled
 * and cleared by its owner through SetBuffer and ClearSlot, and forwards pipeline lookups to a
 * PSOManager it does not own.
 */
#pragma once

#include "Pipeline/DecompressorHelper.h"
#include "Pipeline/PipelineIDs.h"

#include <Velmar/VelmarRHI.h>

#include <array>

namespace Velmar::QM::Decompression {
class PSOManager;
}

namespace Velmar::Autogen {

// What the dispatch code needs to find buffers and pipelines by id.
class IWorkSubmissionHelperAdaptor {
public:
    virtual ~IWorkSubmissionHelperAdaptor() = default;
    virtual RHI::Sampler* GetSampler(SamplerID id) const = 0;
    virtual RHI::Texture3D* GetTexture3D(Tex3DID id) const = 0;
    virtual RHI::Texture2D* GetTexture2D(Tex2DID id) const = 0;
    virtual RHI::Buffer* GetBuffer(BufID id) const = 0;
    virtual RHI::GraphicsPSO* GetGraphicsPSO() const = 0;
    virtual RHI::ComputePSO* GetComputePSO(ComputePSOID id) const = 0;
};

} // namespace Velmar::Autogen

namespace Velmar::QM::Decompression {

using Autogen::IWorkSubmissionHelperAdaptor;

struct BufferSlot {
    RHI::Buffer* buffer = nullptr;
    // Stored as SetBuffer gives it; the slot itself never releases the buffer.
    bool isExternal = false;
};

class ResourceManager final : public IWorkSubmissionHelperAdaptor {
public:
    void SetPSOManager(const PSOManager* psos) { m_PSOs = psos; }
    // Unlike GetBuffer, these index without an assert, so the id must be below BufID::Count.
    void SetBuffer(BufID id, RHI::Buffer* buffer, bool isExternal) { m_Buffers[size_t(id)] = {buffer, isExternal}; }
    const BufferSlot& GetSlot(BufID id) const { return m_Buffers[size_t(id)]; }
    // Resets the slot to null and not external; it does not release the buffer.
    void ClearSlot(BufID id) { m_Buffers[size_t(id)] = {}; }

    RHI::Sampler* GetSampler(SamplerID id) const override;
    RHI::Texture3D* GetTexture3D(Tex3DID id) const override;
    RHI::Texture2D* GetTexture2D(Tex2DID id) const override;
    RHI::Buffer* GetBuffer(BufID id) const override;
    RHI::GraphicsPSO* GetGraphicsPSO() const override;
    RHI::ComputePSO* GetComputePSO(ComputePSOID id) const override;

private:
    const PSOManager* m_PSOs = nullptr;
    std::array<BufferSlot, BUF_ID_COUNT> m_Buffers{};
};

} // namespace Velmar::QM::Decompression
