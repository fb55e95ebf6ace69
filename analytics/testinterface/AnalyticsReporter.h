// Turns one event into the report's JSON text and posts it to the usage-analytics service.
#pragma once

#include "AnalyticsData.h"
#include "AnalyticsSettings.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Velmar::QM::Voxtrel
{
class AnalyticsReporter
{
public:
    // Compact JSON, members sorted by key; text that is not valid UTF-8 is replaced, never refused.
    static std::string BuildReport(const AnalyticsCommonData& common, const std::string& eventType,
                                   const AnalyticsEventData& data);
    static std::string BuildReport(const AnalyticsCommonData& common, const OSInfo& os, const std::string& eventType,
                                   const AnalyticsEventData& data);
    static nlohmann::json BuildCommonData(const AnalyticsCommonData& common, const OSInfo& os);
    static nlohmann::json BuildEvent(const std::string& eventType, const AnalyticsEventData& data);

    // When an endpoint is set, builds the report and posts it; the reply is dropped. Never throws,
    // and returns within the transport's time-outs.
    static void SendEvent(const AnalyticsCommonData& common, const std::string& eventType,
                          const AnalyticsEventData& data) noexcept;
    // The same with settings taken earlier (the heartbeat keeps its own copy).
    static void SendEvent(const AnalyticsCommonData& common, const std::string& eventType, const AnalyticsEventData& data,
                          const AnalyticsSettings& settings) noexcept;

    // The operating system's name and version, read afresh for every report.
    static OSInfo GetOSInfo();
#if defined(_WIN32)
    // "major.minor.build" of the running Windows, from RtlGetVersion; empty when it cannot be asked.
    static std::string GetOSVersion();
#endif
};
} // namespace Velmar::QM::Voxtrel
