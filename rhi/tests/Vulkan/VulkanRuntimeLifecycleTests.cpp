/*
 * Tests the Vulkan runtime's lifecycle through the C entry points, once per harness in
 * VULKAN_HARNESSES and also over a HostVulkanCore. Recording calls must come in start/stop pairs.
 * Released objects wait in a queue until GarbageCollect finds the recordings that may use them
 * finished, and Release of the runtime empties that queue. CountingBuffer shows when a queued item
 * is destroyed. The host-core tests check that entry points are resolved once, that two runtimes
 * share one core's recordings, that registered textures are queried at each start, and that
 * validation errors reach both the messenger and the log.
 */
#include "VulkanTesting/VulkanHarness.h"

#include "Core/GarbageCollectionQueue.h"
#include "Core/Handles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Velmar::RHI::Tests {
namespace {

// Stands for a GPU object of the runtime: Release is where its Vulkan objects would be destroyed.
class CountingBuffer final : public BufferInternal, public GarbageCollectableItem {
public:
    // Keeps a reference to the test's counter, which must outlive every Release call on this
    // object.
    explicit CountingBuffer(int& released) : m_Released(released) {}
    void Release() override { ++m_Released; }

private:
    int& m_Released;
};

// A buffer handle that no Vulkan runtime made.
class ForeignBuffer final : public BufferInternal {};

// Parameterized over the harnesses; Runtime() and ReleaseRuntime() come from VulkanRuntimeTest.
class VulkanLifecycleTest : public VulkanRuntimeTest {
protected:
    // Records empty work until GarbageCollect reports nothing pending (bounded: lavapipe finishes empty
    // submissions in microseconds).
    ReturnCode CollectUntilDone()
    {
        // Each retry submits an empty recording, because a new start is where the core learns that
        // earlier work finished. 500 retries with 2 ms sleeps bound the wait to about one second
        // of sleeping.
        ReturnCode status = Velmar_RHI_RHIRuntime_GarbageCollect(Runtime());
        for (int attempt = 0; attempt < 500 && status == VRHI_ITEMS_PENDING; ++attempt) {
            EXPECT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
            EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            status = Velmar_RHI_RHIRuntime_GarbageCollect(Runtime());
        }
        return status;
    }
};

// Three paired recordings with nothing queued, so GarbageCollect reports success at once. The
// harness has already initialised the runtime, so a further Initialize answers
// VRHI_ALREADY_INITIALIZED.
TEST_P(VulkanLifecycleTest, InitializesRecordsAndReleasesCleanly)
{
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GetGFXAPI(Runtime()), GFXAPI::Vulkan);
    for (int recording = 0; recording < 3; ++recording) {
        ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
    }
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GarbageCollect(Runtime()), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_Initialize(Runtime()), VRHI_ALREADY_INITIALIZED);
    ReleaseRuntime();
}

// A stop without a start is refused, and so is a second start. The first recording is still open
// and stops normally.
TEST_P(VulkanLifecycleTest, UnpairedRecordingCallsAreRefused)
{
    EXPECT_NE(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    EXPECT_NE(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
}

// The buffer is created and uploaded inside the open recording. Both releases are then queued
// against that recording. While it is open, GarbageCollect reports VRHI_ITEMS_PENDING and destroys
// nothing.
TEST_P(VulkanLifecycleTest, GarbageCollectWaitsForTheRecordingOpenAtRelease)
{
    int released = 0;
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    // A real buffer that the open recording writes: destroying it before the GPU is done would be
    // reported by the validation layer.
    Buffer* used = nullptr;
    ASSERT_EQ(Velmar_RHI_RHIRuntime_CreateBuffer(Runtime(), 256, ResourceHeapType::Default, ResourceUsage::CopyDest,
                                                 0, "used", &used),
              VRHI_SUCCESS);
    const uint32_t words[4] = {1, 2, 3, 4};
    ASSERT_EQ(Velmar_RHI_RHIRuntime_UploadBuffer(Runtime(), used, words, sizeof(words), 0), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(Runtime(), used), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(Runtime(), new CountingBuffer(released)), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GarbageCollect(Runtime()), VRHI_ITEMS_PENDING);
    EXPECT_EQ(released, 0) << "the open recording may still use it";

    // Once the recording is stopped and its work has finished, both items are destroyed. A second
    // collect finds an empty queue and does not release CountingBuffer again.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
    EXPECT_EQ(CollectUntilDone(), VRHI_SUCCESS);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GarbageCollect(Runtime()), VRHI_SUCCESS);
    EXPECT_EQ(released, 1);
}

// The first buffer is queued in a finished recording and the second in a still-open one.
// ReleaseRuntime must destroy both, which gives a count of 2.
TEST_P(VulkanLifecycleTest, ReleaseDestroysEverythingStillQueued)
{
    int released = 0;
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(Runtime(), new CountingBuffer(released)), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
    // Released while a recording is still open: Release must finish that recording's work first.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(Runtime(), new CountingBuffer(released)), VRHI_SUCCESS);
    ReleaseRuntime();
    EXPECT_EQ(released, 2);
}

// Each null handle is accepted as a no-op, and the foreign buffer is refused. The final collect
// succeeds, which shows that none of them was queued.
TEST_P(VulkanLifecycleTest, ReleaseOfNullAndForeignHandles)
{
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(Runtime(), nullptr), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseTexture2D(Runtime(), nullptr), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseTexture3D(Runtime(), nullptr), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseSampler(Runtime(), nullptr), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseDescriptorHeap(Runtime(), nullptr), VRHI_SUCCESS);
    ForeignBuffer foreign;
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(Runtime(), &foreign), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GarbageCollect(Runtime()), VRHI_SUCCESS);
}

