// A machine without a Vulkan driver: the loader is there, no driver manifest is.
#include "VulkanTesting/VulkanHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Velmar::RHI::Tests {
namespace {

TEST(VulkanWithoutDriver, FirstStandaloneRequestFailsAndLaterOnesDoNotRetry)
{
    // VK_ICD_FILENAMES names a missing manifest; a VK_DRIVER_FILES from outside would take precedence.
    unsetenv("VK_DRIVER_FILES");

    ::testing::internal::CaptureStdout();
    StandaloneVulkanRuntime first;
    EXPECT_EQ(first.Create(), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: No supported adapters were found.\n");

    ::testing::internal::CaptureStdout();
    StandaloneVulkanRuntime second;
    EXPECT_EQ(second.Create(), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the failed device must not be tried again";

    // The platform default (Auto) is Vulkan on this build and is refused the same way.
    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    RHIRuntime* runtime = nullptr;
    EXPECT_EQ(Velmar_RHI_RHIFactory_Create(factory, &runtime), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(runtime, nullptr);
    Velmar_RHI_RHIFactory_Release(factory);
}

} // namespace
} // namespace Velmar::RHI::Tests
