/*
 * Answers the dispatch code's lookups: buffers come from the slot array, and compute pipelines are
 * forwarded to the PSOManager set beforehand. Texture, sampler and graphics-pipeline lookups
 * assert in debug builds and return null otherwise.
 */
#include "Pipeline/ResourceManager.h"

#include "Pipeline/PSOManager.h"

#include <cassert>

namespace Velmar::QM::Decompression {

// The decompression binds no textures, samplers or graphics pipelines.
RHI::Sampler* ResourceManager::GetSampler(SamplerID) const
{
    assert(false && "no samplers");
    return nullptr;
}

RHI::Texture3D* ResourceManager::GetTexture3D(Tex3DID) const
{
    assert(false && "no 3D textures");
    return nullptr;
}

RHI::Texture2D* ResourceManager::GetTexture2D(Tex2DID) const
{
    assert(false && "no 2D textures");
    return nullptr;
}

RHI::GraphicsPSO* ResourceManager::GetGraphicsPSO() const
{
    assert(false && "no graphics pipelines");
    return nullptr;
}

RHI::Buffer* ResourceManager::GetBuffer(BufID id) const
{
    assert(id < BufID::Count);
    return m_Buffers[size_t(id)].buffer;
}

RHI::ComputePSO* ResourceManager::GetComputePSO(ComputePSOID id) const
{
    // SetPSOManager must have run first; the manager holds the pipelines, and this only forwards
    // the id.
    assert(m_PSOs != nullptr);
    return m_PSOs->GetComputePSO(id);
}

} // namespace Velmar::QM::Decompression
