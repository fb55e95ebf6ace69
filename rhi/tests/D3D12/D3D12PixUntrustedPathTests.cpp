// The PIX binding never takes the runtime from the working directory or PATH, and does not look again
// once it found none. This program runs from a directory of its own; the stand-in library lies in the
// working directory, which PATH names too.
#include "D3D12/D3D12PIX.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace Velmar::RHI::APID3D12 {
namespace {

std::wstring ProgramDirectory()
{
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring program(path.data(), length);
    return program.substr(0, program.find_last_of(L"\\/") + 1);
}

std::wstring WorkingDirectory()
{
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    return std::wstring(path.data(), length) + L"\\";
}

TEST(PixUntrustedPath, IgnoresTheWorkingDirectoryAndPathAndRemembersTheMiss)
{
    const std::wstring beside = ProgramDirectory() + L"WinPixEventRuntime.dll";
    DeleteFileW(beside.c_str()); // left by an interrupted run
    const std::wstring planted = WorkingDirectory() + L"WinPixEventRuntime.dll";
    ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES) << "stand-in missing from the working directory";
    const std::wstring path = WorkingDirectory() + L";" + _wgetenv(L"PATH");
    SetEnvironmentVariableW(L"PATH", path.c_str());

    PIXRuntime& pix = GetProcessPIXRuntime();
    EXPECT_FALSE(pix.IsLoaded());
    EXPECT_EQ(GetModuleHandleW(L"WinPixEventRuntime.dll"), nullptr);

    // Even a library that appears beside the program later is not looked for again.
    ASSERT_TRUE(CopyFileW(planted.c_str(), beside.c_str(), FALSE));
    pix.BeginCapture();
    pix.EndCapture();
    EXPECT_FALSE(pix.IsLoaded());
    EXPECT_EQ(GetModuleHandleW(L"WinPixEventRuntime.dll"), nullptr);
    // It would have been found there: the binding remembered the miss.
    HMODULE found = LoadLibraryExW(L"WinPixEventRuntime.dll", nullptr,
                                   LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    EXPECT_NE(found, nullptr);
    if (found) {
        FreeLibrary(found);
    }
    DeleteFileW(beside.c_str());
}

} // namespace
} // namespace Velmar::RHI::APID3D12
