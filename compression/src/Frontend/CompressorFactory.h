// The compressor factory: runtime, qualities and frame mapping that every compressor it creates copies.
#pragma once

#include "Frontend/CompressorSettings.h"

#include <Velmar/VelmarCompression.h>

#include <map>
#include <memory>
#include <string>

namespace Velmar::QM::Compression {

class Compressor;

// Host qualities below this give internal qualities at which the quality model's power-curve exponent
// (parameter 5) is no longer positive, so the transform could not be inverted: it is about 0.03 at the
// bound (internal quality 258.4) and reaches 0 at internal quality 261.6 (host quality -1.633).
inline constexpr float MIN_HOST_QUALITY = VELMAR_COMPRESSION_MIN_QUALITY;
inline constexpr float BASE_PARAMETER = 1.25f;

// Host quality q (1 best, 0 smallest) to the internal quality max(1 + (1 - q) x 99, 5), in floats.
float ToInternalQuality(float hostQuality);
// NaN and qualities below MIN_HOST_QUALITY are refused.
bool IsAcceptedQuality(float hostQuality);
// A mapping the file stores and the decoder maps back: a framerate with a denominator, and an increment
// from 1 to 2^31 - 1 (the decoder reads the increment as signed).
bool IsAcceptedFrameMapping(const FrameMapping& mapping);

class CompressorFactory {
public:
    virtual ~CompressorFactory() = default;
    virtual ReturnCode UseRHI(RHI::RHIRuntime* rhi) = 0;
    virtual ReturnCode SetQuality(float quality) = 0;
    virtual ReturnCode OverrideChannelQuality(const char* channelName, float quality) = 0;
    virtual ReturnCode SetFrameMapping(const FrameMapping* mapping) = 0;
    virtual ReturnCode Create(Compressor** compressor) = 0;
    virtual void Release() = 0;
};

class TemporalCompressorFactory final : public CompressorFactory {
public:
    ReturnCode UseRHI(RHI::RHIRuntime* rhi) override;
    ReturnCode SetQuality(float quality) override;
    ReturnCode OverrideChannelQuality(const char* channelName, float quality) override;
    ReturnCode SetFrameMapping(const FrameMapping* mapping) override;
    ReturnCode Create(Compressor** compressor) override;
    void Release() override;

    // A runtime that the library made for the host (the proxy of UseRHI): shared with every compressor
    // created from it, destroyed after the last of them and the factory are gone. A refused one is
    // dropped at once and the runtime used before stays.
    ReturnCode UseOwnedRHI(std::shared_ptr<RHI::RHIRuntime> rhi);

    CompressorSettings MakeCompressorSettings() const;

private:
    ~TemporalCompressorFactory() override = default;

    RHI::RHIRuntime* m_RHI = nullptr;
    std::shared_ptr<RHI::RHIRuntime> m_RuntimeOwner;
    float m_Quality = 1.0f;
    std::map<std::string, float> m_ChannelQualities;
    FrameMapping m_FrameMapping = DEFAULT_FRAME_MAPPING;
};

} // namespace Velmar::QM::Compression
