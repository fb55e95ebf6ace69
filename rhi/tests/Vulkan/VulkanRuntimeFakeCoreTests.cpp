// VulkanRHI against a scripted core: the paths a real device never takes.
#include "Core/BackendSeams.h"
#include "VulkanTesting/VulkanValidationLog.h"
#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanRHI.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace Velmar::RHI::Tests {
namespace {

// A fake core whose handles are all null and whose every entry-point lookup fails. It counts
// lookups, recording calls and texture queries. Its recording results come from the startStatus
// and stopStatus fields, which tests set.
class ScriptedCore final : public Integration::VulkanGFXCore {
public:
    GFXAPI GetGFXAPI() override { return api; }
    VkInstance_T* GetInstance() override { return nullptr; }
    VkDevice_T* GetDevice() override { return nullptr; }
    VkPhysicalDevice_T* GetPhysicalDevice() override { return nullptr; }
    VkCommandBuffer_T* GetCommandBuffer() override { return nullptr; }
    // Each lookup is counted and returns null, so the runtime's entry-point table stays empty and
    // the count shows how many names it asked for.
    VelmarVkVoidFunction GetInstanceProcAddr(const char*) override
    {
        ++lookups;
        return nullptr;
    }
    // The current value stays ahead of the completed one, so the runtime never sees a recording as
    // finished.
    uint64_t GetCurrentFenceValue() override { return 1; }
    uint64_t GetCompletedFenceValue() override { return 0; }
    ReturnCode GetBufferInfo(uint64_t, VulkanBufferInfo*) override { return VRHI_NOT_SUPPORTED; }
    ReturnCode GetTextureInfo(uint64_t, uint32_t, VulkanTextureInfo*) override
    {
        ++textureQueries;
        return VRHI_NOT_SUPPORTED;
    }
    ReturnCode StartRecording() override
    {
        ++starts;
        return startStatus;
    }
    ReturnCode StopRecording(VkFence_T**) override
    {
        ++stops;
        return stopStatus;
    }

