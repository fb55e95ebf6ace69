/*
 * Builds Vulkan-backed RHI runtimes for tests in two ways: StandaloneVulkanRuntime lets the
 * library's factory create its own Vulkan device, while HostVulkanCore makes the instance, device,
 * queue and command pool itself through a loader opened with dlopen and hands the library a
 * function table to use them. The host core turns each recording into a submission with its own
 * fence and a rising fence value, and frees submissions in order as they complete.
 * VulkanRuntimeTest runs each test on both kinds, and its teardown releases the runtime before
 * draining the host core's validation messages into test failures.
 */
#include "VulkanTesting/VulkanHarness.h"

#include <dlfcn.h>

#include <cstring>

namespace Velmar::RHI::Tests {

// ---- Standalone --------------------------------------------------------------------------------

ReturnCode StandaloneVulkanRuntime::Create(bool debugLayer)
{
    // Initialize runs only when Make succeeded; otherwise Make's status is returned unchanged.
    const ReturnCode status = Make(debugLayer);
    return status == VRHI_SUCCESS ? Initialize() : status;
}

ReturnCode StandaloneVulkanRuntime::Make(bool debugLayer)
{
    // Any runtime from an earlier Create is released first, so calling Create twice does not hold
    // two.
    Release();
    RHIFactory* factory = nullptr;
    ReturnCode status = Velmar_RHI_CreateRHIFactory(&factory);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    status = Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Vulkan);
    if (status == VRHI_SUCCESS && debugLayer) {
        status = Velmar_RHI_RHIFactory_ForceEnableDebugLayer(factory);
    }
    RHIRuntime* runtime = nullptr;
    if (status == VRHI_SUCCESS) {
        status = Velmar_RHI_RHIFactory_Create(factory, &runtime);
    }
    // The factory is released on every path once it exists; the runtime it produced is kept past
    // that release.
    Velmar_RHI_RHIFactory_Release(factory);
    if (status == VRHI_SUCCESS) {
        // m_Runtime is set only on full success, so it stays null after any failure here.
        m_Runtime = runtime;
    }
    return status;
}

ReturnCode StandaloneVulkanRuntime::Initialize()
{
    // Returns VRHI_NOT_INITIALIZED when Make produced no runtime; after a failed initialization
    // the runtime is released so no half-initialized one survives.
    if (!m_Runtime) {
        return VRHI_NOT_INITIALIZED;
    }
    const ReturnCode status = Velmar_RHI_RHIRuntime_Initialize(m_Runtime);
    if (status != VRHI_SUCCESS) {
        Release();
    }
    return status;
}

void StandaloneVulkanRuntime::Release()
{
    if (m_Runtime) {
        Velmar_RHI_RHIRuntime_Release(m_Runtime);
        // Nulling the pointer makes Release safe to repeat, which Make, Initialize and
        // ReleaseRuntime rely on.
        m_Runtime = nullptr;
    }
}

// ---- Host core ---------------------------------------------------------------------------------

namespace {

// Recovers the core from the user_data pointer the table's callbacks receive.
HostVulkanCore* Self(void* user)
{
    return static_cast<HostVulkanCore*>(user);
}

// On a non-success VkResult, records a non-fatal gtest failure naming the call text and the code,
// then returns false from the enclosing function, so it fits only functions returning bool such as
// Create.
#define HOST_CHECK(call)                                                                                               \
    do {                                                                                                               \
        const VkResult result_ = (call);                                                                               \
        if (result_ != VK_SUCCESS) {                                                                                   \
            ADD_FAILURE() << #call << " failed with VkResult " << result_;                                             \
            return false;                                                                                              \
        }                                                                                                              \
    } while (0)

} // namespace

