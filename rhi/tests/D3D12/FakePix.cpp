// A stand-in "WinPixEventRuntime.dll" for the Windows PIX binding's tests: its entry points only keep
// what they were told, and extra exports hand that back.
#include "D3D12/D3D12PIX.h"

#include <string>

using namespace Velmar::RHI::APID3D12;

namespace {

std::wstring g_lastCaptureFile;
std::string g_calls; // one letter per call: B begin capture, E end capture, R region, X region end
std::string g_lastRegion;
void* g_lastList = nullptr;

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI PIXBeginCapture2(DWORD flags, const PIXAPI::CaptureParameters* parameters)
{
    g_calls += flags == PIXAPI::CAPTURE_GPU ? "B" : "?";
    g_lastCaptureFile = parameters->gpuCaptureFileName;
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI PIXEndCapture(BOOL discard)
{
    g_calls += discard ? "D" : "E";
    return S_OK;
}

extern "C" __declspec(dllexport) void WINAPI PIXBeginEventOnCommandList(ID3D12GraphicsCommandList* list, UINT64,
                                                                        const char* text)
{
    g_calls += "R";
    g_lastList = list;
    g_lastRegion = text;
}

extern "C" __declspec(dllexport) void WINAPI PIXEndEventOnCommandList(ID3D12GraphicsCommandList* list)
{
    g_calls += "X";
    g_lastList = list;
}

extern "C" __declspec(dllexport) const wchar_t* FakePixLastCaptureFile()
{
    return g_lastCaptureFile.c_str();
}

extern "C" __declspec(dllexport) const char* FakePixCalls()
{
    return g_calls.c_str();
}

extern "C" __declspec(dllexport) const char* FakePixLastRegion()
{
    return g_lastRegion.c_str();
}

extern "C" __declspec(dllexport) void* FakePixLastList()
{
    return g_lastList;
}
