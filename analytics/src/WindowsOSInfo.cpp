#include "AnalyticsReporter.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace Velmar::QM::Voxtrel
{
namespace
{
// ntdll's own entry point: unlike GetVersionEx it is not capped at the version in the caller's manifest.
using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
} // namespace

std::string AnalyticsReporter::GetOSVersion()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr)
        return {};
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion == nullptr)
        return {};
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(&info) != 0)
        return {};
    char text[48];
    std::snprintf(text, sizeof(text), "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    return text;
}

OSInfo AnalyticsReporter::GetOSInfo()
{
    return OSInfo{"Windows", GetOSVersion()};
}
} // namespace Velmar::QM::Voxtrel
