/*
 * Tests the Linux Vulkan loader's life cycle. Loading yields a working vkGetInstanceProcAddr and
 * Unload clears it; a missing library, or one without that entry point, fails and leaves nothing
 * loaded. Destroying a loader keeps the library open, and the factory returns an unloaded Linux
 * loader.
 */
#include "Vulkan/VulkanLoaderLinux.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace Velmar::RHI::Standalone::Vulkan {
namespace {

TEST(VulkanLoaderLinux, LoadsTheSystemLoaderAndUnloadClearsIt)
{
    VulkanLoaderLinux loader;
    loader.Unload(); // nothing loaded yet: nothing to do
    EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);

    ASSERT_TRUE(loader.Load());
    ASSERT_NE(loader.GetInstanceProcAddr(), nullptr);
    // Global commands may be queried with a null instance, so a non-null vkCreateInstance shows
    // the pointer really reaches the loader.
    EXPECT_NE(loader.GetInstanceProcAddr()(VK_NULL_HANDLE, "vkCreateInstance"), nullptr);

    loader.Unload();
    EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);
    EXPECT_FALSE(loader.IsLoaded());
}

TEST(VulkanLoaderLinux, MissingLibraryFailsEveryTimeAndLeavesNothing)
{
    VulkanLoaderLinux loader("libvelmar-no-such-vulkan.so.1");
    // The second attempt shows a failed Load leaves no state that changes the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(loader.Load());
        EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);
        EXPECT_FALSE(loader.IsLoaded());
    }
    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded());
}

TEST(VulkanLoaderLinux, LibraryWithoutEntryPointIsClosedAgain)
{
    // Any library that exists but is not a Vulkan loader.
    VulkanLoaderLinux loader("libm.so.6");
    EXPECT_FALSE(loader.Load());
    EXPECT_EQ(loader.GetInstanceProcAddr(), nullptr);
    EXPECT_FALSE(loader.IsLoaded());
}

// The process-wide entry-point table keeps pointing into the library: only Unload may close it.
TEST(VulkanLoaderLinux, DeletingALoaderKeepsTheLibraryLoaded)
{
    const char* name = VulkanLoaderLinux::DEFAULT_LIBRARY;
    // RTLD_NOLOAD returns a handle only for an already-open library and never opens it, so null
    // proves a clean start.
    ASSERT_EQ(dlopen(name, RTLD_NOW | RTLD_NOLOAD), nullptr) << "nothing in this process has loaded it before";
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    {
        std::unique_ptr<VulkanLoader> loader = CreateVulkanLoader();
        ASSERT_TRUE(loader->Load());
        getInstanceProcAddr = loader->GetInstanceProcAddr();
    }
    void* still = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    EXPECT_NE(getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"), nullptr);
    if (still != nullptr) {
        // The RTLD_NOLOAD handle added a reference, so it is closed here to keep the count
        // balanced.
        dlclose(still);
    }
}

TEST(VulkanLoader, FactoryMakesAnUnloadedPlatformLoader)
{
    auto loader = CreateVulkanLoader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetInstanceProcAddr(), nullptr);
    EXPECT_NE(dynamic_cast<VulkanLoaderLinux*>(loader.get()), nullptr);
}

} // namespace
} // namespace Velmar::RHI::Standalone::Vulkan
