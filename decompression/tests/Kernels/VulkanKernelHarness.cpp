// The harness calls the loader directly, apart from the library's own entry-point table.
#undef VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "VulkanKernelHarness.h"

#include "ReferenceDecoder.h"

#include <Pipeline/PipelineBytecode.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Velmar::QM::Decompression::KernelTests {

namespace {

void Check(VkResult result, const char* what)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(int(result)));
}

enum Pipeline : uint32_t { BuildTables = 0, DecodeChannelBlocks = 1, DecodeSpatialBlocks = 2, Clear = 3, Idct = 4 };

// Register -> descriptor type of the one layout that every program shares.
VkDescriptorType BindingType(uint32_t binding)
{
    switch (binding) {
    case 2: case 3: case 14: case 15: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case 8: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    default: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
}

constexpr uint32_t BINDING_COUNT = 18;
// Every buffer is allocated this much larger than the range the programs see; a write that escapes
// its buffer lands there.
constexpr VkDeviceSize GUARD_BYTES = 4096;
constexpr uint8_t GUARD_VALUE = 0xCD;

struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkBufferView view = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
};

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

} // namespace

struct VulkanKernelHarness::State {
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
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipelines[5] = {};
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    std::vector<std::string> messages;

    Buffer CreateBuffer(VkDeviceSize size, bool halfTexels)
    {
        Buffer b;
        b.size = std::max<VkDeviceSize>(size, 4);
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = b.size + GUARD_BYTES;
        info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                     (halfTexels ? VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT : 0);
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        Check(vkCreateBuffer(device, &info, nullptr, &b.buffer), "vkCreateBuffer");
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device, b.buffer, &req);
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = memoryType;
        Check(vkAllocateMemory(device, &alloc, nullptr, &b.memory), "vkAllocateMemory");
        Check(vkBindBufferMemory(device, b.buffer, b.memory, 0), "vkBindBufferMemory");
        Check(vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped), "vkMapMemory");
        std::memset(b.mapped, GUARD_VALUE, size_t(b.size + GUARD_BYTES)); // also stale garbage inside
        if (halfTexels) {
            VkBufferViewCreateInfo view{};
            view.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
            view.buffer = b.buffer;
            view.format = VK_FORMAT_R16_SFLOAT;
            view.range = b.size;
            Check(vkCreateBufferView(device, &view, nullptr, &b.view), "vkCreateBufferView");
        }
        return b;
    }

    void Destroy(Buffer& b)
    {
        if (b.view)
            vkDestroyBufferView(device, b.view, nullptr);
        if (b.buffer)
            vkDestroyBuffer(device, b.buffer, nullptr);
        if (b.memory)
            vkFreeMemory(device, b.memory, nullptr);
        b = {};
    }

    void Dispatch(VkDescriptorSet set, uint32_t pipeline, uint32_t x, uint32_t y)
    {
        Check(vkResetCommandBuffer(commands, 0), "vkResetCommandBuffer");
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        Check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
        VkMemoryBarrier before{};
        before.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        before.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
        before.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_UNIFORM_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &before, 0, nullptr, 0, nullptr);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines[pipeline]);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 1, 1, &set, 0, nullptr);
        vkCmdDispatch(commands, x, y, 1);
        VkMemoryBarrier after{};
        after.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        after.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        after.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &after,
                             0, nullptr, 0, nullptr);
        Check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        Check(vkQueueSubmit(queue, 1, &submit, fence), "vkQueueSubmit");
        Check(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
        Check(vkResetFences(device, 1, &fence), "vkResetFences");
    }
};

