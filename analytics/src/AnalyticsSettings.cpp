/*
 * Holds one process-wide settings record behind a mutex; readers get a copy, so a test that
 * replaces the record leaves sends already under way unchanged.
 */
#include "AnalyticsSettings.h"

#include <mutex>

namespace Velmar::QM::Voxtrel
{
namespace
{
struct SettingsStore
{
    // The endpoint comes from the build macro; the other fields keep their defaults.
    SettingsStore() { settings.endpoint = VELMAR_ANALYTICS_ENDPOINT; }

    std::mutex mutex;
    AnalyticsSettings settings;
};

SettingsStore& Store()
{
    static SettingsStore store;
    return store;
}
} // namespace

AnalyticsSettings GetAnalyticsSettings()
{
    SettingsStore& store = Store();
    std::lock_guard lock(store.mutex);
    return store.settings;
}

void SetAnalyticsSettingsForTesting(const AnalyticsSettings& settings)
{
    SettingsStore& store = Store();
    std::lock_guard lock(store.mutex);
    store.settings = settings;
}
} // namespace Velmar::QM::Voxtrel
