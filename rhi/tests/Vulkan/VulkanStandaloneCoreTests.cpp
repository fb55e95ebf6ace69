/*
 * Tests VulkanStandaloneGFXCore on lavapipe. Initialize creates the instance, device and queue. A
 * command buffer exists only between StartRecording and StopRecording, and StopRecording hands
 * back the fence of that submission. The current fence value starts at 1 and rises at each
 * accepted start. The completed value and the in-flight count change only when a start finds
 * earlier fences signalled. Other tests check refused unpaired or repeated calls, loading the
 * entry-point table through the core, validation reporting, and failure when the loader is
 * missing.
 */
#include "VulkanTesting/VulkanValidationLog.h"
#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanLoaderLinux.h"
#include "Vulkan/VulkanStandaloneGFXCore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Velmar::RHI::Standalone::Vulkan {
namespace {

using Tests::VulkanValidatedTest;

class StandaloneCoreTest : public VulkanValidatedTest {
protected:
    // The base SetUp runs first. A failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        VulkanValidatedTest::SetUp();
        ASSERT_TRUE(m_core.Initialize(false, -1)) << "lavapipe must be reachable";
        // vkWaitForFences is resolved through the core itself and used by Wait and by the
        // validation test.
        m_waitForFences = reinterpret_cast<PFN_vkWaitForFences>(m_core.GetInstanceProcAddr("vkWaitForFences"));
        ASSERT_NE(m_waitForFences, nullptr);
    }

    void Wait(VkFence fence)
    {
        // With no timeout, the call returns only when the fence is signalled or the wait fails.
        ASSERT_EQ(m_waitForFences(m_core.GetDevice(), 1, &fence, VK_TRUE, UINT64_MAX), VK_SUCCESS);
    }

    // Standalone cores live until the process ends; so does the test's.
    static inline VulkanStandaloneGFXCore* ms_core = nullptr;
    // The member initializer builds a new core for each test before SetUp runs, and ms_core points
    // to the latest one.
    VulkanStandaloneGFXCore& m_core = *(ms_core = new VulkanStandaloneGFXCore());
    PFN_vkWaitForFences m_waitForFences = nullptr;
};

TEST_F(StandaloneCoreTest, CreatesInstanceDeviceAndQueueOnLavapipe)
{
    EXPECT_NE(m_core.GetInstance(), VK_NULL_HANDLE);
    EXPECT_NE(m_core.GetDevice(), VK_NULL_HANDLE);
    EXPECT_NE(m_core.GetPhysicalDevice(), VK_NULL_HANDLE);
    EXPECT_EQ(m_core.GetCommandBuffer(), VK_NULL_HANDLE);
    // lavapipe offers no pageable device-local memory: the device is made without extensions.
    EXPECT_TRUE(m_core.GetEnabledDeviceExtensions().empty());
    EXPECT_EQ(m_core.GetCurrentFenceValue(), 1u);
    EXPECT_EQ(m_core.GetCompletedFenceValue(), 0u);
}

