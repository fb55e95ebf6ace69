// Direct3D 12 for both builds of the backend: MinGW's own headers for the DLL, and natively the
// directx-headers' Linux stubs over libvkd3d for the tests. Include this instead of d3d12.h.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <d3d12.h>
#include <dxgi1_4.h>

#else

// libvkd3d implements every COM method and entry point with the Microsoft x64 calling convention; the
// stubs declare them with the platform's own, so the convention is set before any interface is declared.
#include <wsl/stubs/basetsd.h>
#undef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE __attribute__((ms_abi))
#undef STDAPICALLTYPE
#define STDAPICALLTYPE __attribute__((ms_abi))
#undef WINAPI
#define WINAPI __attribute__((ms_abi))
#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>

// Events of the native build (D3D12EventsLinux.cpp): what the fence's SetEventOnCompletion signals.
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0x00000000u
#endif
#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 0x00000102u
#endif
#ifndef WAIT_FAILED
#define WAIT_FAILED 0xFFFFFFFFu
#endif
#ifndef EVENT_ALL_ACCESS
#define EVENT_ALL_ACCESS 0x001F0003u
#endif
#ifndef CREATE_EVENT_MANUAL_RESET
#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#endif
#ifndef CREATE_EVENT_INITIAL_SET
#define CREATE_EVENT_INITIAL_SET 0x00000002u
#endif
struct _SECURITY_ATTRIBUTES;
// Auto-reset events only: a successful wait resets the event. Manual-reset or initially set events,
// attributes and names are refused with null.
HANDLE CreateEventExA(_SECURITY_ATTRIBUTES* attributes, const char* name, DWORD flags, DWORD access);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL SetEvent(HANDLE handle);
BOOL CloseHandle(HANDLE handle);

namespace Velmar::RHI::APID3D12 {
// libvkd3d now and then misses the completion of a queue signal until that queue is given more work.
// A wait without end that has lasted half a second calls this handler (again every half second), so
// that whoever owns the queue can give it some. One handler per process; a null handler removes the
// handler of that context only.
using NativeWaitStallHandler = void (*)(void* context);
void SetNativeWaitStallHandler(NativeWaitStallHandler handler, void* context);
} // namespace Velmar::RHI::APID3D12

#endif

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Velmar::RHI::APID3D12 {

// Calls a COM method that returns a record (GetDesc, GetCPUDescriptorHandleForHeapStart, ...). The
// implementations return it through a hidden pointer passed after `this`, which neither compiler does
// for a member function declared to return the record by value; so the method's vtable slot is called
// in that form. The slot comes from the member pointer (its address field is 1 + the slot's byte offset).
template <class TObject, class TRecord, class... TArgs, class... TPassed>
TRecord CallReturningRecord(TObject* object, TRecord (STDMETHODCALLTYPE TObject::*method)(TArgs...),
                            TPassed&&... args)
{
    static_assert(std::is_trivially_copyable_v<TRecord>);
    struct MemberPointer {
        uintptr_t address;
        ptrdiff_t adjustment;
    } pointer;
    static_assert(sizeof(pointer) == sizeof(method));
    std::memcpy(&pointer, &method, sizeof(pointer));
    using Slot = TRecord* (STDMETHODCALLTYPE*)(TObject*, TRecord*, TArgs...);
    void* const* table = *reinterpret_cast<void* const* const*>(object);
    const Slot slot = reinterpret_cast<Slot>(table[(pointer.address - 1) / sizeof(void*)]);
    TRecord record{};
    slot(object, &record, static_cast<TArgs>(args)...);
    return record;
}

} // namespace Velmar::RHI::APID3D12