// The 0x1234 sentinel and the result value 7 are checked after the calls, which proves that a
// refused call leaves its output untouched.
TEST_P(VulkanLifecycleTest, UnsupportedOperationsGiveFixedAnswers)
{
    for (Feature feature : {Feature::Timestamp, Feature::TimestampCalibration, Feature::UnifiedMemory}) {
        EXPECT_FALSE(Velmar_RHI_RHIRuntime_QueryFeatureSupport(Runtime(), feature)) << static_cast<int>(feature);
    }
    EXPECT_EQ(Velmar_RHI_RHIRuntime_SetStablePowerState(Runtime(), true), VRHI_NOT_SUPPORTED);
    QueryHeap* untouched = reinterpret_cast<QueryHeap*>(uintptr_t{0x1234});
    EXPECT_EQ(Velmar_RHI_RHIRuntime_CreateQueryHeap(Runtime(), QueryHeapType::Timestamp, 4, "q", &untouched),
              VRHI_NOT_SUPPORTED);
    EXPECT_EQ(untouched, reinterpret_cast<QueryHeap*>(uintptr_t{0x1234}));
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ReleaseQueryHeap(Runtime(), nullptr), VRHI_SUCCESS);

    // The query and debug-region calls run inside an open recording, so VRHI_NOT_SUPPORTED cannot
    // come from a missing recording.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    const QueryDesc query{QueryType::Timestamp};
    EXPECT_EQ(Velmar_RHI_RHIRuntime_SubmitQuery(Runtime(), nullptr, 0, &query), VRHI_NOT_SUPPORTED);
    uint64_t result = 7;
    EXPECT_EQ(Velmar_RHI_RHIRuntime_ResolveQuery(Runtime(), nullptr, QueryType::Timestamp, 0, 1, &result, 8),
              VRHI_NOT_SUPPORTED);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_StartDebugRegion(Runtime(), "region"), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_EndDebugRegion(Runtime()), VRHI_NOT_SUPPORTED);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);

    // Every timing getter answers 0.
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GetTimestampFrequency(Runtime()), 0u);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GetCPUTimestamp(Runtime()), 0u);
    const TimestampCalibrationInfo calibration = Velmar_RHI_RHIRuntime_GetTimestampCalibration(Runtime());
    EXPECT_EQ(calibration.cpuTimestamp, 0u);
    EXPECT_EQ(calibration.gpuTimestamp, 0u);
    EXPECT_EQ(calibration.cpuTimestampFrequency, 0u);
}

INSTANTIATE_TEST_SUITE_P(Harnesses, VulkanLifecycleTest, VULKAN_HARNESSES, VulkanHarnessName);

class VulkanHostCoreTest : public VulkanValidatedTest {};

// The first runtime performs all 126 lookups, and a second runtime on the same core adds none.
TEST_F(VulkanHostCoreTest, EntryPointsAreResolvedByTheFirstRuntimeOnly)
{
    HostVulkanCore core;
    ASSERT_TRUE(core.Create());
    RHIRuntime* first = nullptr;
    ASSERT_EQ(CreateRuntimeOnHostCore(core, &first), VRHI_SUCCESS);
    EXPECT_EQ(core.ProcAddrLookups(), 126u);

    RHIRuntime* second = nullptr;
    ASSERT_EQ(CreateRuntimeOnHostCore(core, &second), VRHI_SUCCESS);
    EXPECT_EQ(core.ProcAddrLookups(), 126u);

    // Two runtimes on one core share its recording and fence values.
    int released = 0;
    // The first runtime opens and closes the recording, and the second queues the buffer in
    // between. After WaitIdle, the second runtime's collect destroys the buffer. Its queue follows
    // the core's shared recording and fence values.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(first), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_ReleaseBuffer(second, new CountingBuffer(released)), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(first), VRHI_SUCCESS);
    core.WaitIdle();
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GarbageCollect(second), VRHI_SUCCESS);
    EXPECT_EQ(released, 1);

    // Both runtimes are released and the device is drained. Any message the core's messenger
    // collected is then reported as a test failure.
    Velmar_RHI_RHIRuntime_Release(second);
    Velmar_RHI_RHIRuntime_Release(first);
    core.WaitIdle();
    for (const std::string& message : core.TakeMessages()) {
        ADD_FAILURE() << message;
    }
}

