#pragma once

#include "Core/GFXCore.h"
#include "Vulkan/VulkanAdapterChoice.h"
#include "Vulkan/VulkanInclude.h"
#include "Vulkan/VulkanLoader.h"

#include <Velmar/VelmarCommon.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Velmar::RHI::Standalone::Vulkan {

// The device the library makes for itself when the host hands in none: one Vulkan 1.3 instance,
// device, queue and command pool, one recording open at a time.
//
// Runtimes share the device through sessions (OpenSession): each session has its own command pool,
// recording, fence values and submissions in flight, so runtimes on different threads never touch one
// another's recordings or fences; only the queue is shared, and submissions to it are locked.
class VulkanStandaloneGFXCore final : public Integration::VulkanGFXCore {
public:
    VulkanStandaloneGFXCore();
    explicit VulkanStandaloneGFXCore(std::unique_ptr<VulkanLoader> loader);
    // Frees host memory only: a core that initialised lives until the process ends.
    ~VulkanStandaloneGFXCore() override;

    VulkanStandaloneGFXCore(const VulkanStandaloneGFXCore&) = delete;
    VulkanStandaloneGFXCore& operator=(const VulkanStandaloneGFXCore&) = delete;

    // True when instance, device, queue and command pool exist; on false nothing is left behind.
    // adapterIndex: -1 (or any index without an adapter) chooses automatically.
    bool Initialize(bool forceSoftwareDevice, int64_t adapterIndex);

    // A core on the same device with recording state of its own; null when its command pool cannot be
    // made. Its destruction waits for its own submissions and frees its pool. The device must outlive it.
    std::unique_ptr<VulkanStandaloneGFXCore> OpenSession();

    GFXAPI GetGFXAPI() override { return GFXAPI::Vulkan; }
    VkInstance GetInstance() override { return m_instance; }
    VkDevice GetDevice() override { return m_device; }
    VkPhysicalDevice GetPhysicalDevice() override { return m_physicalDevice; }
    // Null when no recording is open.
    VkCommandBuffer GetCommandBuffer() override { return m_commandBuffer; }
    PFN_vkVoidFunction GetInstanceProcAddr(const char* name) override;
    uint64_t GetCurrentFenceValue() override { return m_currentFenceValue; }
    // As last learnt by StartRecording: the core does not poll the GPU.
    uint64_t GetCompletedFenceValue() override { return m_completedFenceValue; }
    // The standalone device owns no host resources.
    ReturnCode GetBufferInfo(uint64_t, VulkanBufferInfo*) override { return VRHI_NOT_SUPPORTED; }
    ReturnCode GetTextureInfo(uint64_t, uint32_t, VulkanTextureInfo*) override { return VRHI_NOT_SUPPORTED; }
    // VRHI_FAILED while a recording is open; otherwise a failed Vulkan call's status.
    ReturnCode StartRecording() override;
    // VRHI_FAILED when no recording is open; otherwise a failed Vulkan call's status (the recording is
    // then dropped, not submitted).
    ReturnCode StopRecording(VkFence* fence) override;

    uint32_t GetQueueFamilyIndex() const { return m_queueFamilyIndex; }
    const std::vector<const char*>& GetEnabledDeviceExtensions() const { return m_enabledDeviceExtensions; }
    size_t GetInFlightCount() const { return m_inFlightFences.size(); }

private:
    struct InstanceFunctions {
        PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
        PFN_vkCreateInstance vkCreateInstance = nullptr;
        PFN_vkEnumerateInstanceLayerProperties vkEnumerateInstanceLayerProperties = nullptr;
        PFN_vkDestroyInstance vkDestroyInstance = nullptr;
        PFN_vkEnumerateDeviceExtensionProperties vkEnumerateDeviceExtensionProperties = nullptr;
        PFN_vkCreateDevice vkCreateDevice = nullptr;
        PFN_vkGetDeviceQueue vkGetDeviceQueue = nullptr;
        PFN_vkCreateCommandPool vkCreateCommandPool = nullptr;
        PFN_vkWaitForFences vkWaitForFences = nullptr;
        PFN_vkDestroyFence vkDestroyFence = nullptr;
        PFN_vkFreeCommandBuffers vkFreeCommandBuffers = nullptr;
        PFN_vkEnumeratePhysicalDevices vkEnumeratePhysicalDevices = nullptr;
        PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = nullptr;
        PFN_vkGetPhysicalDeviceQueueFamilyProperties vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
        PFN_vkAllocateCommandBuffers vkAllocateCommandBuffers = nullptr;
        PFN_vkBeginCommandBuffer vkBeginCommandBuffer = nullptr;
        PFN_vkEndCommandBuffer vkEndCommandBuffer = nullptr;
        PFN_vkCreateFence vkCreateFence = nullptr;
        PFN_vkQueueSubmit vkQueueSubmit = nullptr;
        // Beyond the start-up path: the pageable-memory feature query and undoing a half-made device.
        PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = nullptr;
        PFN_vkDestroyDevice vkDestroyDevice = nullptr;
        PFN_vkDestroyCommandPool vkDestroyCommandPool = nullptr;
    };

    struct SessionTag {};
    VulkanStandaloneGFXCore(SessionTag, const VulkanStandaloneGFXCore& device);

    bool LoadInstanceFunctions();
    bool ChoosePhysicalDevice(bool forceSoftwareDevice, int64_t adapterIndex);
    bool CreateDevice();
    void CollectFinishedWork(bool wait);
    void FailInitialize();

    std::unique_ptr<VulkanLoader> m_loader;
    InstanceFunctions m_vk;

    VkInstance m_instance = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    uint32_t m_queueFamilyIndex = 0;
    VkCommandBuffer m_commandBuffer = VK_NULL_HANDLE;
    VkCommandPool m_commandPool = VK_NULL_HANDLE;

    uint64_t m_currentFenceValue = 1;
    uint64_t m_completedFenceValue = 0;
    std::deque<std::pair<uint64_t, VkFence>> m_inFlightFences;
    std::deque<std::pair<VkCommandBuffer, uint64_t>> m_inFlightCommandBuffers;
    // The one queue of the device, shared by the device and its sessions.
    std::shared_ptr<std::mutex> m_queueMutex = std::make_shared<std::mutex>();
    bool m_isSession = false;

    std::vector<VkLayerProperties> m_instanceLayers;
    std::vector<const char*> m_enabledLayers;
    std::vector<VkExtensionProperties> m_deviceExtensions;
    std::vector<const char*> m_enabledDeviceExtensions;
};

} // namespace Velmar::RHI::Standalone::Vulkan
