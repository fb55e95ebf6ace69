// The two events the SDK reports: "Using" (start-up and heartbeat) and "Compression" (one per sequence).
#pragma once

#include "AnalyticsData.h"

namespace Velmar::QM::Voxtrel
{
struct AnalyticsSettings;

AnalyticsEventData BuildUsingEventData(bool startup);
AnalyticsEventData BuildCompressionEventData(const CompressionAnalyticsData& data);

// Both return once the exchange is over or has failed; neither reports anything nor throws.
void SendUsingEvent(bool startup) noexcept;
void SendUsingEvent(bool startup, const AnalyticsSettings& settings) noexcept;
void SendCompressionEvent(const CompressionAnalyticsData& data) noexcept;
} // namespace Velmar::QM::Voxtrel
