// Debug regions and frame captures: PIX events and captures, beside RenderDoc's capture.
#include "D3D12/D3D12PIX.h"

#include "Core/RenderDocCapture.h"
#include "D3D12/D3D12RHI.h"

#include <new>
#include <string>

namespace Velmar::RHI::APID3D12 {

void PIXRuntime::Load()
{
    if (m_LoadAttempted) {
        return;
    }
    // Once per binding: a missing library is not searched for again at every marker.
    m_LoadAttempted = true;
    m_Module = m_Platform.loadLibrary();
    if (!m_Module) {
        return;
    }
    m_BeginCapture2 = reinterpret_cast<PIXAPI::BeginCapture2>(m_Platform.findEntryPoint(m_Module, "PIXBeginCapture2"));
    m_EndCapture = reinterpret_cast<PIXAPI::EndCapture>(m_Platform.findEntryPoint(m_Module, "PIXEndCapture"));
    m_BeginEvent = reinterpret_cast<PIXAPI::BeginEventOnCommandList>(
        m_Platform.findEntryPoint(m_Module, "PIXBeginEventOnCommandList"));
    m_EndEvent = reinterpret_cast<PIXAPI::EndEventOnCommandList>(
        m_Platform.findEntryPoint(m_Module, "PIXEndEventOnCommandList"));
}

bool PIXRuntime::IsLoaded()
{
    Load();
    return m_BeginCapture2 && m_EndCapture && m_BeginEvent && m_EndEvent;
}

void PIXRuntime::BeginCapture()
{
    if (!IsLoaded()) {
        return;
    }
    // Counts every start, also those that PIX refuses.
    const uint32_t number = m_CaptureCounter++;
    try {
        const std::wstring fileName =
            m_Platform.temporaryDirectory() + L"VelmarRHIFrameCapture" + std::to_wstring(number) + L".wpix";
        PIXAPI::CaptureParameters parameters{};
        static_assert(sizeof(WCHAR) == sizeof(wchar_t));
        parameters.gpuCaptureFileName = reinterpret_cast<const WCHAR*>(fileName.c_str());
        m_BeginCapture2(PIXAPI::CAPTURE_GPU, &parameters);
    } catch (const std::bad_alloc&) {
        // No file name, no capture.
    }
}

void PIXRuntime::EndCapture()
{
    if (!IsLoaded()) {
        return;
    }
    m_EndCapture(FALSE);
}

void PIXRuntime::BeginRegion(ID3D12GraphicsCommandList* commandList, const char* name)
{
    if (!IsLoaded()) {
        return;
    }
    m_BeginEvent(commandList, 0, name ? name : "");
}

void PIXRuntime::EndRegion(ID3D12GraphicsCommandList* commandList)
{
    if (!IsLoaded()) {
        return;
    }
    m_EndEvent(commandList);
}

PIXRuntime& GetProcessPIXRuntime()
{
    static PIXRuntime runtime(GetSystemPIXPlatform());
    return runtime;
}

// Regions mark the open recording's list: without one there is nothing to mark.
ReturnCode D3D12RHI::StartDebugRegion(const char* regionName)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    GetProcessPIXRuntime().BeginRegion(list, regionName);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::EndDebugRegion()
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    GetProcessPIXRuntime().EndRegion(list);
    return VRHI_SUCCESS;
}

// Both tools capture when both are there; the capture name titles RenderDoc's capture only.
void D3D12RHI::StartFrameCapture(const char* captureName)
{
    if (m_Device) {
        RenderDoc::BeginRenderDocCapture(m_Device, captureName);
    }
    GetProcessPIXRuntime().BeginCapture();
}

void D3D12RHI::StopFrameCapture()
{
    if (m_Device) {
        RenderDoc::EndRenderDocCapture(m_Device);
    }
    GetProcessPIXRuntime().EndCapture();
}

} // namespace Velmar::RHI::APID3D12
