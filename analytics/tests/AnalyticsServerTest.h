// A test fixture whose usage reports go to the local HTTPS test server.
#pragma once

#include "AnalyticsReporter.h"
#include "AnalyticsSettings.h"
#include "LocalHTTPSServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace Velmar::QM::Voxtrel::Testing
{
inline nlohmann::json BodyJSON(const ReceivedRequest& request)
{
    return nlohmann::json::parse(request.BodyText());
}

class AnalyticsServerTest : public HTTPSServerTest
{
protected:
    AnalyticsSettings ToServer(std::chrono::milliseconds heartbeatPeriod = std::chrono::minutes(10)) const
    {
        AnalyticsSettings settings;
        settings.endpoint = "https://127.0.0.1:" + std::to_string(m_Server->Port());
        settings.transport.caFile = m_Server->CAFile();
        settings.transport.connectTimeout = std::chrono::milliseconds(5000);
        settings.transport.totalTimeout = std::chrono::milliseconds(5000);
        settings.heartbeatPeriod = heartbeatPeriod;
        return settings;
    }

    // The server's record of the marker event, which shows that nothing was posted before it.
    void SendMarker()
    {
        SetAnalyticsSettingsForTesting(ToServer());
        AnalyticsReporter::SendEvent(GetAnalyticsCommonData(), "Marker", {});
    }
};
} // namespace Velmar::QM::Voxtrel::Testing
