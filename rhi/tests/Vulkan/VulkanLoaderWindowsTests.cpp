/*
 * Tests the Windows Vulkan loader with the same life cycle as on Linux. It also checks that a
 * missing library, a system library lacking vkGetInstanceProcAddr, and a library found only beside
 * the program are refused and freed. Destroying a loader leaves the library loaded, and the
 * factory builds a Windows loader.
 */
#include "Vulkan/VulkanLoaderWindows.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>

namespace Velmar::RHI::Standalone::Vulkan {
namespace {

TEST(VulkanLoaderWindows, LoadsTheSystemLoaderAndUnloadClearsIt)
{
    VulkanLoaderWindows loader;
    loader.Unload(); // nothing loaded yet: nothing to do
    EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);

    ASSERT_TRUE(loader.Load());
    ASSERT_NE(loader.GetInstanceProcAddr(), nullptr);
    EXPECT_NE(loader.GetInstanceProcAddr()(VK_NULL_HANDLE, "vkCreateInstance"), nullptr);

    loader.Unload();
    EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);
    EXPECT_FALSE(loader.IsLoaded());
}

struct RefusedLibraryCase {
    const char* name;
    const char* library;
};

class VulkanLoaderWindowsRefuses : public testing::TestWithParam<RefusedLibraryCase> {};

TEST_P(VulkanLoaderWindowsRefuses, FailsEveryTimeAndLeavesNothingLoaded)
{
    const char* library = GetParam().library;
    VulkanLoaderWindows loader(library);
    // Two attempts show a refusal leaves nothing that alters the next Load.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(loader.Load());
        EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);
        EXPECT_FALSE(loader.IsLoaded());
    }
    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded());
    // The handles are equal only when the refused library is kernel32.dll, which is always present
    // in the process, so the freed check is skipped for it.
    if (GetModuleHandleA("kernel32.dll") != GetModuleHandleA(library)) {
        EXPECT_EQ(GetModuleHandleA(library), nullptr) << "a refused library is freed again";
    }
}

// The lambda gives each case its name as the test name.
INSTANTIATE_TEST_SUITE_P(Libraries, VulkanLoaderWindowsRefuses,
                         testing::Values(RefusedLibraryCase{"Missing", "velmar-no-such-vulkan.dll"},
                                         // A system library that is not a Vulkan loader.
                                         RefusedLibraryCase{"WithoutEntryPoint", "kernel32.dll"},
                                         // Beside the program, not in the system folder: never searched.
                                         RefusedLibraryCase{"OnlyInTheProgramFolder", "VoxtrelSDK.dll"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The process-wide entry-point table keeps pointing into the library: only Unload may free it.
TEST(VulkanLoaderWindows, DeletingALoaderKeepsTheLibraryLoaded)
{
    const char* name = VulkanLoaderWindows::DEFAULT_LIBRARY;
    // GetModuleHandleA neither loads a module nor adds a reference, so this only observes.
    ASSERT_EQ(GetModuleHandleA(name), nullptr) << "nothing in this process has loaded it before";
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    {
        std::unique_ptr<VulkanLoader> loader = CreateVulkanLoader();
        ASSERT_TRUE(loader->Load());
        getInstanceProcAddr = loader->GetInstanceProcAddr();
    }
    // The loader is destroyed, yet the module stays loaded and the saved pointer remains callable.
    EXPECT_NE(GetModuleHandleA(name), nullptr);
    EXPECT_NE(getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"), nullptr);
}

TEST(VulkanLoader, FactoryMakesAnUnloadedPlatformLoader)
{
    auto loader = CreateVulkanLoader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetInstanceProcAddr(), nullptr);
    // The factory's platform choice is checked through its dynamic type.
    EXPECT_NE(dynamic_cast<VulkanLoaderWindows*>(loader.get()), nullptr);
}

} // namespace
} // namespace Velmar::RHI::Standalone::Vulkan
