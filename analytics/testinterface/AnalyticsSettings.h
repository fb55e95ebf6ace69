// Where and how usage reports travel. Not part of the SDK's API: the endpoint is a build setting,
// and tests point the sender at their own server.
#pragma once

#include "AnalyticsData.h"
#include "NetworkRequest.h"

#include <chrono>
#include <string>

namespace Velmar::QM::Voxtrel
{
inline constexpr const char* ANALYTICS_PATH = "/api/usageAnalytics";

struct AnalyticsSettings
{
    std::string endpoint; // base HTTPS URL; empty: reports are built and not sent
    HTTPTransportSettings transport;
    std::chrono::milliseconds heartbeatPeriod = std::chrono::minutes(HEARTBEAT_PERIOD_MINUTES);
};

// The build's settings until a test replaces them.
AnalyticsSettings GetAnalyticsSettings();
void SetAnalyticsSettingsForTesting(const AnalyticsSettings& settings);
} // namespace Velmar::QM::Voxtrel
