// The heartbeat inside a module that a test loads and unloads the way a host would load the SDK.
#include "AnalyticsHeartbeat.h"
#include "AnalyticsSettings.h"

using namespace Velmar::QM::Voxtrel;

extern "C" __attribute__((visibility("default"))) void VelmarProbeStartHeartbeat(const char* endpoint, const char* caFile,
                                                                                 long periodMilliseconds)
{
    AnalyticsSettings settings;
    settings.endpoint = endpoint;
    settings.transport.caFile = caFile;
    settings.heartbeatPeriod = std::chrono::milliseconds(periodMilliseconds);
    SetAnalyticsSettingsForTesting(settings);
    StartAnalyticsHeartbeat();
}

extern "C" __attribute__((visibility("default"))) void VelmarProbeStopHeartbeat()
{
    StopAnalyticsHeartbeat();
}