VKAPI_ATTR VkBool32 VKAPI_CALL HostVulkanCore::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                         VkDebugUtilsMessageTypeFlagsEXT types,
                                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    // The loader's own notes (general warnings such as "layers added from the environment") are not
    // findings; every validation or performance warning and every error is.
    const bool error = severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    const bool warning = severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    const bool finding =
        types & (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT);
    // An error of any type is kept, a general one included; a message without text is stored as
    // "(no message)".
    if (error || (warning && finding)) {
        Self(user)->m_Messages.emplace_back(data && data->pMessage ? data->pMessage : "(no message)");
    }
    return VK_FALSE;
}

bool HostVulkanCore::Create()
{
    // The loader is opened at run time and every other entry point is reached through
    // vkGetInstanceProcAddr, which the table also passes on to the library.
    void* library = dlopen("libvulkan.so.1", RTLD_NOW);
    if (!library) {
        ADD_FAILURE() << "libvulkan.so.1 cannot be loaded";
        return false;
    }
    // The shared_ptr's deleter calls dlclose when the last holder lets go.
    m_Library = std::shared_ptr<void>(library, [](void* handle) { dlclose(handle); });
    m_GetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (!m_GetInstanceProcAddr) {
        ADD_FAILURE() << "libvulkan.so.1 has no vkGetInstanceProcAddr";
        return false;
    }
    auto createInstance =
        reinterpret_cast<PFN_vkCreateInstance>(m_GetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));

    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &HostVulkanCore::OnMessage;
    // Messages land in this object's m_Messages, so the core must stay at this address while the
    // instance exists.
    messengerInfo.pUserData = this;

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Velmar host core test";
    application.apiVersion = VK_API_VERSION_1_3;
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pNext = &messengerInfo; // also covers instance creation and destruction
    instanceInfo.pApplicationInfo = &application;
    instanceInfo.enabledExtensionCount = 1;
    instanceInfo.ppEnabledExtensionNames = extensions;
    HOST_CHECK(createInstance(&instanceInfo, nullptr, &m_Instance));

    HOST_CHECK(Load<PFN_vkCreateDebugUtilsMessengerEXT>("vkCreateDebugUtilsMessengerEXT")(m_Instance, &messengerInfo,
                                                                                         nullptr, &m_Messenger));

    // Asking for one handle returns only the first device; VK_INCOMPLETE signals that more exist
    // and is accepted.
    uint32_t count = 1;
    const VkResult enumerated =
        Load<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices")(m_Instance, &count, &m_PhysicalDevice);
    if ((enumerated != VK_SUCCESS && enumerated != VK_INCOMPLETE) || count == 0) {
        ADD_FAILURE() << "no Vulkan device";
        return false;
    }

    auto familyProperties =
        Load<PFN_vkGetPhysicalDeviceQueueFamilyProperties>("vkGetPhysicalDeviceQueueFamilyProperties");
    uint32_t familyCount = 0;
    familyProperties(m_PhysicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    familyProperties(m_PhysicalDevice, &familyCount, families.data());
    constexpr VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    // familyCount marks not-found: only a family with graphics, compute and transfer bits all set
    // is taken, the first such one.
    m_QueueFamily = familyCount;
    for (uint32_t f = 0; f < familyCount; ++f) {
        if ((families[f].queueFlags & wanted) == wanted) {
            m_QueueFamily = f;
            break;
        }
    }
    if (m_QueueFamily == familyCount) {
        ADD_FAILURE() << "no graphics, compute and transfer queue";
        return false;
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = m_QueueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    HOST_CHECK(Load<PFN_vkCreateDevice>("vkCreateDevice")(m_PhysicalDevice, &deviceInfo, nullptr, &m_Device));
    Load<PFN_vkGetDeviceQueue>("vkGetDeviceQueue")(m_Device, m_QueueFamily, 0, &m_Queue);

    // No reset flag is set: command buffers are never reset, each is allocated in StartRecording
    // and freed in Retire once its fence signals.
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = m_QueueFamily;
    HOST_CHECK(Load<PFN_vkCreateCommandPool>("vkCreateCommandPool")(m_Device, &poolInfo, nullptr, &m_Pool));

    // The callbacks are capture-free lambdas, so they convert to plain function pointers and reach
    // this object only through user_data; the core must therefore outlive any runtime built on it
    // and must not move.
    m_Table.user_data = this;
    m_Table.GetGFXAPI = [](void*) { return GFXAPI::Vulkan; };
    m_Table.GetInstance = [](void* user) { return Self(user)->m_Instance; };
    m_Table.GetDevice = [](void* user) { return Self(user)->m_Device; };
    m_Table.GetPhysicalDevice = [](void* user) { return Self(user)->m_PhysicalDevice; };
    m_Table.GetCommandBuffer = [](void* user) { return Self(user)->m_CommandBuffer; };
    // Each lookup is counted in m_ProcAddrLookups and resolved against the core's own instance.
    m_Table.GetInstanceProcAddr = [](void* user, const char* name) {
        ++Self(user)->m_ProcAddrLookups;
        return reinterpret_cast<VelmarVkVoidFunction>(Self(user)->m_GetInstanceProcAddr(Self(user)->m_Instance, name));
    };
    m_Table.GetCurrentFenceValue = [](void* user) { return Self(user)->m_CurrentFenceValue; };
    m_Table.GetCompletedFenceValue = [](void* user) { return Self(user)->CompletedFenceValue(); };
    m_Table.GetBufferInfo = [](void* user, uint64_t handle, VulkanBufferInfo* info) -> ReturnCode {
        auto found = Self(user)->m_HostBuffers.find(handle);
        if (found == Self(user)->m_HostBuffers.end() || !info) {
            return VRHI_INVALID_ARGUMENT;
        }
        *info = found->second;
        return VRHI_SUCCESS;
    };
    // Every call is logged with its handle and layout before the lookup, so unknown handles are
    // recorded too; the stored info comes back with its layout replaced by the one asked for.
    m_Table.GetTextureInfo = [](void* user, uint64_t handle, uint32_t layout, VulkanTextureInfo* info) -> ReturnCode {
        Self(user)->m_TextureInfoCalls.emplace_back(handle, layout);
        auto found = Self(user)->m_HostTextures.find(handle);
        if (found == Self(user)->m_HostTextures.end() || !info) {
            return VRHI_INVALID_ARGUMENT;
        }
        *info = found->second;
        info->layout = layout;
        return VRHI_SUCCESS;
    };
    m_Table.StartRecording = [](void* user) { return Self(user)->StartRecording(); };
    m_Table.StopRecording = [](void* user, VkFence_T** fence) { return Self(user)->StopRecording(fence); };
    return true;
}

// WaitIdle retires the finished submissions, destroying their fences and freeing their command
// buffers, before the pool and device go; an open recording's buffer is freed apart.
HostVulkanCore::~HostVulkanCore()
{
    if (m_Device) {
        WaitIdle();
        if (m_CommandBuffer) {
            Load<PFN_vkFreeCommandBuffers>("vkFreeCommandBuffers")(m_Device, m_Pool, 1, &m_CommandBuffer);
        }
        if (m_Pool) {
            Load<PFN_vkDestroyCommandPool>("vkDestroyCommandPool")(m_Device, m_Pool, nullptr);
        }
        Load<PFN_vkDestroyDevice>("vkDestroyDevice")(m_Device, nullptr);
    }
    if (m_Instance) {
        if (m_Messenger) {
            Load<PFN_vkDestroyDebugUtilsMessengerEXT>("vkDestroyDebugUtilsMessengerEXT")(m_Instance, m_Messenger,
                                                                                         nullptr);
        }
        Load<PFN_vkDestroyInstance>("vkDestroyInstance")(m_Instance, nullptr);
    }
}

uint64_t HostVulkanCore::AddHostBuffer(const VulkanBufferInfo& info)
{
    // Buffers and textures draw from one counter, so a handle names at most one entry across both
    // maps.
    const uint64_t handle = m_NextHandle++;
    m_HostBuffers[handle] = info;
    return handle;
}

uint64_t HostVulkanCore::AddHostTexture(const VulkanTextureInfo& info)
{
    const uint64_t handle = m_NextHandle++;
    m_HostTextures[handle] = info;
    return handle;
}

ReturnCode HostVulkanCore::StartRecording()
{
    // Refuses a second recording while one is open, then retires finished work before allocating
    // and beginning a fresh one-time command buffer.
    if (m_CommandBuffer) {
        return VRHI_FAILED;
    }
    Retire();
    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = m_Pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    if (Load<PFN_vkAllocateCommandBuffers>("vkAllocateCommandBuffers")(m_Device, &allocateInfo, &m_CommandBuffer) !=
        VK_SUCCESS) {
        m_CommandBuffer = VK_NULL_HANDLE;
        return VRHI_FAILED;
    }
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Load<PFN_vkBeginCommandBuffer>("vkBeginCommandBuffer")(m_CommandBuffer, &beginInfo);
    // The value rises only when a recording actually starts; StopRecording tags the submission
    // with it, so GetCurrentFenceValue reports the newest recording's value.
    ++m_CurrentFenceValue;
    return VRHI_SUCCESS;
}

// Each submission gets its own new fence and joins m_InFlight with the current fence value and its
// command buffer, both kept until Retire sees the fence signaled.
ReturnCode HostVulkanCore::StopRecording(VkFence* fence)
{
    if (!m_CommandBuffer) {
        return VRHI_FAILED;
    }
    Load<PFN_vkEndCommandBuffer>("vkEndCommandBuffer")(m_CommandBuffer);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence submitted = VK_NULL_HANDLE;
    Load<PFN_vkCreateFence>("vkCreateFence")(m_Device, &fenceInfo, nullptr, &submitted);
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &m_CommandBuffer;
    const VkResult result = Load<PFN_vkQueueSubmit>("vkQueueSubmit")(m_Queue, 1, &submitInfo, submitted);
    m_InFlight.push_back({m_CurrentFenceValue, submitted, m_CommandBuffer});
    // Clearing the handle closes the recording, so StartRecording may begin the next one.
    m_CommandBuffer = VK_NULL_HANDLE;
    if (fence) {
        *fence = submitted;
    }
    return result == VK_SUCCESS ? VRHI_SUCCESS : VRHI_FAILED;
}

// Frees what the GPU has finished; a fence handed out lives until the next start of recording.
void HostVulkanCore::Retire()
{
    // Submissions retire strictly in order, the loop stopping at the first unsignaled fence: with
    // values 3, 4 and 5 in flight and only 3 and 4 done, both are freed and the completed value
    // becomes 4 while 5 stays.
    auto getStatus = Load<PFN_vkGetFenceStatus>("vkGetFenceStatus");
    while (!m_InFlight.empty() && getStatus(m_Device, m_InFlight.front().fence) == VK_SUCCESS) {
        const Submission done = m_InFlight.front();
        m_InFlight.pop_front();
        m_CompletedFenceValue = done.value;
        Load<PFN_vkDestroyFence>("vkDestroyFence")(m_Device, done.fence, nullptr);
        Load<PFN_vkFreeCommandBuffers>("vkFreeCommandBuffers")(m_Device, m_Pool, 1, &done.commandBuffer);
    }
}

uint64_t HostVulkanCore::CompletedFenceValue()
{
    // Makes the same in-order scan as Retire but frees nothing, so fences already handed out stay
    // valid; it takes values only from signaled submissions in order, so the result does not go
    // back.
    auto getStatus = Load<PFN_vkGetFenceStatus>("vkGetFenceStatus");
    for (const Submission& submission : m_InFlight) {
        if (getStatus(m_Device, submission.fence) != VK_SUCCESS) {
            break;
        }
        m_CompletedFenceValue = submission.value;
    }
    return m_CompletedFenceValue;
}

void HostVulkanCore::WaitIdle()
{
    // Once the queue is idle its submissions have finished, so Retire can free them.
    Load<PFN_vkQueueWaitIdle>("vkQueueWaitIdle")(m_Queue);
    Retire();
}

std::vector<std::string> HostVulkanCore::TakeMessages()
{
    // Leaves the list empty, so each message is reported once.
    return std::exchange(m_Messages, {});
}

// Builds a runtime over the core's table with the same factory steps as
// StandaloneVulkanRuntime::Make plus UseGFXCore, then initializes it; *runtime is written only on
// success, and a runtime that fails to initialize is released here.
ReturnCode CreateRuntimeOnHostCore(const HostVulkanCore& core, RHIRuntime** runtime, bool debugLayer)
{
    RHIFactory* factory = nullptr;
    ReturnCode status = Velmar_RHI_CreateRHIFactory(&factory);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    status = Velmar_RHI_RHIFactory_UseGFXCore(factory, &core.Table());
    if (status == VRHI_SUCCESS) {
        status = Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Vulkan);
    }
    if (status == VRHI_SUCCESS && debugLayer) {
        status = Velmar_RHI_RHIFactory_ForceEnableDebugLayer(factory);
    }
    RHIRuntime* created = nullptr;
    if (status == VRHI_SUCCESS) {
        status = Velmar_RHI_RHIFactory_Create(factory, &created);
    }
    Velmar_RHI_RHIFactory_Release(factory);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    status = Velmar_RHI_RHIRuntime_Initialize(created);
    if (status != VRHI_SUCCESS) {
        Velmar_RHI_RHIRuntime_Release(created);
        return status;
    }
    *runtime = created;
    return VRHI_SUCCESS;
}