VulkanKernelHarness::VulkanKernelHarness() : m_State(std::make_unique<State>())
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

    uint32_t count = 1;
    VkResult enumerated = vkEnumeratePhysicalDevices(s.instance, &count, &s.physical);
    if ((enumerated != VK_SUCCESS && enumerated != VK_INCOMPLETE) || count == 0)
        throw std::runtime_error("no Vulkan device");
    VkFormatProperties format;
    vkGetPhysicalDeviceFormatProperties(s.physical, VK_FORMAT_R16_SFLOAT, &format);
    if (!(format.bufferFeatures & VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT))
        throw std::runtime_error("device cannot store R16_SFLOAT texels");

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(s.physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(s.physical, &familyCount, families.data());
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
    device.pQueueCreateInfos = &queue; // no features: the programs need none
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
    Check(vkCreateFence(s.device, &fence, nullptr, &s.fence), "vkCreateFence");

    VkDescriptorSetLayoutCreateInfo empty{};
    empty.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    Check(vkCreateDescriptorSetLayout(s.device, &empty, nullptr, &s.emptyLayout), "vkCreateDescriptorSetLayout");
    VkDescriptorSetLayoutBinding bindings[BINDING_COUNT];
    for (uint32_t b = 0; b < BINDING_COUNT; ++b)
        bindings[b] = {b, BindingType(b), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layout.bindingCount = BINDING_COUNT;
    layout.pBindings = bindings;
    Check(vkCreateDescriptorSetLayout(s.device, &layout, nullptr, &s.setLayout), "vkCreateDescriptorSetLayout");
    VkDescriptorSetLayout sets[2] = {s.emptyLayout, s.setLayout};
    VkPipelineLayoutCreateInfo pipelineLayout{};
    pipelineLayout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayout.setLayoutCount = 2;
    pipelineLayout.pSetLayouts = sets;
    Check(vkCreatePipelineLayout(s.device, &pipelineLayout, nullptr, &s.pipelineLayout), "vkCreatePipelineLayout");

    const PipelineBytecodeTable* kernels = FindPipelineBytecode(RHI::GFXAPI::Vulkan);
    if (kernels == nullptr)
        throw std::runtime_error("no SPIR-V programs in this build");
    for (uint32_t k = 0; k < 5; ++k) {
        VkShaderModuleCreateInfo module{};
        module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        module.codeSize = size_t((*kernels)[k].size);
        module.pCode = static_cast<const uint32_t*>((*kernels)[k].data);
        VkShaderModule shader;
        Check(vkCreateShaderModule(s.device, &module, nullptr, &shader), "vkCreateShaderModule");
        VkComputePipelineCreateInfo pipeline{};
        pipeline.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        pipeline.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_COMPUTE_BIT,
                          shader, "main", nullptr};
        pipeline.layout = s.pipelineLayout;
        const VkResult created = vkCreateComputePipelines(s.device, VK_NULL_HANDLE, 1, &pipeline, nullptr, &s.pipelines[k]);
        vkDestroyShaderModule(s.device, shader, nullptr);
        Check(created, "vkCreateComputePipelines");
    }

    VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 13},
                                    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4},
                                    {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 1}};
    VkDescriptorPoolCreateInfo descriptorPool{};
    descriptorPool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    descriptorPool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    descriptorPool.maxSets = 1;
    descriptorPool.poolSizeCount = 3;
    descriptorPool.pPoolSizes = sizes;
    Check(vkCreateDescriptorPool(s.device, &descriptorPool, nullptr, &s.descriptorPool), "vkCreateDescriptorPool");
}

