// The PIX binding's rules, against a stand-in platform whose library and entry points only keep what
// they were told.
#include "D3D12/D3D12PIX.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar::RHI::APID3D12 {
namespace {

// Records what the binding asked of the fake entry points. The fakes are plain function pointers
// with no context, so they all write into one global instance.
struct FakeLibrary {
    bool present = true;
    std::vector<std::string> missing; // entry points the library lacks
    // How many times the binding asked the platform to load the library.
    int loads = 0;
    // Every call into the fakes, in order, by entry point name.
    std::vector<std::string> calls;
    std::vector<std::wstring> captureFiles;
    std::vector<DWORD> captureFlags;
    // The command list of each region's begin and end, in order.
    std::vector<ID3D12GraphicsCommandList*> lists;
    std::vector<std::string> regionNames;
};

// Reset by the fixture's SetUp, and again per case where a test loops over cases.
FakeLibrary g_library;

HRESULT WINAPI FakeBeginCapture2(DWORD flags, const PIXAPI::CaptureParameters* parameters)
{
    g_library.calls.push_back("PIXBeginCapture2");
    g_library.captureFlags.push_back(flags);
    // The name is copied out, so it can still be checked after the binding's parameters are gone.
    g_library.captureFiles.push_back(reinterpret_cast<const wchar_t*>(parameters->gpuCaptureFileName));
    // The binding must zero the unused bytes of the parameters; any other byte fails the test.
    for (uint8_t byte : parameters->unused) {
        EXPECT_EQ(byte, 0);
    }
    return S_OK;
}

HRESULT WINAPI FakeEndCapture(BOOL discard)
{
    // Discarding ends are logged under their own name, so a test can tell them from plain ends.
    g_library.calls.push_back(discard ? "PIXEndCapture(discard)" : "PIXEndCapture");
    return S_OK;
}

void WINAPI FakeBeginEvent(ID3D12GraphicsCommandList* list, UINT64 color, const char* text)
{
    g_library.calls.push_back("PIXBeginEventOnCommandList");
    // Regions are expected to carry colour 0.
    EXPECT_EQ(color, 0u);
    g_library.lists.push_back(list);
    g_library.regionNames.push_back(text);
}

void WINAPI FakeEndEvent(ID3D12GraphicsCommandList* list)
{
    g_library.calls.push_back("PIXEndEventOnCommandList");
    g_library.lists.push_back(list);
}

void* FakeLoad()
{
    ++g_library.loads;
    // The global's address serves as the module handle, so FakeFind can check it got the handle
    // FakeLoad returned; null means no library.
    return g_library.present ? &g_library : nullptr;
}

void* FakeFind(void* module, const char* name)
{
    EXPECT_EQ(module, &g_library);
    // Names listed as missing resolve to null before the known names are tried, so any of the four
    // can be taken away.
    for (const std::string& missing : g_library.missing) {
        if (missing == name) {
            return nullptr;
        }
    }
    const std::string entry = name;
    if (entry == "PIXBeginCapture2") {
        return reinterpret_cast<void*>(&FakeBeginCapture2);
    }
    if (entry == "PIXEndCapture") {
        return reinterpret_cast<void*>(&FakeEndCapture);
    }
    if (entry == "PIXBeginEventOnCommandList") {
        return reinterpret_cast<void*>(&FakeBeginEvent);
    }
    if (entry == "PIXEndEventOnCommandList") {
        return reinterpret_cast<void*>(&FakeEndEvent);
    }
    return nullptr;
}

std::wstring FakeTemporaryDirectory()
{
    // Ends in a separator, so capture names are appended as they are.
    return L"T:\\temp\\";
}

// The platform functions in the order load, find, temporary directory.
constexpr PIXRuntime::Platform FAKE_PLATFORM{&FakeLoad, &FakeFind, &FakeTemporaryDirectory};

class PixBinding : public testing::Test {
protected:
    // Every test starts from a present library with all four entry points and empty logs.
    void SetUp() override { g_library = FakeLibrary{}; }

