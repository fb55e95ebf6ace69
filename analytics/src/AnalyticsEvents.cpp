/*
 * Turns the start-up flag or a finished sequence's facts into event properties and hands them,
 * with fresh common data, to the reporter. Every send swallows exceptions so a report never
 * reaches its caller; the heartbeat passes the settings copy it took at start.
 */
#include "AnalyticsEvents.h"

#include "AnalyticsReporter.h"

namespace Velmar::QM::Voxtrel
{
AnalyticsEventData BuildUsingEventData(bool startup)
{
    // A single property; a bool literal selects the bool alternative, so the report shows true or
    // false.
    return {{"Startup", startup}};
}

AnalyticsEventData BuildCompressionEventData(const CompressionAnalyticsData& data)
{
    // The array is built up front so that an empty channel list is written as [] rather than null.
    nlohmann::json channels = nlohmann::json::array();
    for (const std::string& channel : data.channels)
        channels.push_back(channel);

    nlohmann::json resolution = nlohmann::json::array();
    for (int32_t extent : data.vdbResolution)
        resolution.push_back(extent);

    // Keyed by channel name: a later entry for the same channel replaces an earlier one.
    nlohmann::json perChannel = nlohmann::json::object();
    for (const auto& [channel, quality] : data.perChannelCompressionSettings)
        perChannel[channel] = nlohmann::json{{"Quality", static_cast<double>(quality)}};

    // The push order does not matter: the reporter places the properties in a sorted JSON object.
    AnalyticsEventData event;
    event.push_back({"FrameNumber", uint64_t{data.frameNumber}});
    // Counts the list as given, duplicates included, so this number can differ from the number of
    // keys in the per-channel object.
    event.push_back({"ChannelNumber", uint64_t{data.channels.size()}});
    event.push_back({"AvailableChannels", std::move(channels)});
    event.push_back({"VDBResolution", std::move(resolution)});
    event.push_back({"OriginalVDBSize", uint64_t{data.originalVDBSize}});
    event.push_back({"CompressionRate", data.compressionRate});
    event.push_back({"Quality", data.quality});
    event.push_back({"UsePerChannelCompressionSettings", data.usePerChannelCompressionSettings});
    event.push_back({"PerChannelCompressionSettings", std::move(perChannel)});
    event.push_back({"CompressionTime", data.compressionTime});
    // Always sent as an empty string, and Reimport below is always false.
    event.push_back({"UEAssetID", std::string()});
    event.push_back({"AssetUUID", data.assetUUID});
    event.push_back({"Reimport", false});
    return event;
}

void SendUsingEvent(bool startup) noexcept
{
    try
    {
        // The settings are copied from the store, under its lock, once per report.
        SendUsingEvent(startup, GetAnalyticsSettings());
    }
    catch (...)
    {
    }
}

void SendUsingEvent(bool startup, const AnalyticsSettings& settings) noexcept
{
    try
    {
        AnalyticsReporter::SendEvent(GetAnalyticsCommonData(), "Using", BuildUsingEventData(startup), settings);
    }
    catch (...)
    {
    }
}

void SendCompressionEvent(const CompressionAnalyticsData& data) noexcept
{
    try
    {
        AnalyticsReporter::SendEvent(GetAnalyticsCommonData(), "Compression", BuildCompressionEventData(data));
    }
    catch (...)
    {
    }
}
} // namespace Velmar::QM::Voxtrel
