/*
 * Builds and runs the library's own Vulkan device. Initialize loads the Vulkan loader, creates a
 * 1.3 instance, fetches its entry points through vkGetInstanceProcAddr, picks an adapter and queue
 * family, then creates the device, its queue and a command pool; if any step fails, FailInitialize
 * undoes the work. StartRecording and StopRecording then bracket one primary command buffer at a
 * time. Each submission gets a fresh fence, tagged with the value raised at StartRecording, and
 * both are queued in submission order. CollectFinishedWork retires signalled fences from the front
 * of that queue, advances the completed value and frees the command buffers it covers. Sessions
 * copy the device's handles and function table and share its queue mutex, but keep their own pool
 * and fence bookkeeping.
 */
#include "Vulkan/VulkanStandaloneGFXCore.h"

#include "Vulkan/VulkanResult.h"

#include <cstring>
#include <iostream>

namespace Velmar::RHI::Standalone::Vulkan {

using APIVulkan::ToReturnCode;

namespace {

constexpr const char* APPLICATION_NAME = "VelmarRHI Standalone";
constexpr uint32_t APPLICATION_VERSION = 0x1000; // 0.1.0
constexpr const char* PAGEABLE_MEMORY_EXTENSION = "VK_EXT_pageable_device_local_memory";
constexpr const char* MEMORY_PRIORITY_EXTENSION = "VK_EXT_memory_priority";

// Casts the generic pointer from vkGetInstanceProcAddr to the entry point's own type; returns
// false when the loader gives null for the name, which also leaves the target null.
template <typename Function>
bool LoadInstanceFunction(PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance, const char* name,
                          Function& function)
{
    function = reinterpret_cast<Function>(getInstanceProcAddr(instance, name));
    return function != nullptr;
}

} // namespace

// The loader is only asked to Load inside Initialize.
VulkanStandaloneGFXCore::VulkanStandaloneGFXCore() : m_loader(CreateVulkanLoader()) {}

// A null loader makes Initialize return false at once, before anything is created.
VulkanStandaloneGFXCore::VulkanStandaloneGFXCore(std::unique_ptr<VulkanLoader> loader) : m_loader(std::move(loader))
{
}

// Copies the device's handles, the function table and the shared_ptr to its queue mutex, so the
// device and its sessions all lock one mutex. The loader, pool, recording and fence counters are
// not copied, so a session starts with no pool, a current value of 1 and a completed value of 0.
VulkanStandaloneGFXCore::VulkanStandaloneGFXCore(SessionTag, const VulkanStandaloneGFXCore& device)
    : m_vk(device.m_vk), m_instance(device.m_instance), m_device(device.m_device),
      m_physicalDevice(device.m_physicalDevice), m_queue(device.m_queue), m_queueFamilyIndex(device.m_queueFamilyIndex),
      m_queueMutex(device.m_queueMutex), m_isSession(true), m_enabledDeviceExtensions(device.m_enabledDeviceExtensions)
{
}

VulkanStandaloneGFXCore::~VulkanStandaloneGFXCore()
{
    // The device itself lives until the process ends; a session hands back what it made.
    if (!m_isSession || !m_device) {
        return;
    }
    // An open recording was never submitted, so it is freed at once, before the wait below.
    if (m_commandBuffer) {
        m_vk.vkFreeCommandBuffers(m_device, m_commandPool, 1, &m_commandBuffer);
        m_commandBuffer = VK_NULL_HANDLE;
    }
    // Blocks until every submission of this session has signalled, destroying each fence and
    // freeing its buffer, so the pool is destroyed with none of its buffers in flight.
    CollectFinishedWork(true);
    if (m_commandPool) {
        m_vk.vkDestroyCommandPool(m_device, m_commandPool, nullptr);
    }
}

std::unique_ptr<VulkanStandaloneGFXCore> VulkanStandaloneGFXCore::OpenSession()
{
    if (!m_device) {
        return nullptr;
    }
    // The constructor is private, so the session is built with new here rather than make_unique.
    std::unique_ptr<VulkanStandaloneGFXCore> session(new VulkanStandaloneGFXCore(SessionTag{}, *this));
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = m_queueFamilyIndex;
    // The pool goes into the session, not the device, so recordings on different sessions never
    // share a pool.
    if (m_vk.vkCreateCommandPool(m_device, &poolInfo, nullptr, &session->m_commandPool) != VK_SUCCESS ||
        !session->m_commandPool) {
        session->m_commandPool = VK_NULL_HANDLE;
        session->m_device = VK_NULL_HANDLE; // nothing to hand back
        return nullptr;
    }
    return session;
}

// Undoes a partial Initialize. Each destroy runs only if its handle exists and its entry point was
// loaded, and the device goes before the instance. Clearing m_instance means the guard in
// Initialize does not reject a later call.
void VulkanStandaloneGFXCore::FailInitialize()
{
    if (m_device && m_vk.vkDestroyDevice) {
        m_vk.vkDestroyDevice(m_device, nullptr);
    }
    if (m_instance && m_vk.vkDestroyInstance) {
        m_vk.vkDestroyInstance(m_instance, nullptr);
    }
    m_device = VK_NULL_HANDLE;
    m_queue = VK_NULL_HANDLE;
    m_physicalDevice = VK_NULL_HANDLE;
    m_instance = VK_NULL_HANDLE;
    m_vk = {};
    m_loader->Unload();
}

bool VulkanStandaloneGFXCore::Initialize(bool forceSoftwareDevice, int64_t adapterIndex)
{
    // A second call on an initialised core is rejected rather than creating another instance.
    if (m_instance) {
        return false;
    }
    if (!m_loader || !m_loader->Load()) {
        return false; // Vulkan loader initialization failed
    }

    // Only vkCreateInstance and the layer query are fetched with a null instance; the rest wait
    // for LoadInstanceFunctions.
    m_vk.vkGetInstanceProcAddr = m_loader->GetInstanceProcAddr();
    if (!LoadInstanceFunction(m_vk.vkGetInstanceProcAddr, VK_NULL_HANDLE, "vkCreateInstance", m_vk.vkCreateInstance) ||
        !LoadInstanceFunction(m_vk.vkGetInstanceProcAddr, VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties",
                              m_vk.vkEnumerateInstanceLayerProperties)) {
        FailInitialize(); // Failed to load Vulkan instance functions
        return false;
    }

    // Kept for diagnostics only: the instance enables no layer of its own.
    uint32_t layerCount = 0;
    // Two-call enumeration: the first call gives the count and the second fills the vector. An
    // error result empties it, while a positive result such as VK_INCOMPLETE keeps the count the
    // second call actually wrote.
    if (m_vk.vkEnumerateInstanceLayerProperties(&layerCount, nullptr) == VK_SUCCESS) {
        m_instanceLayers.resize(layerCount);
        if (m_vk.vkEnumerateInstanceLayerProperties(&layerCount, m_instanceLayers.data()) < VK_SUCCESS) {
            layerCount = 0;
        }
        m_instanceLayers.resize(layerCount);
    }

    VkApplicationInfo applicationInfo{};
    applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    applicationInfo.pApplicationName = APPLICATION_NAME;
    applicationInfo.applicationVersion = APPLICATION_VERSION;
    applicationInfo.pEngineName = APPLICATION_NAME;
    applicationInfo.engineVersion = APPLICATION_VERSION;
    applicationInfo.apiVersion = VK_API_VERSION_1_3;

    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &applicationInfo;
    instanceInfo.enabledLayerCount = static_cast<uint32_t>(m_enabledLayers.size());
    instanceInfo.ppEnabledLayerNames = m_enabledLayers.data();

    const VkResult instanceResult = m_vk.vkCreateInstance(&instanceInfo, nullptr, &m_instance);
    if (instanceResult != VK_SUCCESS || !m_instance) {
        m_instance = VK_NULL_HANDLE;
        // The loader found no driver at all: no adapter can be offered.
        if (instanceResult == VK_ERROR_INCOMPATIBLE_DRIVER) {
            std::cout << "Error: No supported adapters were found." << std::endl;
        }
        FailInitialize();
        return false;
    }

    // The order matters: the adapter choice needs the instance functions, and CreateDevice needs
    // the chosen adapter and queue family. A failure at any step tears everything down.
    if (!LoadInstanceFunctions() || !ChoosePhysicalDevice(forceSoftwareDevice, adapterIndex) || !CreateDevice()) {
        FailInitialize();
        return false;
    }
    return true;
}

bool VulkanStandaloneGFXCore::LoadInstanceFunctions()
{
    // Device-level entry points such as vkQueueSubmit are fetched through the instance too; the &&
    // chain stops at the first name the loader cannot resolve.
    const auto gipa = m_vk.vkGetInstanceProcAddr;
    // vkDestroyInstance first: every later failure needs it to undo the instance.
    return LoadInstanceFunction(gipa, m_instance, "vkDestroyInstance", m_vk.vkDestroyInstance) &&
           LoadInstanceFunction(gipa, m_instance, "vkEnumerateDeviceExtensionProperties",
                                m_vk.vkEnumerateDeviceExtensionProperties) &&
           LoadInstanceFunction(gipa, m_instance, "vkCreateDevice", m_vk.vkCreateDevice) &&
           LoadInstanceFunction(gipa, m_instance, "vkGetDeviceQueue", m_vk.vkGetDeviceQueue) &&
           LoadInstanceFunction(gipa, m_instance, "vkCreateCommandPool", m_vk.vkCreateCommandPool) &&
           LoadInstanceFunction(gipa, m_instance, "vkWaitForFences", m_vk.vkWaitForFences) &&
           LoadInstanceFunction(gipa, m_instance, "vkDestroyFence", m_vk.vkDestroyFence) &&
           LoadInstanceFunction(gipa, m_instance, "vkFreeCommandBuffers", m_vk.vkFreeCommandBuffers) &&
           LoadInstanceFunction(gipa, m_instance, "vkEnumeratePhysicalDevices", m_vk.vkEnumeratePhysicalDevices) &&
           LoadInstanceFunction(gipa, m_instance, "vkGetPhysicalDeviceProperties",
                                m_vk.vkGetPhysicalDeviceProperties) &&
           LoadInstanceFunction(gipa, m_instance, "vkGetPhysicalDeviceQueueFamilyProperties",
                                m_vk.vkGetPhysicalDeviceQueueFamilyProperties) &&
           LoadInstanceFunction(gipa, m_instance, "vkAllocateCommandBuffers", m_vk.vkAllocateCommandBuffers) &&
           LoadInstanceFunction(gipa, m_instance, "vkBeginCommandBuffer", m_vk.vkBeginCommandBuffer) &&
           LoadInstanceFunction(gipa, m_instance, "vkEndCommandBuffer", m_vk.vkEndCommandBuffer) &&
           LoadInstanceFunction(gipa, m_instance, "vkCreateFence", m_vk.vkCreateFence) &&
           LoadInstanceFunction(gipa, m_instance, "vkQueueSubmit", m_vk.vkQueueSubmit) &&
           LoadInstanceFunction(gipa, m_instance, "vkGetPhysicalDeviceFeatures2", m_vk.vkGetPhysicalDeviceFeatures2) &&
           LoadInstanceFunction(gipa, m_instance, "vkDestroyDevice", m_vk.vkDestroyDevice) &&
           LoadInstanceFunction(gipa, m_instance, "vkDestroyCommandPool", m_vk.vkDestroyCommandPool);
}

// Describes each adapter by type, compute work-group limit and the flags of each queue family, in
// enumeration order, so the index ChooseAdapter returns maps straight back into physicalDevices.
bool VulkanStandaloneGFXCore::ChoosePhysicalDevice(bool forceSoftwareDevice, int64_t adapterIndex)
{
    uint32_t count = 0;
    std::vector<VkPhysicalDevice> physicalDevices;
    if (m_vk.vkEnumeratePhysicalDevices(m_instance, &count, nullptr) == VK_SUCCESS) {
        physicalDevices.resize(count);
        if (m_vk.vkEnumeratePhysicalDevices(m_instance, &count, physicalDevices.data()) < VK_SUCCESS) {
            count = 0;
        }
        physicalDevices.resize(count);
    }

    std::vector<AdapterDescription> adapters(physicalDevices.size());
    for (size_t i = 0; i < physicalDevices.size(); ++i) {
        VkPhysicalDeviceProperties properties{};
        m_vk.vkGetPhysicalDeviceProperties(physicalDevices[i], &properties);
        adapters[i].deviceType = properties.deviceType;
        adapters[i].maxComputeWorkGroupInvocations = properties.limits.maxComputeWorkGroupInvocations;

        uint32_t familyCount = 0;
        // Queue families use the two-call pattern without a result code, so the filled count is
        // taken as given.
        m_vk.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevices[i], &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        m_vk.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevices[i], &familyCount, families.data());
        for (uint32_t f = 0; f < familyCount; ++f) {
            adapters[i].queueFamilyFlags.push_back(families[f].queueFlags);
        }
    }

