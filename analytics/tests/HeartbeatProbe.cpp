// The heartbeat inside a module that a test loads and unloads the way a host would load the SDK.
#include "AnalyticsHeartbeat.h"
#include "AnalyticsSettings.h"

#if defined(_WIN32)
#define VELMAR_PROBE_EXPORT __declspec(dllexport)
#else
#define VELMAR_PROBE_EXPORT __attribute__((visibility("default")))
#endif

using namespace Velmar::QM::Voxtrel;

extern "C" VELMAR_PROBE_EXPORT void VelmarProbeStartHeartbeat(const char* endpoint, const char* caFile, long periodMilliseconds)
{
    AnalyticsSettings settings;
    settings.endpoint = endpoint;
    settings.transport.caFile = caFile;
    settings.heartbeatPeriod = std::chrono::milliseconds(periodMilliseconds);
    SetAnalyticsSettingsForTesting(settings);
    StartAnalyticsHeartbeat();
}

extern "C" VELMAR_PROBE_EXPORT void VelmarProbeStopHeartbeat()
{
    StopAnalyticsHeartbeat();
}
