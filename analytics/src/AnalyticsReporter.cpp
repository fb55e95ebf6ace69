#include "AnalyticsReporter.h"

#include "AnalyticsSettings.h"
#include "NetworkRequest.h"

namespace Velmar::QM::Voxtrel
{
namespace
{
nlohmann::json ToJSON(const AnalyticsValue& value)
{
    return std::visit(
        [](const auto& alternative) -> nlohmann::json {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, float>)
                return static_cast<double>(alternative);
            else
                return alternative;
        },
        value);
}
} // namespace

nlohmann::json AnalyticsReporter::BuildCommonData(const AnalyticsCommonData& common, const OSInfo& os)
{
    nlohmann::json object = nlohmann::json::object();
    object["Product"] = common.product;
    object["OS"] = os.name;
    object["OSVersion"] = os.version;
    object["GPU"] = common.gpu;
    object["CurrentRHI"] = common.currentRHI;
    object["VRAMMB"] = common.vramMB;
    object["PluginVersion"] = common.pluginVersion;
    object["Engine"] = common.engine;
    object["EngineVersion"] = common.engineVersion;
    return object;
}

nlohmann::json AnalyticsReporter::BuildEvent(const std::string& eventType, const AnalyticsEventData& data)
{
    nlohmann::json members = nlohmann::json::object();
    for (const AnalyticsProperty& property : data)
        members[property.key] = ToJSON(property.value);
    nlohmann::json event = nlohmann::json::object();
    event["EventType"] = eventType;
    event["Data"] = std::move(members);
    return event;
}

std::string AnalyticsReporter::BuildReport(const AnalyticsCommonData& common, const std::string& eventType,
                                           const AnalyticsEventData& data)
{
    return BuildReport(common, GetOSInfo(), eventType, data);
}

std::string AnalyticsReporter::BuildReport(const AnalyticsCommonData& common, const OSInfo& os,
                                           const std::string& eventType, const AnalyticsEventData& data)
{
    // nlohmann::json keeps object members in a std::map, so they come out sorted by key in byte order.
    nlohmann::json root = nlohmann::json::object();
    root["CommonData"] = BuildCommonData(common, os);
    root["Events"] = nlohmann::json::array({BuildEvent(eventType, data)});
    root["APIVersion"] = ANALYTICS_API_VERSION;
    // Host channel names and the os-release file may hold bytes that are not UTF-8: replace them
    // with U+FFFD rather than throw from a report that has no failure path.
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AnalyticsReporter::SendEvent(const AnalyticsCommonData& common, const std::string& eventType,
                                  const AnalyticsEventData& data) noexcept
{
    try
    {
        SendEvent(common, eventType, data, GetAnalyticsSettings());
    }
    catch (...)
    {
    }
}

void AnalyticsReporter::SendEvent(const AnalyticsCommonData& common, const std::string& eventType,
                                  const AnalyticsEventData& data, const AnalyticsSettings& settings) noexcept
{
    try
    {
        // Without an endpoint nothing is sent, so the report (and its os-release read) is not built.
        if (settings.endpoint.empty())
            return;
        const std::string report = BuildReport(common, eventType, data);

        HTTPRequest request;
        request.method = HTTPMethod::POST;
        request.url = settings.endpoint + ANALYTICS_PATH;
        request.userAgent = "VelmarAnalyticsReporter/3.0";
        request.accept = "application/json";
        request.contentType = "application/json";
        request.body.assign(report.begin(), report.end());
        (void)NetworkRequest::Send(request, settings.transport);
    }
    catch (...)
    {
        // A report is best effort: nothing may reach the compressor or the heartbeat thread.
    }
}
} // namespace Velmar::QM::Voxtrel