// An image is made and bound directly on the host's device and described in a VulkanTextureInfo.
// It is then registered with the runtime through the handle the core returns.
TEST_F(VulkanHostCoreTest, ReleasedRegisteredTextureIsNoLongerReported)
{
    HostVulkanCore core;
    ASSERT_TRUE(core.Create());
    const VkDevice device = core.Device();

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R32_SFLOAT;
    imageInfo.extent = {4, 4, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkImage image = VK_NULL_HANDLE;
    ASSERT_EQ(core.Load<PFN_vkCreateImage>("vkCreateImage")(device, &imageInfo, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements requirements{};
    core.Load<PFN_vkGetImageMemoryRequirements>("vkGetImageMemoryRequirements")(device, image, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    // Takes the lowest memory type index the image allows, without checking its properties. Vulkan
    // guarantees at least one bit in memoryTypeBits, so the loop ends.
    while (!(requirements.memoryTypeBits & (1u << allocateInfo.memoryTypeIndex))) {
        ++allocateInfo.memoryTypeIndex;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    ASSERT_EQ(core.Load<PFN_vkAllocateMemory>("vkAllocateMemory")(device, &allocateInfo, nullptr, &memory),
              VK_SUCCESS);
    ASSERT_EQ(core.Load<PFN_vkBindImageMemory>("vkBindImageMemory")(device, image, memory, 0), VK_SUCCESS);

    VulkanTextureInfo info{};
    info.memory = memory;
    info.memorySize = requirements.size;
    info.memoryTypeIndex = allocateInfo.memoryTypeIndex;
    info.image = image;
    info.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    info.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    info.usage = imageInfo.usage;
    info.format = imageInfo.format;
    info.extent = {4, 4, 1};
    info.tiling = imageInfo.tiling;
    info.imageType = imageInfo.imageType;
    info.samples = imageInfo.samples;
    info.arrayLayers = 1;
    info.mipLevels = 1;
    // The runtime later passes this handle to the core's GetTextureInfo.
    const uint64_t handle = core.AddHostTexture(info);

    RHIRuntime* runtime = nullptr;
    ASSERT_EQ(CreateRuntimeOnHostCore(core, &runtime), VRHI_SUCCESS);
    Texture2D* texture = nullptr;
    ASSERT_EQ(Velmar_RHI_RHIRuntime_RegisterTexture2D(runtime, handle, "host image", &texture), VRHI_SUCCESS);
    // Registration queries the texture once, and each StartRecording queries every registered
    // texture again.
    ASSERT_EQ(core.TextureInfoCalls().size(), 1u);

    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
    ASSERT_EQ(core.TextureInfoCalls().size(), 2u) << "a start of recording reports every registered texture";
    EXPECT_EQ(core.TextureInfoCalls().back().first, handle);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);

    // After the release, the next start adds no query, so the count stays at 2.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_ReleaseTexture2D(runtime, texture), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
    EXPECT_EQ(core.TextureInfoCalls().size(), 2u) << "a released texture is no longer reported";
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);

    Velmar_RHI_RHIRuntime_Release(runtime);
    core.WaitIdle();
    // Only the runtime's wrapper is gone: the host's image is still the host's to destroy.
    core.Load<PFN_vkDestroyImage>("vkDestroyImage")(device, image, nullptr);
    core.Load<PFN_vkFreeMemory>("vkFreeMemory")(device, memory, nullptr);
    for (const std::string& message : core.TakeMessages()) {
        ADD_FAILURE() << message;
    }
}

// A wait on zero fences is invalid. The core's own messenger catches exactly one message, and the
// shared validation log holds the matching VUID.
TEST_F(VulkanHostCoreTest, MessengerAndLogBothCatchAValidationError)
{
    HostVulkanCore core;
    ASSERT_TRUE(core.Create());
    VkFence none = VK_NULL_HANDLE;
    core.Load<PFN_vkWaitForFences>("vkWaitForFences")(core.Device(), 0, &none, VK_TRUE, 0);
    EXPECT_EQ(core.TakeMessages().size(), 1u);
    EXPECT_NE(TakeValidationMessages().find("VUID-vkWaitForFences-fenceCount"), std::string::npos);
}

} // namespace
} // namespace Velmar::RHI::Tests
