// The Windows PIX binding against a stand-in WinPixEventRuntime.dll beside the program.
#include "D3D12/D3D12PIX.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace Velmar::RHI::APID3D12 {
namespace {

template <class T> T Export(HMODULE module, const char* name)
{
    // GetProcAddress yields a FARPROC; passing it through void* converts it to the requested
    // function-pointer type.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring TemporaryDirectory()
{
    std::array<wchar_t, MAX_PATH> path{};
    // The path comes back ending in a separator, and the length excludes the terminator.
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    return std::wstring(path.data(), length);
}

TEST(PixWindows, LoadsTheRuntimeBesideTheApplicationAndCapturesIntoTheTemporaryDirectory)
{
    PIXRuntime& pix = GetProcessPIXRuntime();
    // The process-wide binding must already have loaded the library found beside the program.
    ASSERT_TRUE(pix.IsLoaded());
    HMODULE module = GetModuleHandleW(L"WinPixEventRuntime.dll");
    ASSERT_NE(module, nullptr);
    // These exports exist only in the fake library, so finding them shows that it is the one
    // loaded.
    auto calls = Export<const char* (*)()>(module, "FakePixCalls");
    auto lastFile = Export<const wchar_t* (*)()>(module, "FakePixLastCaptureFile");
    auto lastRegion = Export<const char* (*)()>(module, "FakePixLastRegion");
    auto lastList = Export<void* (*)()>(module, "FakePixLastList");
    ASSERT_TRUE(calls && lastFile && lastRegion && lastList);

    // The stop takes no capture number, so the first capture below is still 0.
    pix.EndCapture(); // a stop without a start still reaches PIX
    pix.BeginCapture();
    EXPECT_EQ(std::wstring(lastFile()), TemporaryDirectory() + L"VelmarRHIFrameCapture0.wpix");
    pix.EndCapture();
    pix.BeginCapture();
    EXPECT_EQ(std::wstring(lastFile()), TemporaryDirectory() + L"VelmarRHIFrameCapture1.wpix");
    pix.EndCapture();

    auto* list = reinterpret_cast<ID3D12GraphicsCommandList*>(0x2000);
    pix.BeginRegion(list, "Decode frame");
    EXPECT_STREQ(lastRegion(), "Decode frame");
    pix.EndRegion(list);
    EXPECT_EQ(lastList(), list);
    EXPECT_STREQ(calls(), "EBEBERX");
}

} // namespace
} // namespace Velmar::RHI::APID3D12
