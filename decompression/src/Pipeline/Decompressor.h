/*
 * Declares the Decompressor and DecompressorFactory interfaces and their single implementations.
 * The factory gathers a runtime, a decoder and a memory limit, then creates TemporalDecompressor
 * objects. Each of these must be initialised and given host buffers through RegisterResources
 * before it takes frames. Both implementations have private destructors and are ended only through
 * Release, which deletes them.
 */
#pragma once

#include "Pipeline/BindingTable.h"
#include "Pipeline/DecompressorHelper.h"
#include "Pipeline/DescriptorManager.h"
#include "Pipeline/FormatMapper.h"
#include "Pipeline/PSOManager.h"
#include "Pipeline/ResourceManager.h"
#include "Pipeline/WorkSubmissionHelper.h"

#include <Velmar/VelmarDecompressionTypes.h>

#include <memory>

namespace Velmar::QM::Decompression {

// The expected order of calls is Initialize, RegisterResources, then DecompressFrame any number of
// times, with Release ending the object.
class Decompressor {
public:
    virtual ~Decompressor() = default;
    virtual ReturnCode Initialize() = 0;
    virtual void Release() = 0;
    virtual ReturnCode RegisterResources(const DecompressorResources* resources) = 0;
    virtual DecompressorResourcesRequirements GetResourcesRequirements() = 0;
    virtual MaxDimensionsPerSubmit GetMaxDimensionsPerSubmit() = 0;
    virtual FormatMapper* GetFormatMapper() = 0;
    virtual ReturnCode DecompressFrame(const DecompressFrameDesc* desc, DecompressFrameFeedback* feedback) = 0;
};

class TemporalDecompressor final : public Decompressor {
public:
    // `runtimeOwner` keeps a runtime that the library made for the host (the proxy of UseRHI) alive
    // for as long as this decompressor; it may be empty.
    TemporalDecompressor(RHI::RHIRuntime* rhi, std::shared_ptr<RHI::RHIRuntime> runtimeOwner, FileDecoder* decoder,
                         uint64_t memoryLimitPerResource);

    ReturnCode Initialize() override;
    void Release() override;
    ReturnCode RegisterResources(const DecompressorResources* resources) override;
    DecompressorResourcesRequirements GetResourcesRequirements() override;
    MaxDimensionsPerSubmit GetMaxDimensionsPerSubmit() override;
    FormatMapper* GetFormatMapper() override;
    ReturnCode DecompressFrame(const DecompressFrameDesc* desc, DecompressFrameFeedback* feedback) override;

private:
    struct FramePlan;

    ~TemporalDecompressor() override;

    ReturnCode InitializeObjects();
    ReturnCode CreateInternalBuffer(BufID id);
    ReturnCode WriteHostBufferViews(const DecompressorResources& resources, const Autogen::IDescriptorManager& manager);
    ReturnCode WriteViews(BufID id, RHI::Buffer* buffer, const Autogen::IDescriptorManager& manager);
    void ReleaseGPUObjects();
    ReturnCode PlanFrame(const DecompressFrameDesc& desc, FramePlan& plan) const;
    ReturnCode RecordFrame(const FramePlan& plan);
    ReturnCode Upload(BufID id, const void* data, uint64_t size, bool small);
    ReturnCode Dispatch(ComputePSOID id, uint32_t x, uint32_t y, uint32_t z);
    ReturnCode DispatchHuffmanDecode(ComputePSOID id, uint64_t blocks);

    // Constant-buffer contents kept between recordings; RecordFrame resets or overwrites the
    // fields it uses before each upload.
    OutputBuffersParameters m_OutputBuffersParameters;
    HuffmanDecodeParameters m_HuffmanDecodeParameters;
    ClearCoefficientsParameters m_ClearCoefficientsParameters;
    DCTParameters m_DCTParameters;

    // Holds the buffer for every BufID; each slot's external flag decides whether this object
    // releases that buffer.
    ResourceManager m_ResourceManager;
    std::unique_ptr<PSOManager> m_PSOs;
    // Every call goes through this raw pointer. m_RuntimeOwner keeps the runtime alive only when
    // the library made it.
    RHI::RHIRuntime* m_RHI;
    std::shared_ptr<RHI::RHIRuntime> m_RuntimeOwner;
    Autogen::WorkSubmissionHelper m_WorkSubmissionHelper;
    FileDecoder* m_Decoder;
    // Captured at Initialize; a frame's channel count is checked against its channel names.
    SequenceHeaderInfo m_Header;
    // Buffer sizes and capacities computed at Initialize, and reset when Initialize fails.
    DecompressorHelper m_Helper;
    bool m_Initialized = false;
    // Cleared whenever the GPU objects are released.
    bool m_ResourcesRegistered = false;
    uint64_t m_MemoryLimitPerResource;
    MaxDimensionsPerSubmit m_MaxDimensionsPerSubmit{};
};

class DecompressorFactory {
public:
    virtual ~DecompressorFactory() = default;
    virtual ReturnCode SetMemoryLimitPerResource(uint64_t bytes) = 0;
    virtual ReturnCode UseDecoder(FileDecoder* decoder) = 0;
    virtual ReturnCode UseRHI(RHI::RHIRuntime* rhi) = 0;
    virtual ReturnCode Create(Decompressor** decompressor) = 0;
    virtual void Release() = 0;
};

class DecompressorFactoryImpl final : public DecompressorFactory {
public:
    ReturnCode SetMemoryLimitPerResource(uint64_t bytes) override;
    ReturnCode UseDecoder(FileDecoder* decoder) override;
    ReturnCode UseRHI(RHI::RHIRuntime* rhi) override;
    ReturnCode Create(Decompressor** decompressor) override;
    void Release() override;

    // A runtime that the library made for the host: shared with every decompressor created from
    // it, destroyed after the last of them and the factory are gone.
    ReturnCode UseOwnedRHI(std::shared_ptr<RHI::RHIRuntime> rhi);

private:
    ~DecompressorFactoryImpl() override = default;

    FileDecoder* m_Decoder = nullptr;
    RHI::RHIRuntime* m_RHI = nullptr;
    std::shared_ptr<RHI::RHIRuntime> m_RuntimeOwner;
    // Holds the default until SetMemoryLimitPerResource is called; a zero limit makes Create fail.
    uint64_t m_MemoryLimitPerResource = DEFAULT_MEMORY_LIMIT_PER_RESOURCE;
};

} // namespace Velmar::QM::Decompression
