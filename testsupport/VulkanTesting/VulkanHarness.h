#pragma once

// Two ways to get a Vulkan runtime on lavapipe in a test, both through the RHI exports:
//
//   StandaloneVulkanRuntime  the library's own standalone device: a factory with the Vulkan API.
//   HostVulkanCore           a host device: the test's own instance (with a debug messenger that keeps
//                            every validation error and warning), device, queue and command pool, handed
//                            to the factory as a VulkanGFXCoreVT through UseGFXCore.
//
// VulkanRuntimeTest is the fixture for tests that must hold on both: it is parameterised by
// VulkanHarnessKind, creates and initialises the runtime in SetUp (failing, never skipping, when there is
// no device) and releases it in TearDown before the validation checks of VulkanValidatedTest:
//
//   TEST_P(MyTest, Works) { ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS); ... }
//   INSTANTIATE_TEST_SUITE_P(Harnesses, MyTest, VULKAN_HARNESSES, VulkanHarnessName);

#include "VulkanTesting/VulkanValidationLog.h"

#include <Velmar/VelmarRHI.h>

#include "Core/RHIRuntime.h"

// The host core loads every Vulkan command itself; the headers declare none (VK_NO_PROTOTYPES).
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Velmar::RHI::Tests {

// Runtime made by the factory on the process-wide standalone device.
class StandaloneVulkanRuntime {
public:
    StandaloneVulkanRuntime() = default;
    StandaloneVulkanRuntime(const StandaloneVulkanRuntime&) = delete;
    StandaloneVulkanRuntime& operator=(const StandaloneVulkanRuntime&) = delete;
    ~StandaloneVulkanRuntime() { Release(); }

    // Factory (SetGFXAPI Vulkan, optionally ForceEnableDebugLayer), Create, then Initialize.
    ReturnCode Create(bool debugLayer = false);
    // The same in two steps, for tests that start runtimes at chosen moments: Make holds the runtime
    // uninitialised; Initialize releases it when it fails.
    ReturnCode Make(bool debugLayer = false);
    ReturnCode Initialize();
    RHIRuntime* Get() const { return m_Runtime; }
    // Velmar_RHI_RHIRuntime_Release, when a runtime is held.
    void Release();

private:
    RHIRuntime* m_Runtime = nullptr;
};

// A host's Vulkan device behind a VulkanGFXCoreVT. Its fence values count submissions: recording n
// signals n + 1; the completed value is polled from the fences of finished submissions.
class HostVulkanCore {
public:
    HostVulkanCore() = default;
    HostVulkanCore(const HostVulkanCore&) = delete;
    HostVulkanCore& operator=(const HostVulkanCore&) = delete;
    // Waits for the device, then destroys everything it made.
    ~HostVulkanCore();

    // Loader, instance with VK_EXT_debug_utils and a messenger, first device with a graphics, compute
    // and transfer queue, command pool. False (and a gtest failure message) when any step fails.
    bool Create();

    const VulkanGFXCoreVT& Table() const { return m_Table; }
    VkInstance Instance() const { return m_Instance; }
    VkPhysicalDevice PhysicalDevice() const { return m_PhysicalDevice; }
    VkDevice Device() const { return m_Device; }
    VkQueue Queue() const { return m_Queue; }

    // Any command of the host's instance or device, for tests that make host resources.
    template <typename PFN>
    PFN Load(const char* name) const
    {
        return reinterpret_cast<PFN>(m_GetInstanceProcAddr(m_Instance, name));
    }

    // Host resources that the runtime may register: the handle is what RegisterBuffer / RegisterTexture*
    // take; GetBufferInfo / GetTextureInfo answer the record (the texture's layout is replaced by the one
    // the runtime passes). Unknown handles answer VRHI_INVALID_ARGUMENT.
    uint64_t AddHostBuffer(const VulkanBufferInfo& info);
    uint64_t AddHostTexture(const VulkanTextureInfo& info);

    // Every (handle, layout) the runtime passed to GetTextureInfo, in call order.
    const std::vector<std::pair<uint64_t, uint32_t>>& TextureInfoCalls() const { return m_TextureInfoCalls; }
    // How often the runtime asked the core for an entry point.
    uint64_t ProcAddrLookups() const { return m_ProcAddrLookups; }
    uint64_t CurrentFenceValue() const { return m_CurrentFenceValue; }
    uint64_t CompletedFenceValue();
    bool IsRecording() const { return m_CommandBuffer != VK_NULL_HANDLE; }
    // Waits until every submission has completed.
    void WaitIdle();

    // Validation errors and warnings that reached the messenger since the last call.
    std::vector<std::string> TakeMessages();

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

    ReturnCode StartRecording();
    ReturnCode StopRecording(VkFence* fence);
    void Retire();

    VulkanGFXCoreVT m_Table{};
    std::shared_ptr<void> m_Library; // the Vulkan loader, closed last
    PFN_vkGetInstanceProcAddr m_GetInstanceProcAddr = nullptr;
    VkInstance m_Instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT m_Messenger = VK_NULL_HANDLE;
    VkPhysicalDevice m_PhysicalDevice = VK_NULL_HANDLE;
    VkDevice m_Device = VK_NULL_HANDLE;
    VkQueue m_Queue = VK_NULL_HANDLE;
    uint32_t m_QueueFamily = 0;
    VkCommandPool m_Pool = VK_NULL_HANDLE;
    VkCommandBuffer m_CommandBuffer = VK_NULL_HANDLE;
    uint64_t m_CurrentFenceValue = 1;
    uint64_t m_CompletedFenceValue = 0;
    struct Submission {
        uint64_t value;
        VkFence fence;
        VkCommandBuffer commandBuffer;
    };
    std::deque<Submission> m_InFlight;
    std::map<uint64_t, VulkanBufferInfo> m_HostBuffers;
    std::map<uint64_t, VulkanTextureInfo> m_HostTextures;
    uint64_t m_NextHandle = 0x1000;
    std::vector<std::pair<uint64_t, uint32_t>> m_TextureInfoCalls;
    uint64_t m_ProcAddrLookups = 0;
    std::vector<std::string> m_Messages;
};

// Runtime made by the factory on a HostVulkanCore (UseGFXCore with its table, SetGFXAPI Vulkan), then
// Initialize. The core must outlive the runtime.
ReturnCode CreateRuntimeOnHostCore(const HostVulkanCore& core, RHIRuntime** runtime, bool debugLayer = false);

enum class VulkanHarnessKind { Standalone, HostCore };

void PrintTo(VulkanHarnessKind kind, std::ostream* os);
std::string VulkanHarnessName(const ::testing::TestParamInfo<VulkanHarnessKind>& info);
#define VULKAN_HARNESSES                                                                                             \
    ::testing::Values(::Velmar::RHI::Tests::VulkanHarnessKind::Standalone,                                          \
                      ::Velmar::RHI::Tests::VulkanHarnessKind::HostCore)

class VulkanRuntimeTest : public VulkanValidatedTest, public ::testing::WithParamInterface<VulkanHarnessKind> {
protected:
    void SetUp() override;
    void TearDown() override;

    RHIRuntime* Runtime() const { return m_Runtime; }
    // The host core of the HostCore harness, null for Standalone.
    HostVulkanCore* HostCore() const { return m_HostCore.get(); }
    // Releases the runtime now (TearDown then has nothing left to release).
    void ReleaseRuntime();

private:
    std::unique_ptr<HostVulkanCore> m_HostCore;
    StandaloneVulkanRuntime m_Standalone;
    RHIRuntime* m_Runtime = nullptr;
};

} // namespace Velmar::RHI::Tests
