#include "AnalyticsHeartbeat.h"

#include "AnalyticsEvents.h"
#include "AnalyticsSettings.h"
#include "ModulePin.h"


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Velmar::QM::Voxtrel
{
namespace
{
// Compressor factories may be created on several threads at once; still one heartbeat.
constinit std::atomic<bool> heartbeatStarted{false};

// What the thread touches, owned jointly by the thread and the holder so that it outlives static
// destruction at process exit while the thread still waits.
struct HeartbeatWake
{
    std::mutex mutex;
    std::condition_variable condition;
    bool stopRequested = false;
};

struct HeartbeatHolder
{
    std::mutex mutex;
    std::shared_ptr<HeartbeatWake> wake;
    std::thread thread;
    void* libraryPin = nullptr;

    ~HeartbeatHolder()
    {
        // Only at process exit with the heartbeat still running (the pin rules out an unload):
        // the thread ends with the process.
        if (thread.joinable())
            thread.detach();
    }
};

HeartbeatHolder& Holder()
{
    static HeartbeatHolder holder;
    return holder;
}

// Uses only its arguments, so nothing it reads is destroyed under it at process exit.
void AnalyticsHeartbeat(std::shared_ptr<HeartbeatWake> wake, AnalyticsSettings settings) noexcept
{
    SendUsingEvent(true, settings);
    std::unique_lock lock(wake->mutex);
    for (;;)
    {
        // A steady-clock wait: neither signals nor clock changes shorten or stretch the period.
        if (wake->condition.wait_for(lock, settings.heartbeatPeriod, [&wake] { return wake->stopRequested; }))
            return;
        lock.unlock();
        SendUsingEvent(false, settings);
        lock.lock();
    }
}
} // namespace

void StartAnalyticsHeartbeat() noexcept
{
    if (heartbeatStarted.exchange(true))
        return;
    void* pin = nullptr;
    try
    {
        HeartbeatHolder& holder = Holder();
        auto wake = std::make_shared<HeartbeatWake>();
        AnalyticsSettings settings = GetAnalyticsSettings();
        pin = PinOwnModule();
        std::lock_guard lock(holder.mutex);
        holder.thread = std::thread(AnalyticsHeartbeat, wake, std::move(settings));
        holder.wake = std::move(wake);
        holder.libraryPin = pin;
    }
    catch (...)
    {
        // No thread (resources exhausted, or no memory): the host goes on without a heartbeat.
        UnpinOwnModule(pin);
        heartbeatStarted.store(false);
    }
}

void StopAnalyticsHeartbeat() noexcept
{
    try
    {
        HeartbeatHolder& holder = Holder();
        std::shared_ptr<HeartbeatWake> wake;
        std::thread thread;
        void* pin = nullptr;
        {
            std::lock_guard lock(holder.mutex);
            wake = std::move(holder.wake);
            thread = std::move(holder.thread);
            pin = holder.libraryPin;
            holder.libraryPin = nullptr;
        }
        if (wake)
        {
            std::lock_guard lock(wake->mutex);
            wake->stopRequested = true;
        }
        if (wake)
            wake->condition.notify_all();
        if (thread.joinable() && thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
        UnpinOwnModule(pin);
    }
    catch (...)
    {
    }
}
} // namespace Velmar::QM::Voxtrel