// ---- Fixture -----------------------------------------------------------------------------------

void PrintTo(VulkanHarnessKind kind, std::ostream* os)
{
    *os << (kind == VulkanHarnessKind::Standalone ? "Standalone" : "HostCore");
}

// Gives each parameter a test-name suffix, Standalone or HostCore.
std::string VulkanHarnessName(const ::testing::TestParamInfo<VulkanHarnessKind>& info)
{
    return info.param == VulkanHarnessKind::Standalone ? "Standalone" : "HostCore";
}

void VulkanRuntimeTest::SetUp()
{
    // The base SetUp runs first; a failed ASSERT below ends SetUp at once and gtest then skips the
    // test body.
    VulkanValidatedTest::SetUp();
    if (GetParam() == VulkanHarnessKind::Standalone) {
        ASSERT_EQ(m_Standalone.Create(), VRHI_SUCCESS) << "the standalone Vulkan device must come up on lavapipe";
        // Borrowed: m_Standalone owns this runtime, which is why ReleaseRuntime frees it through
        // m_Standalone while a host-core runtime is released directly.
        m_Runtime = m_Standalone.Get();
    } else {
        // The core is made before the runtime because the runtime is built over the core's table.
        m_HostCore = std::make_unique<HostVulkanCore>();
        ASSERT_TRUE(m_HostCore->Create());
        ASSERT_EQ(CreateRuntimeOnHostCore(*m_HostCore, &m_Runtime), VRHI_SUCCESS);
    }
}

void VulkanRuntimeTest::ReleaseRuntime()
{
    if (GetParam() == VulkanHarnessKind::Standalone) {
        m_Standalone.Release();
    } else if (m_Runtime) {
        Velmar_RHI_RHIRuntime_Release(m_Runtime);
    }
    m_Runtime = nullptr;
}

void VulkanRuntimeTest::TearDown()
{
    // The runtime goes first, so messages raised while it is released are among those drained
    // below; the core is waited on, reported and destroyed before the base TearDown runs.
    ReleaseRuntime();
    if (m_HostCore) {
        m_HostCore->WaitIdle();
        for (const std::string& message : m_HostCore->TakeMessages()) {
            // Each validation message becomes a non-fatal failure of the test that raised it.
            ADD_FAILURE() << "Vulkan validation: " << message;
        }
        m_HostCore.reset();
    }
    VulkanValidatedTest::TearDown();
}

} // namespace Velmar::RHI::Tests
