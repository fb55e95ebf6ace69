// The few Windows event functions that the backend uses, over libvkd3d-utils' events: those are what a
// fence made by its D3D12CreateDevice sets in SetEventOnCompletion. A successful wait resets the event.
//
// Windows keeps an event alive while a fence still holds it, so the backend may close an event before
// its fence value is reached; a libvkd3d-utils event is freed at once. So closing an event that has not
// been seen set only retires it: a retired event is destroyed once it has been set (looked at on every
// later call here), or at process exit. The backend registers each event with one fence value only,
// so an event seen set is no longer held by any fence.
#include "D3D12/D3D12Include.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

extern "C" {
HANDLE vkd3d_create_event(void);
HRESULT vkd3d_signal_event(HANDLE event);
unsigned int vkd3d_wait_event(HANDLE event, unsigned int milliseconds);
void vkd3d_destroy_event(HANDLE event);
}

namespace {

constexpr unsigned int VKD3D_WAIT_OBJECT_0 = 0;
constexpr unsigned int VKD3D_WAIT_TIMEOUT = 1;

class EventRegistry {
public:
    ~EventRegistry()
    {
        // Every device, and so every fence, is gone by now.
        for (HANDLE event : m_Retired) {
            vkd3d_destroy_event(event);
        }
    }

    void MarkSet(HANDLE event)
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_SeenSet.insert(event);
    }

    void Close(HANDLE event)
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_SeenSet.erase(event) != 0) {
            vkd3d_destroy_event(event);
        } else {
            m_Retired.push_back(event);
        }
        ReapLocked();
    }

    void Reap()
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        ReapLocked();
    }

private:
    void ReapLocked()
    {
        for (size_t i = 0; i < m_Retired.size();) {
            if (vkd3d_wait_event(m_Retired[i], 0) == VKD3D_WAIT_OBJECT_0) {
                vkd3d_destroy_event(m_Retired[i]);
                m_Retired[i] = m_Retired.back();
                m_Retired.pop_back();
            } else {
                ++i;
            }
        }
    }

    std::mutex m_Mutex;
    std::unordered_set<HANDLE> m_SeenSet;
    std::vector<HANDLE> m_Retired;
};

EventRegistry& Registry()
{
    static EventRegistry registry;
    return registry;
}

struct StallHandler {
    std::mutex mutex;
    Velmar::RHI::APID3D12::NativeWaitStallHandler handler = nullptr;
    void* context = nullptr;
};

StallHandler& Stall()
{
    static StallHandler stall;
    return stall;
}

// libvkd3d-utils has no timed wait, so a wait without end polls, and calls the stall handler every
// half second it lasts.
unsigned int WaitWithoutEnd(HANDLE handle)
{
    constexpr int POLLS_PER_STALL = 500;
    for (int polls = 1;; ++polls) {
        const unsigned int waited = vkd3d_wait_event(handle, 0);
        if (waited != VKD3D_WAIT_TIMEOUT) {
            return waited;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (polls % POLLS_PER_STALL == 0) {
            const std::lock_guard<std::mutex> lock(Stall().mutex);
            if (Stall().handler) {
                Stall().handler(Stall().context);
            }
        }
    }
}

} // namespace

namespace Velmar::RHI::APID3D12 {
void SetNativeWaitStallHandler(NativeWaitStallHandler handler, void* context)
{
    const std::lock_guard<std::mutex> lock(Stall().mutex);
    if (handler == nullptr && context != Stall().context) {
        return; // someone else's handler stays
    }
    Stall().handler = handler;
    Stall().context = handler ? context : nullptr;
}
} // namespace Velmar::RHI::APID3D12

HANDLE CreateEventExA(_SECURITY_ATTRIBUTES* attributes, const char* name, DWORD flags, DWORD)
{
    if (attributes != nullptr || name != nullptr || flags != 0) {
        return nullptr;
    }
    Registry().Reap();
    return vkd3d_create_event();
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (handle == nullptr) {
        return WAIT_FAILED;
    }
    switch (milliseconds == INFINITE ? WaitWithoutEnd(handle) : vkd3d_wait_event(handle, milliseconds)) {
    case VKD3D_WAIT_OBJECT_0:
        Registry().MarkSet(handle);
        return WAIT_OBJECT_0;
    case VKD3D_WAIT_TIMEOUT:
        return WAIT_TIMEOUT;
    default:
        return WAIT_FAILED;
    }
}

BOOL SetEvent(HANDLE handle)
{
    return handle != nullptr && SUCCEEDED(vkd3d_signal_event(handle));
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == nullptr) {
        return FALSE;
    }
    Registry().Close(handle);
    return TRUE;
}