VulkanKernelHarness::~VulkanKernelHarness()
{
    State& s = *m_State;
    if (s.device) {
        vkDeviceWaitIdle(s.device);
        vkDestroyDescriptorPool(s.device, s.descriptorPool, nullptr);
        for (VkPipeline p : s.pipelines)
            vkDestroyPipeline(s.device, p, nullptr);
        vkDestroyPipelineLayout(s.device, s.pipelineLayout, nullptr);
        vkDestroyDescriptorSetLayout(s.device, s.setLayout, nullptr);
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

const std::vector<std::string>& VulkanKernelHarness::Messages() const { return m_State->messages; }

GpuRangeResult VulkanKernelHarness::DecodeRange(const FrameData& frame, uint32_t first, uint32_t count,
                                               const GpuRunOptions& options)
{
    State& s = *m_State;
    GpuRangeResult result;
    // Covered channel blocks, from the headers of the first and the last spatial block.
    if (first == 0 && count == frame.header.spatialBlockCount) {
        result.channelBlocksCount = frame.header.channelBlockCount;
    } else {
        const ReferenceSpatialBlock h1 = KernelTests::DecodeRange(frame, first, 1, false).spatialBlocks[0];
        const ReferenceSpatialBlock h2 = KernelTests::DecodeRange(frame, first + count - 1, 1, false).spatialBlocks[0];
        result.firstChannelBlockIndex = h1.firstChannelBlockIndex;
        result.channelBlocksCount = h2.firstChannelBlockIndex + h2.channelBlockCount - h1.firstChannelBlockIndex;
    }
    const uint32_t S = count, C = result.channelBlocksCount;

    const uint64_t firstBit = frame.blockBitOffsets[first];
    const uint64_t endBit = uint64_t(frame.blockBitOffsets[first + count - 1]) + frame.blockBitCountBitstream[first + count - 1];
    const uint32_t firstWord = uint32_t(firstBit / 32);
    const uint32_t words = uint32_t((endBit + 31) / 32 - firstWord);
    const std::vector<float> parameters = FlattenChannelParameters(frame.header);
    const std::array<uint32_t, BLOCK_ELEMENTS> inverse = InvertCoefficientOrder(frame.coefficientReorderBitstream);

    Buffer trees = s.CreateBuffer(TREE_COUNT * TREE_WORDS * 4, false);
    Buffer tables = s.CreateBuffer(TREE_COUNT * 4096 * 4, false);
    Buffer data = s.CreateBuffer((uint64_t(words) + 1) * 4, false); // one word more for the two-word window
    Buffer decodeInfo = s.CreateBuffer(uint64_t(C) * 8, false);
    Buffer blockInfo = s.CreateBuffer(uint64_t(C) * 4, false);
    Buffer sbOffsets = s.CreateBuffer(uint64_t(S) * 4, false);
    Buffer cbOffsets = s.CreateBuffer(uint64_t(C) * 4, false);
    Buffer sbCounts = s.CreateBuffer(uint64_t(S) * 4, false);
    Buffer sbInfo = s.CreateBuffer(uint64_t(S) * 12, false);
    Buffer blockData = s.CreateBuffer(uint64_t(C) * 1024, true);
    Buffer params = s.CreateBuffer(std::max<size_t>(parameters.size(), 1) * 4, false);
    Buffer inverseBuffer = s.CreateBuffer(2048, false);
    Buffer decodeConstants = s.CreateBuffer(16, false), outputConstants = s.CreateBuffer(16, false);
    Buffer clearConstants = s.CreateBuffer(16, false), dctConstants = s.CreateBuffer(16, false);
    Buffer* byBinding[BINDING_COUNT] = {&trees,     &tables,     &decodeConstants, &outputConstants, &data,
                                        &tables,    &decodeInfo, &blockInfo,       &blockData,       &sbOffsets,
                                        &cbOffsets, &sbCounts,   &sbInfo,          &decodeInfo,      &clearConstants,
                                        &dctConstants, &params,  &inverseBuffer};

    std::vector<uint32_t> treeWords = frame.huffmanTreeBitstream;
    treeWords.resize(TREE_COUNT * TREE_WORDS, 0);
    std::memcpy(trees.mapped, treeWords.data(), treeWords.size() * 4);
    if (words > 0)
        std::memcpy(data.mapped, frame.dataWords.data() + firstWord,
                    std::min<size_t>(words, frame.dataWords.size() - firstWord) * 4);
    std::memcpy(sbOffsets.mapped, frame.blockBitOffsets.data() + first, size_t(S) * 4);
    std::memcpy(sbCounts.mapped, frame.blockBitCountBitstream.data() + first, size_t(S) * 4);
    if (C > 0)
        std::memcpy(cbOffsets.mapped, frame.channelBitOffset.data() + result.firstChannelBlockIndex, size_t(C) * 4);
    std::memcpy(params.mapped, parameters.data(), parameters.size() * 4);
    std::memcpy(inverseBuffer.mapped, inverse.data(), 2048);
    const uint32_t decodeRecord[4] = {S, C, result.firstChannelBlockIndex, firstWord * 32};
    const uint32_t outputRecord[4] = {options.dataElementOffset, options.channelInfoWordOffset, options.spatialInfoWordOffset, 0};
    std::memcpy(decodeConstants.mapped, decodeRecord, 16);
    std::memcpy(outputConstants.mapped, outputRecord, 16);

    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = s.descriptorPool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &s.setLayout;
    VkDescriptorSet set;
    Check(vkAllocateDescriptorSets(s.device, &alloc, &set), "vkAllocateDescriptorSets");
    VkDescriptorBufferInfo infos[BINDING_COUNT];
    VkWriteDescriptorSet writes[BINDING_COUNT];
    for (uint32_t b = 0; b < BINDING_COUNT; ++b) {
        infos[b] = {byBinding[b]->buffer, 0, byBinding[b]->size};
        writes[b] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, b, 0, 1, BindingType(b), nullptr, &infos[b], nullptr};
        if (BindingType(b) == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER) {
            writes[b].pBufferInfo = nullptr;
            writes[b].pTexelBufferView = &byBinding[b]->view;
        }
    }
    vkUpdateDescriptorSets(s.device, BINDING_COUNT, writes, 0, nullptr);

    auto chunks = [&](Buffer& constants, uint32_t pipeline) {
        for (uint32_t start = 0; start < C; start += options.maxChunk) {
            const uint32_t size = std::min(options.maxChunk, C - start);
            const uint32_t record[4] = {start, pipeline == Idct ? C : options.dataElementOffset, 0, 0};
            std::memcpy(constants.mapped, record, 16);
            s.Dispatch(set, pipeline, size, 1);
        }
    };
    const auto started = std::chrono::steady_clock::now();
    chunks(clearConstants, Clear);
    s.Dispatch(set, BuildTables, 32, 14);
    auto huffman = [&](uint32_t pipeline, uint32_t blocks) {
        const uint32_t groups = (blocks + 31) / 32;
        const uint32_t rows = (groups + options.maxGroupsPerRow - 1) / options.maxGroupsPerRow;
        s.Dispatch(set, pipeline, std::min(groups, options.maxGroupsPerRow), rows);
    };
    huffman(DecodeSpatialBlocks, S);
    huffman(DecodeChannelBlocks, C);
    if (!options.skipInverseDct)
        chunks(dctConstants, Idct);
    result.gpuSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    auto words32 = [](const Buffer& b, size_t n) {
        std::vector<uint32_t> out(n);
        if (n > 0)
            std::memcpy(out.data(), b.mapped, n * 4);
        return out;
    };
    result.spatialBlockInfo = words32(sbInfo, size_t(S) * 3);
    result.channelBlockDecodeInfo = words32(decodeInfo, size_t(C) * 2);
    result.channelBlockInfo = words32(blockInfo, C);
    result.channelBlockData.resize(size_t(C) * 512);
    if (C > 0)
        std::memcpy(result.channelBlockData.data(), blockData.mapped, result.channelBlockData.size() * 2);

    for (const Buffer* b : {&tables, &decodeInfo, &blockInfo, &sbInfo, &blockData}) {
        const auto* guard = static_cast<const uint8_t*>(b->mapped) + b->size;
        result.guardsIntact &= std::all_of(guard, guard + GUARD_BYTES, [](uint8_t v) { return v == GUARD_VALUE; });
    }

    vkFreeDescriptorSets(s.device, s.descriptorPool, 1, &set);
    for (Buffer* b : {&trees, &tables, &data, &decodeInfo, &blockInfo, &sbOffsets, &cbOffsets, &sbCounts, &sbInfo,
                      &blockData, &params, &inverseBuffer, &decodeConstants, &outputConstants, &clearConstants, &dctConstants})
        s.Destroy(*b);
    return result;
}

} // namespace Velmar::QM::Decompression::KernelTests