// The first start raises the current value to 2. Even after the wait, completed stays 0 and one
// submission is in flight. The next start finds it signalled, so completed becomes 2, current
// becomes 3 and nothing is in flight. The final wait leaves the device idle.
TEST_F(StandaloneCoreTest, FenceValuesAdvanceOnlyWhenAStartFindsWorkDone)
{
    ASSERT_EQ(m_core.StartRecording(), VRHI_SUCCESS);
    EXPECT_NE(m_core.GetCommandBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(m_core.GetCurrentFenceValue(), 2u);
    VkFence fence = VK_NULL_HANDLE;
    ASSERT_EQ(m_core.StopRecording(&fence), VRHI_SUCCESS);
    ASSERT_NE(fence, VK_NULL_HANDLE);
    EXPECT_EQ(m_core.GetCommandBuffer(), VK_NULL_HANDLE);
    Wait(fence);

    // The core does not poll: completion is learnt at the next start.
    EXPECT_EQ(m_core.GetCompletedFenceValue(), 0u);
    EXPECT_EQ(m_core.GetInFlightCount(), 1u);
    ASSERT_EQ(m_core.StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(m_core.GetCompletedFenceValue(), 2u);
    EXPECT_EQ(m_core.GetCurrentFenceValue(), 3u);
    EXPECT_EQ(m_core.GetInFlightCount(), 0u);
    ASSERT_EQ(m_core.StopRecording(&fence), VRHI_SUCCESS);
    Wait(fence);
}

// A stop without a start returns VRHI_FAILED and leaves fence null. A refused second start keeps
// the open command buffer and leaves the current value at 2. A second stop is refused too.
TEST_F(StandaloneCoreTest, RefusesUnpairedStartAndStop)
{
    VkFence fence = VK_NULL_HANDLE;
    EXPECT_EQ(m_core.StopRecording(&fence), VRHI_FAILED);
    EXPECT_EQ(fence, VK_NULL_HANDLE);

    ASSERT_EQ(m_core.StartRecording(), VRHI_SUCCESS);
    VkCommandBuffer open = m_core.GetCommandBuffer();
    EXPECT_EQ(m_core.StartRecording(), VRHI_FAILED);
    EXPECT_EQ(m_core.GetCommandBuffer(), open) << "the open recording must survive a refused start";
    EXPECT_EQ(m_core.GetCurrentFenceValue(), 2u);

    ASSERT_EQ(m_core.StopRecording(&fence), VRHI_SUCCESS);
    EXPECT_EQ(m_core.StopRecording(&fence), VRHI_FAILED);
    Wait(fence);
}

TEST_F(StandaloneCoreTest, SecondInitializeIsRefused)
{
    EXPECT_FALSE(m_core.Initialize(false, -1));
    EXPECT_NE(m_core.GetDevice(), VK_NULL_HANDLE);
}

// The first load asks once for each of 126 distinct names and fills the whole table. A second load
// with a resolver that returns only null is never consulted, so lookups stays 0 and nothing goes
// missing.
TEST_F(StandaloneCoreTest, EntryPointTableLoadsOnceThroughTheCore)
{
    std::set<std::string> names;
    int lookups = 0;
    EXPECT_TRUE(APIVulkan::LoadVulkanAPI([&](const char* name) {
        ++lookups;
        names.insert(name);
        return m_core.GetInstanceProcAddr(name);
    }));
    EXPECT_EQ(lookups, 126);
    EXPECT_EQ(names.size(), APIVulkan::VULKAN_API_ENTRY_POINT_COUNT);
    EXPECT_EQ(APIVulkan::CountMissingVulkanAPIEntryPoints(), 0u);
    EXPECT_NE(APIVulkan::vkCmdDispatch, nullptr);
    EXPECT_NE(APIVulkan::vkGetDescriptorSetLayoutSupport, nullptr);

    lookups = 0;
    EXPECT_TRUE(APIVulkan::LoadVulkanAPI([&](const char*) {
        ++lookups;
        return PFN_vkVoidFunction(nullptr);
    })) << "a complete table stays complete";
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(APIVulkan::CountMissingVulkanAPIEntryPoints(), 0u);
}

// A wait with a fence count of 0 is invalid, so the validation layer must report it by its
// fenceCount rule.
TEST_F(StandaloneCoreTest, ValidationLayerReportsReachTheTestLog)
{
    // An invalid call (a wait on no fences) must show up in this test's log.
    VkFence none = VK_NULL_HANDLE;
    m_waitForFences(m_core.GetDevice(), 0, &none, VK_TRUE, 0);
    EXPECT_NE(TakeValidationMessages().find("fenceCount"), std::string::npos);
}

// The loader is pointed at a library name that does not exist. Initialize fails with both handles
// still null, and StartRecording answers VRHI_NOT_INITIALIZED. This core is deleted here, unlike
// the fixture's cores.
TEST(StandaloneCoreWithoutVulkan, MissingLoaderFailsAndLeavesNothing)
{
    auto* core = new VulkanStandaloneGFXCore(std::make_unique<VulkanLoaderLinux>("libvelmar-no-such-vulkan.so.1"));
    EXPECT_FALSE(core->Initialize(false, -1));
    EXPECT_EQ(core->GetInstance(), VK_NULL_HANDLE);
    EXPECT_EQ(core->GetDevice(), VK_NULL_HANDLE);
    EXPECT_EQ(core->StartRecording(), VRHI_NOT_INITIALIZED);
    delete core;
}

} // namespace
} // namespace Velmar::RHI::Standalone::Vulkan
