#include "AnalyticsSettings.h"

#include <mutex>

namespace Velmar::QM::Voxtrel
{
namespace
{
struct SettingsStore
{
    std::mutex mutex;
    AnalyticsSettings settings;
};

// Never destroyed: the heartbeat thread may still read it while the process exits.
SettingsStore& Store()
{
    static SettingsStore* store = [] {
        auto* created = new SettingsStore;
        created->settings.endpoint = VELMAR_ANALYTICS_ENDPOINT;
        return created;
    }();
    return *store;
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
