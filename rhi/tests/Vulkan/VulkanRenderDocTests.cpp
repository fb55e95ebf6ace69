// Frame captures on the standalone runtime. Every case runs in its own process (ctest), so each can
// decide before its first Vulkan instance whether RenderDoc's layer hooks it.
#include "VulkanTesting/VulkanHarness.h"
#include "Core/RenderDocCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Velmar::RHI::Tests {
namespace {

namespace fs = std::filesystem;

constexpr const char* STARTED = "RenderDoc capture started.\n";
constexpr const char* ENDED = "RenderDoc capture ended.\n";
constexpr const char* NOT_STARTED = "RenderDoc capture was not started but EndCapture was requested.\n";

class VulkanRenderDocTest : public VulkanValidatedTest {
protected:
    // Recording work between start and stop, with the runtime's captures around it; returns stdout.
    std::string CaptureOneFrame(const char* name)
    {
        ::testing::internal::CaptureStdout();
        Velmar_RHI_RHIRuntime_StartFrameCapture(m_Runtime.Get(), name);
        EXPECT_EQ(Velmar_RHI_RHIRuntime_StartRecording(m_Runtime.Get()), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(m_Runtime.Get()), VRHI_SUCCESS);
        Velmar_RHI_RHIRuntime_StopFrameCapture(m_Runtime.Get());
        return ::testing::internal::GetCapturedStdout();
    }

    StandaloneVulkanRuntime m_Runtime;
};

TEST_F(VulkanRenderDocTest, CaptureUnderRenderDocWritesAFile)
{
    // RenderDoc's implicit layer hooks only instances created while this is set.
    setenv("ENABLE_VULKAN_RENDERDOC_CAPTURE", "1", 1);
    const fs::path folder = fs::path(::testing::TempDir()) / ("velmar-renderdoc-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(RenderDoc::LoadRenderDocAPI()) << "librenderdoc.so must be installed";
    RenderDoc::GetRenderDocAPI()->SetCaptureFilePathTemplate((folder / "velmar").c_str());

    ASSERT_EQ(m_Runtime.Create(), VRHI_SUCCESS);
    EXPECT_EQ(CaptureOneFrame("Velmar capture"), std::string(STARTED) + ENDED);
    // A null name is an empty title, not a crash.
    EXPECT_EQ(CaptureOneFrame(nullptr), std::string(STARTED) + ENDED);

    ::testing::internal::CaptureStdout();
    Velmar_RHI_RHIRuntime_StopFrameCapture(m_Runtime.Get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), NOT_STARTED);
    m_Runtime.Release();

    int captures = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        captures += entry.path().extension() == ".rdc" ? 1 : 0;
    }
    EXPECT_EQ(captures, 2);
    fs::remove_all(folder);
}

TEST_F(VulkanRenderDocTest, WithoutTheLayerNoCaptureIsClaimed)
{
    unsetenv("ENABLE_VULKAN_RENDERDOC_CAPTURE");
    ASSERT_EQ(m_Runtime.Create(), VRHI_SUCCESS);
    // RenderDoc's library loads, but it never saw the instance being made: nothing can be captured.
    const std::string output = CaptureOneFrame("Velmar capture");
    EXPECT_EQ(output.find("started."), std::string::npos) << output;
    EXPECT_EQ(output, NOT_STARTED);
}

TEST_F(VulkanRenderDocTest, StopBeforeAnyStartPrintsNothing)
{
    ASSERT_EQ(m_Runtime.Create(), VRHI_SUCCESS);
    ::testing::internal::CaptureStdout();
    Velmar_RHI_RHIRuntime_StopFrameCapture(m_Runtime.Get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(RenderDoc::GetRenderDocAPI(), nullptr) << "a stop must not load RenderDoc";
}

} // namespace
} // namespace Velmar::RHI::Tests