    // ChooseAdapter applies the software flag and adapter index and writes its messages to
    // standard output; when there is no choice, for example no adapters at all, Initialize fails.
    const auto choice = ChooseAdapter(adapters, forceSoftwareDevice, adapterIndex, std::cout);
    if (!choice) {
        return false;
    }
    m_physicalDevice = physicalDevices[choice->adapterIndex];
    m_queueFamilyIndex = choice->queueFamilyIndex;
    return true;
}

bool VulkanStandaloneGFXCore::CreateDevice()
{
    uint32_t extensionCount = 0;
    if (m_vk.vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &extensionCount, nullptr) == VK_SUCCESS) {
        m_deviceExtensions.resize(extensionCount);
        if (m_vk.vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &extensionCount,
                                                      m_deviceExtensions.data()) < VK_SUCCESS) {
            extensionCount = 0;
        }
        m_deviceExtensions.resize(extensionCount);
    }

    bool pageableExtension = false;
    for (const auto& extension : m_deviceExtensions) {
        pageableExtension |= std::strcmp(extension.extensionName, PAGEABLE_MEMORY_EXTENSION) == 0;
    }

    // The extension's presence does not promise the feature: ask before enabling it.
    VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT pageableFeatures{};
    pageableFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT;
    bool pageableSupported = false;
    if (pageableExtension) {
        VkPhysicalDeviceFeatures2 features{};
        features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
        features.pNext = &pageableFeatures;
        m_vk.vkGetPhysicalDeviceFeatures2(m_physicalDevice, &features);
        pageableSupported = pageableFeatures.pageableDeviceLocalMemory == VK_TRUE;
        pageableFeatures.pNext = nullptr;
    }

    m_enabledDeviceExtensions.clear();
    // The two names are enabled together when the pageable extension is listed. They point to
    // string literals, so the vector stays valid for the core's lifetime and can be copied into
    // sessions.
    if (pageableExtension) {
        m_enabledDeviceExtensions.push_back(PAGEABLE_MEMORY_EXTENSION);
        m_enabledDeviceExtensions.push_back(MEMORY_PRIORITY_EXTENSION);
    }

    const float queuePriority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = m_queueFamilyIndex;
    // One queue at priority 1.0, shared by the device and all sessions through the queue mutex.
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &queuePriority;

    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The feature struct is chained only when the query reported support, so a device without it
    // is never asked to enable the feature.
    deviceInfo.pNext = pageableSupported ? &pageableFeatures : nullptr;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(m_enabledDeviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = m_enabledDeviceExtensions.data();
    // Set after the query so that the chained struct requests the feature; when the struct is not
    // chained, this write has no effect.
    pageableFeatures.pageableDeviceLocalMemory = VK_TRUE;

    if (m_vk.vkCreateDevice(m_physicalDevice, &deviceInfo, nullptr, &m_device) != VK_SUCCESS || !m_device) {
        m_device = VK_NULL_HANDLE;
        return false;
    }

    // Queue 0 of the chosen family is the only queue created; a null queue fails Initialize, which
    // then destroys the device.
    m_vk.vkGetDeviceQueue(m_device, m_queueFamilyIndex, 0, &m_queue);
    if (!m_queue) {
        return false;
    }

    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = m_queueFamilyIndex;
    // This pool belongs to the device core itself; sessions make their own in OpenSession.
    if (m_vk.vkCreateCommandPool(m_device, &poolInfo, nullptr, &m_commandPool) != VK_SUCCESS || !m_commandPool) {
        m_commandPool = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Null before Initialize or for a null name; FailInitialize clears the table, so after a failed
// Initialize this returns null again.
PFN_vkVoidFunction VulkanStandaloneGFXCore::GetInstanceProcAddr(const char* name)
{
    if (!m_vk.vkGetInstanceProcAddr || !name) {
        return nullptr;
    }
    return m_vk.vkGetInstanceProcAddr(m_instance, name);
}

ReturnCode VulkanStandaloneGFXCore::StartRecording()
{
    if (!m_device) {
        return VRHI_NOT_INITIALIZED;
    }
    if (m_commandBuffer) {
        return VRHI_FAILED; // one recording at a time
    }

    // Non-blocking: retires whatever has already signalled, so buffers from finished submissions
    // go back to the pool before a new one is allocated.
    CollectFinishedWork(false);

    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = m_commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkResult result = m_vk.vkAllocateCommandBuffers(m_device, &allocateInfo, &commandBuffer);
    if (result != VK_SUCCESS) {
        return ToReturnCode(result);
    }

    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // Each buffer is recorded and submitted once, then freed rather than reset.
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    result = m_vk.vkBeginCommandBuffer(commandBuffer, &beginInfo);
    if (result != VK_SUCCESS) {
        // The buffer is not yet stored in m_commandBuffer, so a failed begin frees it here and
        // leaves no recording open.
        m_vk.vkFreeCommandBuffers(m_device, m_commandPool, 1, &commandBuffer);
        return ToReturnCode(result);
    }

    // The value is raised only for a recording that exists, so it always names one that will signal.
    ++m_currentFenceValue;
    // Example: the counter starts at 1, so the first recording gets value 2. StopRecording tags
    // its fence and buffer with 2, and the completed value reaches 2 once CollectFinishedWork sees
    // that fence signal.
    m_commandBuffer = commandBuffer;
    return VRHI_SUCCESS;
}

ReturnCode VulkanStandaloneGFXCore::StopRecording(VkFence* outFence)
{
    if (!m_commandBuffer) {
        return VRHI_FAILED; // nothing is being recorded
    }

    VkCommandBuffer commandBuffer = m_commandBuffer;
    // Cleared first, so every path out, failed or not, leaves no recording open and StartRecording
    // may run again.
    m_commandBuffer = VK_NULL_HANDLE;
    auto abandon = [&](VkResult result) {
        // Neither submitted nor in flight: hand the buffer straight back to the pool.
        m_vk.vkFreeCommandBuffers(m_device, m_commandPool, 1, &commandBuffer);
        return ToReturnCode(result);
    };

    VkResult result = m_vk.vkEndCommandBuffer(commandBuffer);
    if (result != VK_SUCCESS) {
        return abandon(result);
    }

    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    result = m_vk.vkCreateFence(m_device, &fenceInfo, nullptr, &fence);
    if (result != VK_SUCCESS) {
        return abandon(result);
    }

    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    {
        // Only the submit is locked: the queue is shared with the device and every session, while
        // the buffer and fence belong to this core alone.
        const std::lock_guard<std::mutex> queueLock(*m_queueMutex);
        result = m_vk.vkQueueSubmit(m_queue, 1, &submitInfo, fence);
    }
    if (result != VK_SUCCESS) {
        // The fence never reached the queue, so it is destroyed here instead of being queued.
        m_vk.vkDestroyFence(m_device, fence, nullptr);
        return abandon(result);
    }

    // Both queues grow in submission order, with one entry per submit; CollectFinishedWork relies
    // on this to retire them front first.
    m_inFlightFences.emplace_back(m_currentFenceValue, fence);
    m_inFlightCommandBuffers.emplace_back(commandBuffer, m_currentFenceValue);
    // The fence stays owned by the core. CollectFinishedWork destroys it once it has signalled, so
    // a caller must not use it once it may have been collected, for example after the next
    // StartRecording.
    if (outFence) {
        *outFence = fence;
    }
    return VRHI_SUCCESS;
}

// With wait false, each fence is polled with a zero timeout; with wait true, the call blocks on
// each fence in turn.
void VulkanStandaloneGFXCore::CollectFinishedWork(bool wait)
{
    // Fences are checked in submission order. The loop stops at the first one not yet signalled or
    // on an error, so the completed value only moves forward and never passes an unfinished
    // submission.
    while (!m_inFlightFences.empty()) {
        const auto [value, fence] = m_inFlightFences.front();
        const VkResult status = m_vk.vkWaitForFences(m_device, 1, &fence, VK_TRUE, wait ? UINT64_MAX : 0);
        if (status != VK_SUCCESS) {
            break;
        }
        m_vk.vkDestroyFence(m_device, fence, nullptr);
        m_completedFenceValue = value;
        m_inFlightFences.pop_front();
    }
    // A buffer is freed once its value is at or below the completed value. Example: with buffers
    // tagged 2, 3 and 4 and fences 2 and 3 signalled, the completed value is 3 and the first two
    // are freed.
    while (!m_inFlightCommandBuffers.empty() && m_inFlightCommandBuffers.front().second <= m_completedFenceValue) {
        m_vk.vkFreeCommandBuffers(m_device, m_commandPool, 1, &m_inFlightCommandBuffers.front().first);
        m_inFlightCommandBuffers.pop_front();
    }
}

} // namespace Velmar::RHI::Standalone::Vulkan
