/*
 * Keeps the factory's runtime, qualities and frame mapping, and turns them into the
 * CompressorSettings that each new compressor copies. Every setter validates before storing, so a
 * refused value leaves the previous one in place. Qualities are stored as the host gave them and
 * converted to internal quality only when settings are made. The runtime is either borrowed
 * through UseRHI or shared through UseOwnedRHI.
 */
#include "Frontend/CompressorFactory.h"

#include "Frontend/TemporalCompressor.h"

#include "Core/RHIRuntime.h"

#include <cmath>
#include <limits>

namespace Velmar::QM::Compression {

float ToInternalQuality(float hostQuality)
{
    // For example, q = 0 gives 100, q = 0.95 gives about 5.95, and q = 1 gives 1, which is raised
    // to 5.
    const float quality = 1.0f + (1.0f - hostQuality) * 99.0f;
    // Keeps the first operand when it is not below 5, so NaN stays NaN.
    return quality >= 5.0f || std::isnan(quality) ? quality : 5.0f;
}

bool IsAcceptedQuality(float hostQuality)
{
    // Every comparison with NaN is false, so NaN is refused.
    return hostQuality >= MIN_HOST_QUALITY;
}

bool IsAcceptedFrameMapping(const FrameMapping& mapping)
{
    return mapping.framerateDenominator != 0 && mapping.sequenceIndexIncrement != 0 &&
           mapping.sequenceIndexIncrement <= uint32_t(std::numeric_limits<int32_t>::max());
}

ReturnCode TemporalCompressorFactory::UseRHI(RHI::RHIRuntime* rhi)
{
    if (rhi == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Direct3D 12, Vulkan and the unnamed value between them.
    const auto api = uint32_t(rhi->GetGFXAPI());
    // The check compares the enum values as a range, so anything numbered between the two named
    // ends passes.
    if (api < uint32_t(RHI::GFXAPI::D3D12) || api > uint32_t(RHI::GFXAPI::Vulkan)) {
        return VRHI_NOT_SUPPORTED;
    }
    m_RHI = rhi;
    // A borrowed runtime drops the factory's share of any owned one. Compressors made earlier keep
    // theirs through their copied runtimeOwner.
    m_RuntimeOwner.reset();
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressorFactory::UseOwnedRHI(std::shared_ptr<RHI::RHIRuntime> rhi)
{
    RHI::RHIRuntime* runtime = rhi.get();
    // UseRHI clears m_RuntimeOwner before the new share is stored. That order makes the new
    // runtime the one that is kept.
    const ReturnCode status = UseRHI(runtime);
    if (status == VRHI_SUCCESS) {
        m_RuntimeOwner = std::move(rhi);
    }
    return status;
}

ReturnCode TemporalCompressorFactory::SetQuality(float quality)
{
    if (!IsAcceptedQuality(quality)) {
        return VRHI_INVALID_ARGUMENT;
    }
    m_Quality = quality;
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressorFactory::OverrideChannelQuality(const char* channelName, float quality)
{
    if (channelName == nullptr || !IsAcceptedQuality(quality)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Overriding the same name again replaces its quality.
    m_ChannelQualities[channelName] = quality;
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressorFactory::SetFrameMapping(const FrameMapping* mapping)
{
    if (mapping == nullptr || !IsAcceptedFrameMapping(*mapping)) {
        return VRHI_INVALID_ARGUMENT;
    }
    m_FrameMapping = *mapping;
    return VRHI_SUCCESS;
}

CompressorSettings TemporalCompressorFactory::MakeCompressorSettings() const
{
    CompressorSettings settings;
    settings.rhi = m_RHI;
    settings.runtimeOwner = m_RuntimeOwner;
    settings.defaults = QualitySettings{ToInternalQuality(m_Quality), BASE_PARAMETER};
    // std::map iterates in ascending byte order of the names.
    for (const auto& [name, quality] : m_ChannelQualities) {
        settings.channelSettings.push_back(ChannelQualitySettings{name, QualitySettings{ToInternalQuality(quality), BASE_PARAMETER}});
    }
    settings.frameMapping = m_FrameMapping;
    return settings;
}

ReturnCode TemporalCompressorFactory::Create(Compressor** compressor)
{
    if (compressor == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    *compressor = new TemporalCompressor(MakeCompressorSettings());
    return VRHI_SUCCESS;
}

void TemporalCompressorFactory::Release()
{
    delete this;
}

} // namespace Velmar::QM::Compression
