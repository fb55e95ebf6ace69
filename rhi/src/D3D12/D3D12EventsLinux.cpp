// The few Windows event functions that the backend uses, over libvkd3d-utils' events: those are what a
// fence made by its D3D12CreateDevice signals in SetEventOnCompletion. A successful wait resets the event.
#include "D3D12/D3D12Include.h"

extern "C" {
HANDLE vkd3d_create_event(void);
HRESULT vkd3d_signal_event(HANDLE event);
unsigned int vkd3d_wait_event(HANDLE event, unsigned int milliseconds);
void vkd3d_destroy_event(HANDLE event);
}

namespace {
constexpr unsigned int VKD3D_WAIT_OBJECT_0 = 0;
constexpr unsigned int VKD3D_WAIT_TIMEOUT = 1;
} // namespace

HANDLE CreateEventExA(_SECURITY_ATTRIBUTES* attributes, const char* name, DWORD flags, DWORD)
{
    if (attributes != nullptr || name != nullptr || flags != 0) {
        return nullptr;
    }
    return vkd3d_create_event();
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (handle == nullptr) {
        return WAIT_FAILED;
    }
    switch (vkd3d_wait_event(handle, milliseconds)) {
    case VKD3D_WAIT_OBJECT_0:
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
    vkd3d_destroy_event(handle);
    return TRUE;
}
