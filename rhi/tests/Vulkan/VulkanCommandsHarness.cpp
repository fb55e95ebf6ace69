/*
 * Test support for the Vulkan runtime. ShimmedHostCore forwards core calls to a shared standalone
 * device; when its shim flag is set, it hands the runtime wrappers for four Vulkan entry points,
 * so host-visible memory loses its coherent flag and every flush, invalidate and allocation size
 * is logged in the class's static containers. It also makes buffers and images with plain Vulkan
 * calls and returns handles that GetBufferInfo and GetTextureInfo resolve. VulkanCommandsTest
 * starts a runtime over that device, directly or through such a host core, releases it before the
 * host's own resources, and builds the scale kernel's heap, pipeline, views and dispatch.
 */
#include "VulkanCommandsHarness.h"

#include "Core/BackendSeams.h"
#include "Vulkan/VulkanMemory.h"

#include "Green.frag.h"
#include "ScaleValues.spv.h"
#include "Triangle.vert.h"

#include <cstring>

namespace Velmar::RHI::Tests {

using namespace APIVulkan;

namespace {

// Real entry points, stored by GetInstanceProcAddr at the moment it returns the matching shim;
// each shim forwards through its pointer.
PFN_vkGetPhysicalDeviceMemoryProperties g_RealMemoryProperties = nullptr;
PFN_vkFlushMappedMemoryRanges g_RealFlush = nullptr;
PFN_vkInvalidateMappedMemoryRanges g_RealInvalidate = nullptr;

// Every host-visible type looks non-coherent, so the runtime must flush and invalidate.
VKAPI_ATTR void VKAPI_CALL ShimMemoryProperties(VkPhysicalDevice physicalDevice,
                                                VkPhysicalDeviceMemoryProperties* properties)
{
    // The real properties are fetched first; only the coherent bit is then cleared, so
    // host-visible and every other flag stay as the device reports them.
    g_RealMemoryProperties(physicalDevice, properties);
    for (uint32_t i = 0; i < properties->memoryTypeCount; ++i) {
        properties->memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
}

// Appends one Range per mapped range, paired with the size ShimAllocate logged for its memory, or
// 0 when that memory was not allocated through the shim. NonCoherentRanges rejects such zero
// sizes.
void Record(std::vector<ShimmedHostCore::Range>& into, uint32_t count, const VkMappedMemoryRange* ranges)
{
    for (uint32_t i = 0; i < count; ++i) {
        const auto size = ShimmedHostCore::ms_MemorySizes.find(ranges[i].memory);
        into.push_back({ranges[i].offset, ranges[i].size,
                        size != ShimmedHostCore::ms_MemorySizes.end() ? size->second : 0});
    }
}

VKAPI_ATTR VkResult VKAPI_CALL ShimFlush(VkDevice device, uint32_t count, const VkMappedMemoryRange* ranges)
{
    // Logged before forwarding, so a range is recorded even if the real call then fails.
    Record(ShimmedHostCore::ms_FlushedRanges, count, ranges);
    return g_RealFlush(device, count, ranges);
}

VKAPI_ATTR VkResult VKAPI_CALL ShimInvalidate(VkDevice device, uint32_t count, const VkMappedMemoryRange* ranges)
{
    // Same order as ShimFlush: the range is logged first, then the real call runs.
    Record(ShimmedHostCore::ms_InvalidatedRanges, count, ranges);
    return g_RealInvalidate(device, count, ranges);
}

PFN_vkAllocateMemory g_RealAllocate = nullptr;

// Remembers allocation sizes, to check that flushed ranges end inside their allocation.
VKAPI_ATTR VkResult VKAPI_CALL ShimAllocate(VkDevice device, const VkMemoryAllocateInfo* info,
                                            const VkAllocationCallbacks* allocator, VkDeviceMemory* memory)
{
    // Sizes are logged only on success, because *memory holds a valid handle only then; a handle
    // that comes back from a later allocation overwrites its earlier entry.
    const VkResult result = g_RealAllocate(device, info, allocator, memory);
    if (result == VK_SUCCESS) {
        ShimmedHostCore::ms_MemorySizes[*memory] = info->allocationSize;
    }
    return result;
}

} // namespace

ShimmedHostCore::ShimmedHostCore(Standalone::Vulkan::VulkanStandaloneGFXCore* device, bool nonCoherentShim)
    : m_Device(device), m_Shim(nonCoherentShim)
{
}

VelmarVkVoidFunction ShimmedHostCore::GetInstanceProcAddr(const char* name)
{
    // The real pointer is fetched for every name, so with the shim off the runtime gets the
    // device's own functions unchanged.
    auto real = m_Device->GetInstanceProcAddr(name);
    if (!m_Shim) {
        return real;
    }
    // Names are matched exactly. Each match stores the real function for its shim to call and
    // returns the shim in its place.
    if (std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties") == 0) {
        g_RealMemoryProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(real);
        return reinterpret_cast<VelmarVkVoidFunction>(&ShimMemoryProperties);
    }
    if (std::strcmp(name, "vkFlushMappedMemoryRanges") == 0) {
        g_RealFlush = reinterpret_cast<PFN_vkFlushMappedMemoryRanges>(real);
        return reinterpret_cast<VelmarVkVoidFunction>(&ShimFlush);
    }
    if (std::strcmp(name, "vkInvalidateMappedMemoryRanges") == 0) {
        g_RealInvalidate = reinterpret_cast<PFN_vkInvalidateMappedMemoryRanges>(real);
        return reinterpret_cast<VelmarVkVoidFunction>(&ShimInvalidate);
    }
    if (std::strcmp(name, "vkAllocateMemory") == 0) {
        g_RealAllocate = reinterpret_cast<PFN_vkAllocateMemory>(real);
        return reinterpret_cast<VelmarVkVoidFunction>(&ShimAllocate);
    }
    return real;
}

ReturnCode ShimmedHostCore::GetBufferInfo(uint64_t resourceHandle, VulkanBufferInfo* info)
{
    // Only handles made by CreateHostBuffer are known; any other handle gives
    // VRHI_INVALID_ARGUMENT and leaves info untouched.
    const auto found = m_Buffers.find(resourceHandle);
    if (found == m_Buffers.end()) {
        return VRHI_INVALID_ARGUMENT;
    }
    *info = found->second.info;
    return VRHI_SUCCESS;
}

ReturnCode ShimmedHostCore::GetTextureInfo(uint64_t resourceHandle, uint32_t layout, VulkanTextureInfo* info)
{
    const auto found = m_Images.find(resourceHandle);
    if (found == m_Images.end()) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The layout is logged for known handles only, yet the info returned still carries the layout
    // stored at creation, VK_IMAGE_LAYOUT_UNDEFINED.
    reportedLayouts.push_back(layout);
    *info = found->second.info;
    return VRHI_SUCCESS;
}

namespace {

// Returns the lowest memory type index allowed by typeBits whose flags include every wanted bit.
// For typeBits 0b110, type 0 is skipped even if its flags match. With no match it records a
// non-fatal failure and returns 0, so the caller goes on.
uint32_t ChooseType(VkPhysicalDevice physicalDevice, uint32_t typeBits, VkMemoryPropertyFlags wanted)
{
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    ADD_FAILURE() << "no memory type";
    return 0;
}

} // namespace

uint64_t ShimmedHostCore::CreateHostBuffer(uint64_t size, uint64_t memoryOffset, bool mapped)
{
    const VkDevice device = GetDevice();
    VkBufferCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    create.size = size;
    create.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                   VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateBuffer(device, &create, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    // The offset is rounded up to the buffer's alignment: 192 stays 192 under a 64-byte alignment
    // but becomes 256 under a 256-byte one. The allocation then covers the bytes before the buffer
    // plus the buffer itself.
    memoryOffset = *AlignUp(memoryOffset, requirements.alignment);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = memoryOffset + requirements.size;
    allocate.memoryTypeIndex = ChooseType(GetPhysicalDevice(), requirements.memoryTypeBits,
                                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateMemory(device, &allocate, nullptr, &memory), VK_SUCCESS);
    EXPECT_EQ(vkBindBufferMemory(device, buffer, memory, memoryOffset), VK_SUCCESS);
    // The flags of the chosen type are copied into info so the runtime learns the memory's
    // properties from GetBufferInfo.
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(GetPhysicalDevice(), &properties);

    HostBuffer host{};
    host.info.memory = memory;
    host.info.memoryOffset = memoryOffset;
    host.info.memorySize = allocate.allocationSize;
    host.info.memoryPropertyFlags = properties.memoryTypes[allocate.memoryTypeIndex].propertyFlags;
    host.info.memoryTypeIndex = allocate.memoryTypeIndex;
    host.info.buffer = buffer;
    host.info.size = size;
    if (mapped) {
        // The whole allocation is mapped from offset 0, so mappedData points at the memory's start
        // and the buffer's bytes begin memoryOffset bytes further on.
        EXPECT_EQ(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &host.info.mappedData), VK_SUCCESS);
    }
    // Buffers and images draw from one counter that starts at 1, so no two host resources share a
    // handle and 0 is never handed out.
    const uint64_t handle = m_NextHandle++;
    m_Buffers[handle] = host;
    return handle;
}

// Makes a single-mip, single-layer R32_SFLOAT volume in device-local memory bound at offset 0. It
// is recorded as VK_IMAGE_LAYOUT_UNDEFINED, so the runtime has to transition it before use.
uint64_t ShimmedHostCore::CreateHostImage3D(uint32_t width, uint32_t height, uint32_t depth)
{
    const VkDevice device = GetDevice();
    VkImageCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    create.imageType = VK_IMAGE_TYPE_3D;
    create.format = VK_FORMAT_R32_SFLOAT;
    create.extent = {width, height, depth};
    create.mipLevels = 1;
    create.arrayLayers = 1;
    create.samples = VK_SAMPLE_COUNT_1_BIT;
    create.tiling = VK_IMAGE_TILING_OPTIMAL;
    create.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateImage(device, &create, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex =
        ChooseType(GetPhysicalDevice(), requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateMemory(device, &allocate, nullptr, &memory), VK_SUCCESS);
    EXPECT_EQ(vkBindImageMemory(device, image, memory, 0), VK_SUCCESS);

    HostImage host{};
    host.info.memory = memory;
    host.info.memorySize = requirements.size;
    host.info.memoryTypeIndex = allocate.memoryTypeIndex;
    host.info.image = image;
    host.info.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    host.info.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    host.info.usage = create.usage;
    host.info.format = create.format;
    host.info.extent = {width, height, depth};
    host.info.tiling = create.tiling;
    host.info.imageType = create.imageType;
    host.info.samples = create.samples;
    host.info.arrayLayers = 1;
    host.info.mipLevels = 1;
    const uint64_t handle = m_NextHandle++;
    m_Images[handle] = host;
    return handle;
}

// Destroys every host buffer and image and frees its memory; vkFreeMemory also ends any mapping
// left by CreateHostBuffer. TearDown calls this only after the runtime has been released.
void ShimmedHostCore::DestroyHostResources()
{
    const VkDevice device = GetDevice();
    for (auto& [handle, host] : m_Buffers) {
        vkDestroyBuffer(device, host.info.buffer, nullptr);
        vkFreeMemory(device, host.info.memory, nullptr);
    }
    for (auto& [handle, host] : m_Images) {
        vkDestroyImage(device, host.info.image, nullptr);
        vkFreeMemory(device, host.info.memory, nullptr);
    }
    m_Buffers.clear();
    m_Images.clear();
}

void VulkanCommandsTest::StartRuntime(bool hostCore, bool nonCoherentShim)
{
    // The device is created once per process. If Initialize fails, the ASSERT returns here with
    // ms_Device still null, so a later test tries again.
    if (ms_Device == nullptr) {
        // Like the library's own standalone core, the test's device lives until the process ends.
        auto* device = new Standalone::Vulkan::VulkanStandaloneGFXCore();
        ASSERT_TRUE(device->Initialize(false, -1)) << "lavapipe must be reachable";
        ms_Device = device;
    }
    std::shared_ptr<Integration::VulkanGFXCore> core;
    if (hostCore) {
        // m_HostCore is a raw alias for the tests, while m_HostCoreOwner shares ownership with the
        // runtime, keeping the core alive after the runtime drops its reference.
        m_HostCore = new ShimmedHostCore(ms_Device, nonCoherentShim);
        m_HostCoreOwner = std::shared_ptr<Integration::VulkanGFXCore>(m_HostCore);
        core = m_HostCoreOwner;
    } else {
        // The no-op deleter lets the runtime drop its reference without deleting the process-wide
        // device.
        core = std::shared_ptr<Integration::VulkanGFXCore>(ms_Device, [](Integration::VulkanGFXCore*) {});
    }
    RHIRuntime* runtime = nullptr;
    // CreateVulkanRHI returns the base type; the cast exposes the Vulkan-specific calls, and
    // Initialize must succeed before any resource is made.
    ASSERT_EQ(CreateVulkanRHI(core, &runtime), VRHI_SUCCESS);
    m_RHI = static_cast<VulkanRHI*>(runtime);
    ASSERT_EQ(m_RHI->Initialize(), VRHI_SUCCESS);
}

void VulkanCommandsTest::TearDown()
{
    // The runtime is released before host resources are destroyed, so it holds nothing that points
    // at freed buffers or images. The base TearDown runs in every case.
    if (m_RHI != nullptr) {
        m_RHI->Release();
        m_RHI = nullptr;
        if (m_HostCore != nullptr) {
            m_HostCore->DestroyHostResources();
        }
    }
    VulkanValidatedTest::TearDown();
}

Buffer* VulkanCommandsTest::MakeBuffer(uint64_t size, ResourceHeapType heap, ResourceUsage usage)
{
    Buffer* buffer = nullptr;
    // EXPECT rather than ASSERT: a failed creation is reported and nullptr goes back to the
    // caller.
    EXPECT_EQ(m_RHI->CreateBuffer(size, heap, usage, 0, "TestBuffer", &buffer), VRHI_SUCCESS);
    return buffer;
}

std::vector<uint32_t> VulkanCommandsTest::ReadWords(Buffer* buffer, uint64_t size, uint64_t offset)
{
    // Holds size/4 words, so callers pass sizes that are multiples of 4.
    std::vector<uint32_t> words(size / 4);
    EXPECT_EQ(m_RHI->GetBufferDataImmediately(buffer, words.data(), size, offset), VRHI_SUCCESS);
    return words;
}

// The arrays are static so the pointers inside the returned description stay valid after return;
// set 0 holds one binding and set 1 holds two.
DescriptorHeapDesc VulkanCommandsTest::ScaleHeapDesc()
{
    static const DescriptorBinding set0[] = {{0, DescriptorType::CBV, {}}};
    static const DescriptorBinding set1[] = {{0, DescriptorType::BufferSRV, {}}, {1, DescriptorType::BufferUAV, {}}};
    static const DescriptorSetDesc sets[] = {{1, set0}, {2, set1}};
    return DescriptorHeapDesc{2, sets};
}

ComputePSO* VulkanCommandsTest::MakeScalePSO()
{
    // The pipeline's descriptor sets come from ScaleHeapDesc, so its layout matches heaps made
    // from the same description.
    const DescriptorHeapDesc heap = ScaleHeapDesc();
    ComputePSODesc desc{};
    desc.CS = SCALE_VALUES_SPIRV;
    desc.CSSize = sizeof(SCALE_VALUES_SPIRV);
    desc.entryPoint = "main";
    desc.threadGroupSize[0] = desc.threadGroupSize[1] = desc.threadGroupSize[2] = 1;
    desc.descriptorSetsCount = heap.descriptorSetsCount;
    desc.descriptorSets = heap.descriptorSets;
    desc.debugName = "ScaleValues";
    ComputePSO* pso = nullptr;
    EXPECT_EQ(m_RHI->CompileComputePSO(desc, &pso), VRHI_SUCCESS);
    return pso;
}

void VulkanCommandsTest::BindScale(DescriptorHeap* heap, Buffer* constants, Buffer* source, Buffer* destination)
{
    // A location is set, binding, heap: the CBV goes to set 0 binding 0 and the views to set 1
    // bindings 0 and 1, as ScaleHeapDesc lays them out. Stride 4 makes each element one 32-bit
    // word.
    const DescriptorLocation cbv{0, 0, heap};
    const DescriptorLocation srv{1, 0, heap};
    const DescriptorLocation uav{1, 1, heap};
    BufferViewDesc structured{};
    structured.type = BufferViewType::Structured;
    structured.structuredStride = 4;
    EXPECT_EQ(m_RHI->InitializeCBV(constants, 1, &cbv), VRHI_SUCCESS);
    EXPECT_EQ(m_RHI->InitializeSRV(source, structured, 1, &srv), VRHI_SUCCESS);
    EXPECT_EQ(m_RHI->InitializeUAV(destination, structured, 1, &uav), VRHI_SUCCESS);
}

void VulkanCommandsTest::DispatchScale(DescriptorHeap* heap, ComputePSO* pso, Buffer* constants, Buffer* source,
                                      Buffer* destination, uint32_t count)
{
    Buffer* cbvs[] = {constants};
    Resource* srvs[] = {source};
    Resource* uavs[] = {destination};
    DispatchDesc desc{};
    desc.heap = heap;
    desc.CBVsCount = 1;
    desc.CBVs = cbvs;
    desc.SRVsCount = 1;
    desc.SRVs = srvs;
    desc.UAVsCount = 1;
    desc.UAVs = uavs;
    desc.pso = pso;
    // Groups of 64, rounded up: count 1000 gives 16 groups, or 1024 invocations. The element count
    // itself travels in the constant buffer the tests upload.
    desc.dimensions = {(count + 63) / 64, 1, 1};
    EXPECT_EQ(m_RHI->Dispatch(desc), VRHI_SUCCESS);
}

// The one-triangle pipeline of the draw tests, for an RGBA8 target and optionally a depth buffer.
GraphicsPSODesc TriangleDesc(bool depth)
{
    // The render target and input element are static because the returned description keeps
    // pointers to them; every call rewrites them with the same values.
    static RenderTargetDesc renderTarget{};
    renderTarget.format = TextureFormat::RGBA8Unorm;
    renderTarget.writeMask = ColorWriteMask::Red | ColorWriteMask::Green | ColorWriteMask::Blue | ColorWriteMask::Alpha;
    static InputElementDesc position{};
    position.d3dSemanticName = "POSITION";
    position.location = 0;
    position.format = InputElementFormat::Float32;
    position.elementCount = 2;
    GraphicsPSODesc desc{};
    desc.VS = TRIANGLE_VERT_SPIRV;
    desc.VSSize = sizeof(TRIANGLE_VERT_SPIRV);
    desc.PS = GREEN_FRAG_SPIRV;
    desc.PSSize = sizeof(GREEN_FRAG_SPIRV);
    desc.depthStencil.depthTestEnable = depth ? 1 : 0;
    desc.depthStencil.depthWriteEnable = depth ? 1 : 0;
    desc.depthStencil.depthComparison = ComparisonFunc::Less;
    // The depth format is set even when depth is off; only the two enable flags depend on the
    // argument.
    desc.depthStencil.depthStencilFormat = TextureFormat::D32FloatS8Uint;
    desc.renderTargetsCount = 1;
    desc.renderTargets = &renderTarget;
    desc.inputLayout.inputElementsCount = 1;
    desc.inputLayout.inputElements = &position;
    // Stride 8 bytes: two 32-bit floats per position, matching elementCount 2.
    desc.vertexStride = 8;
    desc.rasterizer.cullMode = CullMode::None;
    desc.topology = PrimitiveTopology::TriangleList;
    return desc;
}

} // namespace Velmar::RHI::Tests
