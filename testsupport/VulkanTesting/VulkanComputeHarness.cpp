// The harness calls the loader directly, apart from the library's own entry-point table.
#undef VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "VulkanTesting/VulkanComputeHarness.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <stdexcept>

namespace Velmar::Testing {

namespace {

// Turns any result other than VK_SUCCESS, positive codes such as VK_INCOMPLETE included, into
// std::runtime_error naming the call and the numeric code, for example "vkCreateDevice failed:
// -3".
void Check(VkResult result, const char* what)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(int(result)));
}

// Storage, and any value outside the enum, falls through to VK_DESCRIPTOR_TYPE_STORAGE_BUFFER.
// AddKernel and Run both use this mapping, so a kernel's set layout and the descriptor writes made
// for it agree.
VkDescriptorType DescriptorType(Binding binding)
{
    switch (binding) {
    case Binding::Uniform: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case Binding::StorageTexelHalf: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case Binding::Storage: break;
    }
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// Serves both the instance-creation chain and the messenger proper; user is the State's messages
// vector. General-type messages are dropped unless they are errors, so the warnings kept are
// validation or performance ones. VK_FALSE lets the call that raised the message go on.
VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                         VkDebugUtilsMessageTypeFlagsEXT type,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    // The loader's general notes (such as the layers taken from the environment) are not findings.
    if (type == VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT && severity != VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        return VK_FALSE;
    static_cast<std::vector<std::string>*>(user)->push_back(data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

// HarnessBuffer keeps its handles as uint64_t, since its header includes no Vulkan types; Handle
// and Value convert through uintptr_t in the two directions, and a zero value maps to
// VK_NULL_HANDLE.
template <typename T>
T Handle(uint64_t value)
{
    return reinterpret_cast<T>(static_cast<uintptr_t>(value));
}

template <typename T>
uint64_t Value(T handle)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

} // namespace

// Scans the GUARD_BYTES that follow the bound range in the mapped memory; CreateBuffer filled them
// with GUARD_VALUE and no descriptor covers them, so any other byte there came from a write past
// Size().
bool HarnessBuffer::GuardIntact() const
{
    const uint8_t* guard = Bytes() + m_Size;
    return std::all_of(guard, guard + GUARD_BYTES, [](uint8_t v) { return v == GUARD_VALUE; });
}

// Holds every Vulkan object of the harness: the constructor creates them in order and the
// destructor tears them down in reverse, while kernels and buffers grow through AddKernel and
// CreateBuffer.
struct VulkanComputeHarness::State {
    struct Kernel {
        KernelLayout layout;
        std::vector<VkDescriptorSetLayout> setLayouts; // empty ones below layout.set, then the kernel's
        VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };

    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t family = 0;
    uint32_t memoryType = 0;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkDescriptorSetLayout emptyLayout = VK_NULL_HANDLE;
    std::vector<Kernel> kernels;
    std::list<HarnessBuffer> buffers; // stable addresses
    std::vector<std::string> messages;

    // Releases view, buffer and memory in that order, the view first since it refers to the
    // buffer; each is skipped when its handle is zero, so a buffer left half-built by a throwing
    // CreateBuffer is freed as well.
    void Destroy(HarnessBuffer& b)
    {
        if (b.m_View)
            vkDestroyBufferView(device, Handle<VkBufferView>(b.m_View), nullptr);
        if (b.m_Buffer)
            vkDestroyBuffer(device, Handle<VkBuffer>(b.m_Buffer), nullptr);
        if (b.m_Memory)
            vkFreeMemory(device, Handle<VkDeviceMemory>(b.m_Memory), nullptr);
        b = HarnessBuffer{};
    }
};

// Makes instance, messenger, first physical device, one compute queue, a host-visible coherent
// memory type, command pool, one command buffer, a fence and an empty set layout, throwing
// std::runtime_error at the first step that fails.
VulkanComputeHarness::VulkanComputeHarness() : m_State(std::make_unique<State>())
{
    State& s = *m_State;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "velmar-kernel-tests";
    app.apiVersion = VK_API_VERSION_1_2;
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
    VkDebugUtilsMessengerCreateInfoEXT messenger{};
    messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = OnMessage;
    messenger.pUserData = &s.messages;
    VkInstanceCreateInfo instance{};
    instance.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Chaining the messenger info here catches messages raised while the instance is created or
    // destroyed, when s.messenger does not exist.
    instance.pNext = &messenger;
    instance.pApplicationInfo = &app;
    instance.enabledExtensionCount = 1;
    instance.ppEnabledExtensionNames = extensions;
    Check(vkCreateInstance(&instance, nullptr, &s.instance), "vkCreateInstance");
    auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (!createMessenger)
        throw std::runtime_error("no debug utils messenger");
    Check(createMessenger(s.instance, &messenger, nullptr, &s.messenger), "vkCreateDebugUtilsMessengerEXT");

    // Asking for one handle makes the loader return only the first device, with VK_INCOMPLETE when
    // more exist, which is why that result is accepted.
    uint32_t count = 1;
    VkResult enumerated = vkEnumeratePhysicalDevices(s.instance, &count, &s.physical);
    if ((enumerated != VK_SUCCESS && enumerated != VK_INCOMPLETE) || count == 0)
        throw std::runtime_error("no Vulkan device");

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(s.physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(s.physical, &familyCount, families.data());
    // familyCount serves as the not-found marker, being no valid index, so if no family has the
    // compute bit the check below throws; the memory-type search uses memoryTypeCount the same
    // way.
    s.family = familyCount;
    for (uint32_t f = 0; f < familyCount; ++f)
        if (families[f].queueFlags & VK_QUEUE_COMPUTE_BIT) {
            s.family = f;
            break;
        }
    if (s.family == familyCount)
        throw std::runtime_error("no compute queue");
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(s.physical, &memory);
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    s.memoryType = memory.memoryTypeCount;
    for (uint32_t t = 0; t < memory.memoryTypeCount; ++t)
        if ((memory.memoryTypes[t].propertyFlags & wanted) == wanted) {
            s.memoryType = t;
            break;
        }
    if (s.memoryType == memory.memoryTypeCount)
        throw std::runtime_error("no host-visible memory");

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = s.family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo device{};
    device.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device.queueCreateInfoCount = 1;
    device.pQueueCreateInfos = &queue; // no features: plain compute programs need none
    Check(vkCreateDevice(s.physical, &device, nullptr, &s.device), "vkCreateDevice");
    vkGetDeviceQueue(s.device, s.family, 0, &s.queue);

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = s.family;
    Check(vkCreateCommandPool(s.device, &pool, nullptr, &s.commandPool), "vkCreateCommandPool");
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = s.commandPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    Check(vkAllocateCommandBuffers(s.device, &alloc, &s.commands), "vkAllocateCommandBuffers");
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created unsignaled, as the submission in Run needs; Run resets it after each wait so the
    // next submission finds it unsignaled again.
    Check(vkCreateFence(s.device, &fence, nullptr, &s.fence), "vkCreateFence");

    // A set layout with no bindings, shared by every kernel for the sets below its
    // KernelLayout::set.
    VkDescriptorSetLayoutCreateInfo empty{};
    empty.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    Check(vkCreateDescriptorSetLayout(s.device, &empty, nullptr, &s.emptyLayout), "vkCreateDescriptorSetLayout");
}

// Waits for the device to go idle, then frees buffers, kernels and pool objects before the device,
// and the messenger before the instance; device objects are skipped when no device was made.
VulkanComputeHarness::~VulkanComputeHarness()
{
    State& s = *m_State;
    if (s.device) {
        vkDeviceWaitIdle(s.device);
        for (HarnessBuffer& b : s.buffers)
            s.Destroy(b);
        // Only back() belongs to the kernel; the entries before it are the shared emptyLayout,
        // destroyed once below.
        for (State::Kernel& k : s.kernels) {
            vkDestroyPipeline(s.device, k.pipeline, nullptr);
            vkDestroyPipelineLayout(s.device, k.pipelineLayout, nullptr);
            vkDestroyDescriptorSetLayout(s.device, k.setLayouts.back(), nullptr);
        }
        vkDestroyDescriptorSetLayout(s.device, s.emptyLayout, nullptr);
        vkDestroyFence(s.device, s.fence, nullptr);
        vkDestroyCommandPool(s.device, s.commandPool, nullptr);
        vkDestroyDevice(s.device, nullptr);
    }
    if (s.messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(s.instance, "vkDestroyDebugUtilsMessengerEXT"));
        destroy(s.instance, s.messenger, nullptr);
    }
    if (s.instance)
        vkDestroyInstance(s.instance, nullptr);
}

const std::vector<std::string>& VulkanComputeHarness::Messages() const { return m_State->messages; }

// Builds one descriptor-set layout from layout.bindings, binding b in slot b, a pipeline layout of
// layout.set empty sets plus that one, and a compute pipeline from the SPIR-V at entryPoint. The
// returned id is the kernel's index in s.kernels, which only grows.
KernelId VulkanComputeHarness::AddKernel(const void* spirv, size_t bytes, const KernelLayout& layout, const char* entryPoint)
{
    State& s = *m_State;
    State::Kernel kernel;
    kernel.layout = layout;
    std::vector<VkDescriptorSetLayoutBinding> bindings(layout.bindings.size());
    for (uint32_t b = 0; b < bindings.size(); ++b)
        bindings[b] = {b, DescriptorType(layout.bindings[b]), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = uint32_t(bindings.size());
    setInfo.pBindings = bindings.data();
    VkDescriptorSetLayout own;
    Check(vkCreateDescriptorSetLayout(s.device, &setInfo, nullptr, &own), "vkCreateDescriptorSetLayout");
    // For layout.set = 2 this yields {emptyLayout, emptyLayout, own}, so own sits at index 2 as
    // the program expects.
    kernel.setLayouts.assign(layout.set, s.emptyLayout);
    kernel.setLayouts.push_back(own);

    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, layout.pushConstantBytes};
    VkPipelineLayoutCreateInfo pipelineLayout{};
    pipelineLayout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayout.setLayoutCount = uint32_t(kernel.setLayouts.size());
    pipelineLayout.pSetLayouts = kernel.setLayouts.data();
    // The range is passed only for a nonzero size; with pushConstantBytes 0 the count is 0 and the
    // pointer is ignored.
    pipelineLayout.pushConstantRangeCount = layout.pushConstantBytes > 0 ? 1 : 0;
    pipelineLayout.pPushConstantRanges = &push;
    Check(vkCreatePipelineLayout(s.device, &pipelineLayout, nullptr, &kernel.pipelineLayout), "vkCreatePipelineLayout");

    VkShaderModuleCreateInfo module{};
    module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    module.codeSize = bytes;
    module.pCode = static_cast<const uint32_t*>(spirv);
    VkShaderModule shader;
    Check(vkCreateShaderModule(s.device, &module, nullptr, &shader), "vkCreateShaderModule");
    VkComputePipelineCreateInfo pipeline{};
    pipeline.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipeline.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_COMPUTE_BIT,
                      shader, entryPoint, nullptr};
    pipeline.layout = kernel.pipelineLayout;
    const VkResult created = vkCreateComputePipelines(s.device, VK_NULL_HANDLE, 1, &pipeline, nullptr, &kernel.pipeline);
    // The module is needed only while the pipeline is created, so it is destroyed before the
    // result is checked, on success and failure alike.
    vkDestroyShaderModule(s.device, shader, nullptr);
    Check(created, "vkCreateComputePipelines");
    s.kernels.push_back(std::move(kernel));
    return KernelId{uint32_t(s.kernels.size() - 1)};
}

// The buffer joins s.buffers before any Vulkan call and each handle is stored as soon as it
// exists, so a throw at a later step leaves the parts made so far for Destroy in the destructor.
HarnessBuffer& VulkanComputeHarness::CreateBuffer(uint64_t size, bool halfTexels)
{
    State& s = *m_State;
    HarnessBuffer& b = s.buffers.emplace_back();
    // Sizes below 4 are raised to 4, so CreateBuffer(0) gives a 4-byte buffer and Size() reports
    // 4.
    b.m_Size = std::max<uint64_t>(size, 4);
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // The guard shares the VkBuffer and its memory but lies outside every descriptor range, which
    // spans m_Size only; for 64 requested bytes the buffer holds 64 + 4096.
    info.size = b.m_Size + HarnessBuffer::GUARD_BYTES;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                 (halfTexels ? VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT : 0);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer;
    Check(vkCreateBuffer(s.device, &info, nullptr, &buffer), "vkCreateBuffer");
    b.m_Buffer = Value(buffer);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(s.device, buffer, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = s.memoryType;
    VkDeviceMemory memory;
    Check(vkAllocateMemory(s.device, &alloc, nullptr, &memory), "vkAllocateMemory");
    b.m_Memory = Value(memory);
    Check(vkBindBufferMemory(s.device, buffer, memory, 0), "vkBindBufferMemory");
    // Mapped once for the buffer's whole life; the memory type is coherent, so host access needs
    // no flush or invalidate, only the barriers Run records.
    Check(vkMapMemory(s.device, memory, 0, VK_WHOLE_SIZE, 0, &b.m_Mapped), "vkMapMemory");
    std::memset(b.m_Mapped, HarnessBuffer::GUARD_VALUE, size_t(b.m_Size + HarnessBuffer::GUARD_BYTES));
    if (halfTexels) {
        VkFormatProperties format;
        vkGetPhysicalDeviceFormatProperties(s.physical, VK_FORMAT_R16_SFLOAT, &format);
        if (!(format.bufferFeatures & VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT))
            throw std::runtime_error("device cannot store R16_SFLOAT texels");
        VkBufferViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
        view.buffer = buffer;
        view.format = VK_FORMAT_R16_SFLOAT;
        // The view covers only m_Size bytes, that is m_Size / 2 half-precision texels, leaving the
        // guard out as for plain bindings.
        view.range = b.m_Size;
        VkBufferView made;
        Check(vkCreateBufferView(s.device, &view, nullptr, &made), "vkCreateBufferView");
        b.m_View = Value(made);
    }
    return b;
}

// Releases the Vulkan objects, then erases the list node at the same address; the reference passed
// in, and any DispatchStep pointer to it, must not be used afterwards.
void VulkanComputeHarness::DestroyBuffer(HarnessBuffer& buffer)
{
    m_State->Destroy(buffer);
    m_State->buffers.remove_if([&](const HarnessBuffer& b) { return &b == &buffer; });
}

// Validates every step first, sizes one transient descriptor pool from the totals, records all
// steps into the single command buffer, submits, waits on the fence and destroys the pool. A
// kernel id out of range throws std::out_of_range from at(); wrong buffer or push-constant counts
// throw std::invalid_argument before anything is recorded.
double VulkanComputeHarness::Run(const std::vector<DispatchStep>& steps)
{
    State& s = *m_State;
    // Descriptors needed per Binding across all steps, indexed by the enum's underlying value; two
    // steps each with {Storage, Storage} give counts[Storage] = 4.
    uint32_t counts[3] = {};
    for (const DispatchStep& step : steps) {
        const KernelLayout& layout = s.kernels.at(step.kernel.index).layout;
        if (step.buffers.size() != layout.bindings.size())
            throw std::invalid_argument("one buffer per binding of the kernel");
        if (step.pushConstants.size() != layout.pushConstantBytes)
            throw std::invalid_argument("push constants of the kernel's size");
        for (Binding b : layout.bindings)
            ++counts[uint32_t(b)];
    }
    std::vector<VkDescriptorPoolSize> sizes;
    // Only types that occur get a pool size, so the same example yields the single entry
    // {STORAGE_BUFFER, 4}; when no step has bindings no pool is made at all.
    for (Binding b : {Binding::Storage, Binding::Uniform, Binding::StorageTexelHalf})
        if (counts[uint32_t(b)] > 0)
            sizes.push_back({DescriptorType(b), counts[uint32_t(b)]});
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!sizes.empty()) {
        VkDescriptorPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        poolInfo.maxSets = uint32_t(steps.size());
        poolInfo.poolSizeCount = uint32_t(sizes.size());
        poolInfo.pPoolSizes = sizes.data();
        Check(vkCreateDescriptorPool(s.device, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool");
    }

    Check(vkResetCommandBuffer(s.commands, 0), "vkResetCommandBuffer");
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(s.commands, &begin), "vkBeginCommandBuffer");
    // Before each step, earlier shader writes, and for the first step the host's writes, become
    // visible to the next dispatch's reads and writes, so chained steps can consume each other's
    // output.
    VkMemoryBarrier before{};
    before.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    before.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
    before.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_UNIFORM_READ_BIT;
    for (const DispatchStep& step : steps) {
        const State::Kernel& kernel = s.kernels[step.kernel.index];
        vkCmdPipelineBarrier(s.commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &before, 0, nullptr, 0, nullptr);
        vkCmdBindPipeline(s.commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.pipeline);
        if (!kernel.layout.bindings.empty()) {
            VkDescriptorSetAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
            alloc.descriptorPool = pool;
            alloc.descriptorSetCount = 1;
            // Only the kernel's own layout is allocated and bound; the empty sets below it need no
            // descriptor set.
            alloc.pSetLayouts = &kernel.setLayouts.back();
            VkDescriptorSet set;
            Check(vkAllocateDescriptorSets(s.device, &alloc, &set), "vkAllocateDescriptorSets");
            const size_t n = kernel.layout.bindings.size();
            // All three vectors are sized before the loop so the pointers stored in writes stay
            // valid until vkUpdateDescriptorSets; step.buffers[b] fills binding b.
            std::vector<VkDescriptorBufferInfo> infos(n);
            std::vector<VkBufferView> views(n);
            std::vector<VkWriteDescriptorSet> writes(n);
            for (uint32_t b = 0; b < n; ++b) {
                const HarnessBuffer& buffer = *step.buffers[b];
                const VkDescriptorType type = DescriptorType(kernel.layout.bindings[b]);
                infos[b] = {Handle<VkBuffer>(buffer.m_Buffer), 0, buffer.m_Size};
                views[b] = Handle<VkBufferView>(buffer.m_View);
                writes[b] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, b, 0, 1, type, nullptr, &infos[b], nullptr};
                if (type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER) {
                    if (views[b] == VK_NULL_HANDLE)
                        throw std::invalid_argument("a texel binding needs a buffer made with halfTexels");
                    // A texel binding is described by its view instead of a buffer range, so the
                    // buffer info pointer is cleared and the view pointer set.
                    writes[b].pBufferInfo = nullptr;
                    writes[b].pTexelBufferView = &views[b];
                }
            }
            vkUpdateDescriptorSets(s.device, uint32_t(n), writes.data(), 0, nullptr);
            vkCmdBindDescriptorSets(s.commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.pipelineLayout, kernel.layout.set,
                                    1, &set, 0, nullptr);
        }
        if (!step.pushConstants.empty())
            vkCmdPushConstants(s.commands, kernel.pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                               uint32_t(step.pushConstants.size()), step.pushConstants.data());
        vkCmdDispatch(s.commands, step.groups[0], step.groups[1], step.groups[2]);
    }
    // After the last dispatch, shader writes become visible to the host, so Read() after Run sees
    // the results.
    VkMemoryBarrier after{};
    after.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    after.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    after.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(s.commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &after, 0,
                         nullptr, 0, nullptr);
    Check(vkEndCommandBuffer(s.commands), "vkEndCommandBuffer");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &s.commands;
    // Timing runs from submission to the end of the fence wait and reset, so it is host wall-clock
    // time including queue latency, not a device timestamp.
    const auto started = std::chrono::steady_clock::now();
    VkResult result = vkQueueSubmit(s.queue, 1, &submit, s.fence);
    if (result == VK_SUCCESS) {
        result = vkWaitForFences(s.device, 1, &s.fence, VK_TRUE, UINT64_MAX);
        vkResetFences(s.device, 1, &s.fence);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The pool, and with it every set allocated in this run, is destroyed before the result is
    // checked so a failed submission does not leave it behind.
    if (pool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(s.device, pool, nullptr);
    Check(result, "vkQueueSubmit/vkWaitForFences");
    return seconds;
}

} // namespace Velmar::Testing
