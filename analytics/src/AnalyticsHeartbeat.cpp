#include "AnalyticsHeartbeat.h"

#include "AnalyticsEvents.h"
#include "AnalyticsSettings.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Velmar::QM::Voxtrel
{
namespace
{
// Compressor factories may be created on several threads at once; still one heartbeat.
constinit std::atomic<bool> heartbeatStarted{false};

struct HeartbeatState
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread thread;
    void* libraryPin = nullptr;
};

// Never destroyed: the thread may outlive static destruction at process exit, and a joinable
// std::thread must never be destroyed.
HeartbeatState& State()
{
    static HeartbeatState* state = new HeartbeatState;
    return *state;
}

// One more reference on the shared library that holds this code, so that a host's dlclose cannot
// unmap it under the running thread. Null when this code is not in a shared library.
void* PinOwnLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinOwnLibrary), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

void UnpinOwnLibrary(void* pin)
{
    if (pin != nullptr)
        dlclose(pin);
}

void AnalyticsHeartbeat(std::chrono::milliseconds period) noexcept
{
    SendUsingEvent(true);
    HeartbeatState& state = State();
    std::unique_lock lock(state.mutex);
    for (;;)
    {
        // A steady-clock wait: neither signals nor clock changes shorten or stretch the period.
        if (state.wake.wait_for(lock, period, [&state] { return state.stopRequested; }))
            return;
        lock.unlock();
        SendUsingEvent(false);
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
        HeartbeatState& state = State();
        const std::chrono::milliseconds period = GetAnalyticsSettings().heartbeatPeriod;
        pin = PinOwnLibrary();
        std::lock_guard lock(state.mutex);
        state.thread = std::thread(AnalyticsHeartbeat, period);
        state.libraryPin = pin;
    }
    catch (...)
    {
        // No thread (resources exhausted, or no memory): the host goes on without a heartbeat.
        UnpinOwnLibrary(pin);
        heartbeatStarted.store(false);
    }
}

void StopAnalyticsHeartbeat() noexcept
{
    try
    {
        HeartbeatState& state = State();
        std::thread thread;
        void* pin = nullptr;
        {
            std::lock_guard lock(state.mutex);
            state.stopRequested = true;
            thread = std::move(state.thread);
            pin = state.libraryPin;
            state.libraryPin = nullptr;
        }
        state.wake.notify_all();
        if (thread.joinable() && thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
        UnpinOwnLibrary(pin);
    }
    catch (...)
    {
    }
}
} // namespace Velmar::QM::Voxtrel
