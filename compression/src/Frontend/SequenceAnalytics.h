// The usage facts of one finished sequence.
#pragma once

#include "AnalyticsData.h"
#include "SequenceFormat.h"
#include "Transform/CompressionParameters.h"

#include <chrono>
#include <vector>

namespace Velmar::QM::Compression {

// From the header that the encoder filled (value-initialised when the write failed) and the
// compressor's qualities; `elapsed` runs from StartSequence to the end of the write.
Voxtrel::CompressionAnalyticsData MakeSequenceAnalytics(const Voxtrel::SequenceHeaderInfo& header,
                                                        const QualitySettings& defaults,
                                                        const std::vector<ChannelQualitySettings>& channelSettings,
                                                        std::chrono::milliseconds elapsed);

} // namespace Velmar::QM::Compression
