/*
 * Builds one analytics record from a finished sequence's header and the compressor's quality
 * settings, converting units on the way.
 */
#include "Frontend/SequenceAnalytics.h"

namespace Velmar::QM::Compression {

Voxtrel::CompressionAnalyticsData MakeSequenceAnalytics(const Voxtrel::SequenceHeaderInfo& header,
                                                        const QualitySettings& defaults,
                                                        const std::vector<ChannelQualitySettings>& channelSettings,
                                                        std::chrono::milliseconds elapsed)
{
    Voxtrel::CompressionAnalyticsData data;
    data.frameNumber = header.frameCount;
    data.channels = header.channelNames;
    for (int axis = 0; axis < 3; ++axis) {
        data.vdbResolution[axis] = header.maxBlockGridSize[axis];
    }
    data.originalVDBSize = header.originalSize;
    data.compressionRate = Voxtrel::ComputeCompressionRate(header.originalSize, header.fileSize);
    data.quality = defaults.quality;
    // Set exactly when per-channel settings exist; each one then contributes its name and quality,
    // in the compressor's stored order.
    data.usePerChannelCompressionSettings = !channelSettings.empty();
    for (const ChannelQualitySettings& channel : channelSettings) {
        data.perChannelCompressionSettings.emplace_back(channel.channelName, channel.settings.quality);
    }
    // Milliseconds to seconds: 2500 ms becomes 2.5.
    data.compressionTime = float(elapsed.count()) / 1000.0f;
    data.assetUUID = Voxtrel::FormatAssetUUID(header.sequenceUUID[0], header.sequenceUUID[1]);
    return data;
}

} // namespace Velmar::QM::Compression
