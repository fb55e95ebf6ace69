// The Windows capture binding attaches only to a "renderdoc.dll" that the process has already loaded.
#include "Core/RenderDocCapture.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace Velmar::RHI::RenderDoc {
namespace {

template <class F> std::string Printed(F&& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(RenderDocWindows, AttachesOnlyOnceTheProcessHasLoadedIt)
{
    int device = 0;
    // Not loaded: nothing happens, nothing is printed, and the binding does not load it either, even
    // though a renderdoc.dll lies beside the program.
    EXPECT_EQ(Printed([&] {
                  BeginRenderDocCapture(&device, "first");
                  EndRenderDocCapture(&device);
              }),
              "");
    EXPECT_FALSE(IsRenderDocAvailable());
    EXPECT_EQ(GetModuleHandleA("renderdoc.dll"), nullptr);

    // Loaded by the host (as RenderDoc's injection does): the next capture start attaches.
    HMODULE renderdoc = LoadLibraryA("renderdoc.dll");
    ASSERT_NE(renderdoc, nullptr);
    auto title = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(renderdoc, "FakeRenderDocTitle")));
    auto lastDevice = reinterpret_cast<void* (*)()>(reinterpret_cast<void*>(GetProcAddress(renderdoc, "FakeRenderDocDevice")));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(lastDevice, nullptr);

    EXPECT_EQ(Printed([&] { BeginRenderDocCapture(&device, "Velmar capture"); }), "RenderDoc capture started.\n");
    EXPECT_STREQ(title(), "Velmar capture");
    EXPECT_EQ(lastDevice(), &device);
    EXPECT_EQ(Printed([&] { EndRenderDocCapture(&device); }), "RenderDoc capture ended.\n");
    EXPECT_EQ(Printed([&] { EndRenderDocCapture(&device); }), "RenderDoc capture was not started but EndCapture was requested.\n");
    // The table is kept for the life of the process.
    EXPECT_NE(GetRenderDocAPI(), nullptr);
}

} // namespace
} // namespace Velmar::RHI::RenderDoc
