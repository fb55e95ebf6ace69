// Binding to the PIX event runtime ("WinPixEventRuntime.dll"): debug regions as PIX events on command
// lists, and GPU captures into numbered files in the temporary directory. The library is optional: every
// operation does nothing when it or one of its four entry points is missing.
#pragma once

#include "D3D12/D3D12Include.h"

#include <cstdint>
#include <string>

namespace Velmar::RHI::APID3D12 {

// The runtime's own entry points and the capture parameters that PIXBeginCapture2 reads.
namespace PIXAPI {
inline constexpr DWORD CAPTURE_GPU = 2;

struct CaptureParameters {
    const WCHAR* gpuCaptureFileName;
    // The members of the other capture kinds, which share the record; left zero.
    uint8_t unused[56];
};

using BeginCapture2 = HRESULT(WINAPI*)(DWORD captureFlags, const CaptureParameters* parameters);
using EndCapture = HRESULT(WINAPI*)(BOOL discard);
using BeginEventOnCommandList = void(WINAPI*)(ID3D12GraphicsCommandList* commandList, UINT64 color,
                                              const char* text);
using EndEventOnCommandList = void(WINAPI*)(ID3D12GraphicsCommandList* commandList);
} // namespace PIXAPI

class PIXRuntime {
public:
    // How the platform finds the library, its entry points and the temporary directory.
    struct Platform {
        // The loaded module, or null when the library is missing.
        void* (*loadLibrary)();
        void* (*findEntryPoint)(void* module, const char* name);
        // Ends with a separator.
        std::wstring (*temporaryDirectory)();
    };

    explicit PIXRuntime(const Platform& platform) : m_Platform(platform) {}

    // Loads the library on first use only: a missing library or entry point is not looked for again.
    bool IsLoaded();
    // A GPU capture into the temporary directory's "VelmarRHIFrameCapture<n>.wpix", n counting the
    // capture starts of this binding from 0.
    void BeginCapture();
    // Ends the capture and keeps it.
    void EndCapture();
    void BeginRegion(ID3D12GraphicsCommandList* commandList, const char* name);
    void EndRegion(ID3D12GraphicsCommandList* commandList);

private:
    void Load();

    Platform m_Platform;
    bool m_LoadAttempted = false;
    void* m_Module = nullptr;
    PIXAPI::BeginCapture2 m_BeginCapture2 = nullptr;
    PIXAPI::EndCapture m_EndCapture = nullptr;
    PIXAPI::BeginEventOnCommandList m_BeginEvent = nullptr;
    PIXAPI::EndEventOnCommandList m_EndEvent = nullptr;
    uint32_t m_CaptureCounter = 0;
};

// D3D12PIXWindows.cpp loads the library only from the application's directory or the system directory;
// the native build has no PIX runtime.
const PIXRuntime::Platform& GetSystemPIXPlatform();

// The process-wide binding that the runtimes use, made on first use and never released.
PIXRuntime& GetProcessPIXRuntime();

} // namespace Velmar::RHI::APID3D12