    // Every operation of the binding, as a frame with a region and a capture uses them.
    static void UseEverything(PIXRuntime& pix, ID3D12GraphicsCommandList* list)
    {
        pix.BeginCapture();
        pix.BeginRegion(list, "region");
        pix.EndRegion(list);
        pix.EndCapture();
    }
};

TEST_F(PixBinding, CapturesAreNumberedFromZeroInTheTemporaryDirectory)
{
    PIXRuntime pix(FAKE_PLATFORM);
    // Each BeginCapture takes the next number and EndCapture takes none, so two captures are
    // numbered 0 and 1.
    pix.BeginCapture();
    pix.EndCapture();
    pix.BeginCapture();
    pix.EndCapture();
    ASSERT_EQ(g_library.captureFiles.size(), 2u);
    EXPECT_EQ(g_library.captureFiles[0], L"T:\\temp\\VelmarRHIFrameCapture0.wpix");
    EXPECT_EQ(g_library.captureFiles[1], L"T:\\temp\\VelmarRHIFrameCapture1.wpix");
    // Both captures ask for a GPU capture.
    EXPECT_EQ(g_library.captureFlags, (std::vector<DWORD>{PIXAPI::CAPTURE_GPU, PIXAPI::CAPTURE_GPU}));
    EXPECT_EQ(g_library.calls,
              (std::vector<std::string>{"PIXBeginCapture2", "PIXEndCapture", "PIXBeginCapture2", "PIXEndCapture"}));
    // Two begin-end pairs still load the library only once.
    EXPECT_EQ(g_library.loads, 1);
}

TEST_F(PixBinding, StopWithoutStartStillEndsTheCapture)
{
    PIXRuntime pix(FAKE_PLATFORM);
    // With no capture begun, the end still reaches PIX, and without discarding.
    pix.EndCapture();
    EXPECT_EQ(g_library.calls, (std::vector<std::string>{"PIXEndCapture"}));
}

TEST_F(PixBinding, RegionsMarkTheListTheyAreGiven)
{
    PIXRuntime pix(FAKE_PLATFORM);
    // Only an identity for the fakes to record; nothing dereferences it.
    auto* list = reinterpret_cast<ID3D12GraphicsCommandList*>(0x1000);
    pix.BeginRegion(list, "Decode frame");
    pix.EndRegion(list);
    EXPECT_EQ(g_library.calls,
              (std::vector<std::string>{"PIXBeginEventOnCommandList", "PIXEndEventOnCommandList"}));
    EXPECT_EQ(g_library.regionNames, (std::vector<std::string>{"Decode frame"}));
    EXPECT_EQ(g_library.lists, (std::vector<ID3D12GraphicsCommandList*>{list, list}));
}

// A library without all four entry points is never called, and neither a missing library nor a
// missing entry point is looked for again.
TEST_F(PixBinding, AnIncompleteRuntimeIsNeverCalledAndLoadedOnce)
{
    // Each case either removes the library or removes one entry point.
    struct Case {
        const char* what;
        bool present;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"no library", false, {}},
        {"no PIXBeginCapture2", true, {"PIXBeginCapture2"}},
        {"no PIXEndCapture", true, {"PIXEndCapture"}},
        {"no PIXBeginEventOnCommandList", true, {"PIXBeginEventOnCommandList"}},
        {"no PIXEndEventOnCommandList", true, {"PIXEndEventOnCommandList"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case, since SetUp runs once for the whole test.
        g_library = FakeLibrary{};
        g_library.present = c.present;
        g_library.missing = c.missing;
        PIXRuntime pix(FAKE_PLATFORM);
        // Three frames of every operation: any call, or any second load, would show in the log.
        for (int frame = 0; frame < 3; ++frame) {
            // The null list is never touched, as no entry point is reached.
            UseEverything(pix, nullptr);
        }
        EXPECT_FALSE(pix.IsLoaded());
        EXPECT_TRUE(g_library.calls.empty());
        EXPECT_EQ(g_library.loads, 1);
    }
}

} // namespace
} // namespace Velmar::RHI::APID3D12
