// What a compressor copies from its factory when it is created: the factory creates compressors, and a
// compressor knows no more of its factory than this.
#pragma once

#include "Transform/CompressionParameters.h"

#include <Velmar/VelmarCompression.h>

#include <memory>
#include <vector>

namespace Velmar::QM::Compression {

inline constexpr FrameMapping DEFAULT_FRAME_MAPPING{30, 1, 0, 1};

struct CompressorSettings {
    RHI::RHIRuntime* rhi = nullptr;
    // Keeps a runtime that the library made for the host alive as long as the compressor; may be empty.
    std::shared_ptr<RHI::RHIRuntime> runtimeOwner;
    QualitySettings defaults;
    std::vector<ChannelQualitySettings> channelSettings; // ascending byte order of the names
    FrameMapping frameMapping = DEFAULT_FRAME_MAPPING;
};

} // namespace Velmar::QM::Compression