    // Tests can switch api before Initialize to make the core claim another API.
    GFXAPI api = GFXAPI::Vulkan;
    ReturnCode startStatus = VRHI_SUCCESS;
    ReturnCode stopStatus = VRHI_SUCCESS;
    int lookups = 0, starts = 0, stops = 0, textureQueries = 0;
};

// Creates a runtime over a new ScriptedCore. The shared_ptr lets the test keep reading and
// changing the core's counters and statuses after the runtime holds it.
struct Made {
    std::shared_ptr<ScriptedCore> core = std::make_shared<ScriptedCore>();
    RHIRuntime* runtime = nullptr;
    Made() { EXPECT_EQ(APIVulkan::CreateVulkanRHI(core, &runtime), VRHI_SUCCESS); }
};

// The API check comes before any lookup, so lookups stays 0. Release after this failed Initialize
// starts no recording.
TEST(VulkanRuntimeOnScriptedCore, RefusesACoreOfAnotherAPI)
{
    Made made;
    made.core->api = GFXAPI::D3D12;
    EXPECT_EQ(made.runtime->Initialize(), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(made.core->lookups, 0);
    made.runtime->Release();
    EXPECT_EQ(made.core->starts, 0) << "a runtime that never initialised has no GPU work to wait for";
}

// Each of the 126 lookups returns null. That leaves 126 entry points missing, and Initialize
// answers VRHI_NOT_SUPPORTED.
TEST(VulkanRuntimeOnScriptedCore, CoreThatResolvesNothingFailsInitialize)
{
    Made made;
    EXPECT_EQ(made.runtime->Initialize(), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(made.core->lookups, 126);
    EXPECT_EQ(APIVulkan::CountMissingVulkanAPIEntryPoints(), 126u);
    made.runtime->Release();
    EXPECT_EQ(made.core->starts, 0);
    EXPECT_EQ(made.core->stops, 0);
}

// The runtime passes the core's start and stop statuses through unchanged, here without any
// Initialize. textureQueries stays 0 because a start with nothing registered asks the core about
// no texture.
TEST(VulkanRuntimeOnScriptedCore, RecordingStatusesComeFromTheCore)
{
    Made made;
    made.core->startStatus = VRHI_OUT_OF_HOST_MEMORY;
    made.core->stopStatus = VRHI_FAILED;
    EXPECT_EQ(made.runtime->StartRecording(), VRHI_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(made.runtime->StopRecording(), VRHI_FAILED);
    made.core->startStatus = VRHI_SUCCESS;
    EXPECT_EQ(made.runtime->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(made.core->textureQueries, 0) << "no texture is registered";
    made.runtime->Release();
}

// The core has no instance, so starting and stopping a capture prints nothing.
TEST(VulkanRuntimeOnScriptedCore, CaptureWithoutAnInstanceReadsNothing)
{
    Made made;
    ::testing::internal::CaptureStdout();
    made.runtime->StartFrameCapture("name");
    made.runtime->StopFrameCapture();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    made.runtime->Release();
}

// Handles of another runtime: every release refuses them instead of queueing a foreign object.
class ForeignBuffer final : public Buffer {
    // Each fake reports its own matching resource type, so a refusal cannot rest on a type
    // mismatch.
    ResourceType GetResourceType() const override { return ResourceType::Buffer; }
};
class ForeignTexture2D final : public Texture2D {
    ResourceType GetResourceType() const override { return ResourceType::Texture2D; }
};
class ForeignTexture3D final : public Texture3D {
    ResourceType GetResourceType() const override { return ResourceType::Texture3D; }
};
class ForeignSampler final : public Sampler {};
class ForeignHeap final : public DescriptorHeap {};
class ForeignComputePSO final : public ComputePSO {};
class ForeignGraphicsPSO final : public GraphicsPSO {};
class ForeignFramebuffer final : public Framebuffer {};

// All eight releases run while the array is built, before any status is checked.
TEST(VulkanRuntimeOnScriptedCore, ReleasesRefuseForeignHandles)
{
    Made made;
    ForeignBuffer buffer;
    ForeignTexture2D texture2D;
    ForeignTexture3D texture3D;
    ForeignSampler sampler;
    ForeignHeap heap;
    ForeignComputePSO compute;
    ForeignGraphicsPSO graphics;
    ForeignFramebuffer framebuffer;
    RHIRuntime& r = *made.runtime;
    const std::pair<const char*, ReturnCode> releases[] = {
        {"buffer", r.ReleaseBuffer(&buffer)},
        {"texture 2D", r.ReleaseTexture2D(&texture2D)},
        {"texture 3D", r.ReleaseTexture3D(&texture3D)},
        {"sampler", r.ReleaseSampler(&sampler)},
        {"descriptor heap", r.ReleaseDescriptorHeap(&heap)},
        {"compute pipeline", r.ReleaseComputePSO(&compute)},
        {"graphics pipeline", r.ReleaseGraphicPSO(&graphics)},
        {"framebuffer", r.ReleaseFramebuffer(&framebuffer)},
    };
    for (const auto& [what, status] : releases) {
        EXPECT_EQ(status, VRHI_INVALID_ARGUMENT) << what;
    }
    // Zero pending releases confirms that no refused handle reached the release queue.
    EXPECT_EQ(static_cast<APIVulkan::VulkanRHI*>(made.runtime)->GetPendingReleaseCount(), 0u);
    // Release collects the queue: a foreign object in it would be deleted (stack memory, here).
    made.runtime->Release();
}

// A null core, a null output pointer and a null output for the standalone core are each refused.
TEST(VulkanRuntimeSeams, RefuseMissingArguments)
{
    RHIRuntime* runtime = nullptr;
    EXPECT_EQ(APIVulkan::CreateVulkanRHI(nullptr, &runtime), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(APIVulkan::CreateVulkanRHI(std::make_shared<ScriptedCore>(), nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(APIVulkan::CreateStandaloneVulkanCore(false, -1, nullptr), VRHI_INVALID_ARGUMENT);
}

} // namespace
} // namespace Velmar::RHI::Tests
