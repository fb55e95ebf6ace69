// The runtime when Vulkan calls fail (forced through the entry-point table, as lavapipe never fails on
// demand), when the host reads buffers of any heap, and when attachments die before their framebuffer.
#include "VulkanCommandsHarness.h"
#include "VulkanFaultInjection.h"

#include "Core/BackendSeams.h"

#include "ScaleValues.spv.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using APIVulkan::VulkanBuffer;

constexpr ResourceHeapType Default = ResourceHeapType::Default;

// Builds the scale shader's compute pipeline description. It takes the descriptor-set layouts from
// the heap description, so the pipeline layout matches the heap that BindScale fills. CSSize is
// the array's size in bytes.
ComputePSODesc ScaleDesc(const DescriptorHeapDesc& heap)
{
    ComputePSODesc desc{};
    desc.CS = SCALE_VALUES_SPIRV;
    desc.CSSize = sizeof(SCALE_VALUES_SPIRV);
    desc.entryPoint = "main";
    desc.descriptorSetsCount = heap.descriptorSetsCount;
    desc.descriptorSets = heap.descriptorSets;
    return desc;
}

// Adds to the commands harness 8x8 attachment makers, a one-triangle draw helper and Settle, which
// the fault, host-read and attachment cases share.
class VulkanFaultTest : public VulkanCommandsTest {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void. A failed creation is therefore reported and the test goes on.
    Texture2D* MakeTarget(TextureFormat format, ResourceUsage usage)
    {
        Texture2D* texture = nullptr;
        EXPECT_EQ(RHI().CreateTexture2D(8, 8, 1, format, usage, "Attachment", &texture), VRHI_SUCCESS);
        return texture;
    }
    Texture2D* MakeColor() { return MakeTarget(TextureFormat::RGBA8Unorm, ResourceUsage::RenderTarget); }
    Texture2D* MakeDepth() { return MakeTarget(TextureFormat::D32FloatS8Uint, ResourceUsage::DepthStencil); }

    // A recorded draw of the triangle into framebuffer, with extra unordered-access resources listed.
    ReturnCode Draw(GraphicsPSO* pso, Framebuffer* framebuffer, Buffer* vertices, Resource* uav = nullptr)
    {
        // One vertex stream with a stride of 8 bytes, two floats per vertex. The triangle's six
        // floats fill 3 × 8 = 24 bytes, the size of the vertex buffers made below.
        Buffer* vertexBuffers[] = {vertices};
        const uint32_t strides[] = {8};
        // The array always holds one entry, even a null one; UAVsCount below is 0 when no uav was
        // given.
        Resource* uavs[] = {uav};
        DrawInstancedDesc draw{};
        draw.pso = pso;
        // Covers exactly the 8x8 targets that MakeTarget creates.
        draw.viewport = {0.0f, 0.0f, 8.0f, 8.0f};
        draw.vertexBuffersCount = 1;
        draw.vertexBuffers = vertexBuffers;
        draw.vertexStrides = strides;
        draw.UAVsCount = uav != nullptr ? 1 : 0;
        draw.UAVs = uavs;
        draw.framebuffer = framebuffer;
        draw.vertexCountPerInstance = 3;
        draw.instanceCount = 1;
        return RHI().DrawInstanced(draw);
    }

    // Lets everything recorded so far complete and destroys what was released.
    void Settle()
    {
        // The probe's contents are never checked; only the read's completion of earlier work
        // matters. GarbageCollect then runs before the probe itself is released.
        Buffer* probe = MakeBuffer(4, Default, ResourceUsage::CopySource);
        ReadWords(probe, 4);
        EXPECT_EQ(RHI().GarbageCollect(), VRHI_SUCCESS);
        RHI().ReleaseBuffer(probe);
    }
};

// ---- Failed maps: a status, and the temporary buffer gone at once ----

struct MapCase {
    // The VkResult the map shim returns, and the runtime status it must turn into.
    VkResult result;
    ReturnCode expected;
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter in
// failure messages.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.result << " -> " << c.expected; }

class VulkanMapFailure : public VulkanFaultTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(VulkanMapFailure, SlowUploadsAndReadBacksReportItAndKeepNothing)
{
    StartRuntime();
    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    Buffer* target = MakeBuffer(256, Default, ResourceUsage::CopyDest | ResourceUsage::CopySource);
    Texture3D* volume = nullptr;
    ASSERT_EQ(RHI().CreateTexture3D(4, 4, 4, 1, TextureFormat::R32Float,
                                    ResourceUsage::CopyDest | ResourceUsage::ShaderResource, "Volume", &volume),
              VRHI_SUCCESS);
    // 64 words × 4 bytes = 256 bytes. That is the buffer's size and also the 4x4x4 R32Float
    // volume's size (64 texels of 4 bytes).
    std::vector<uint32_t> data(64, 0x5A5A5A5Au);
    // Taken before any fault, so the check inside the scope shows the failed calls queued nothing
    // for a later collection.
    const size_t pending = RHI().GetPendingReleaseCount();
    {
        // Zeroes the live count and counts creations and destructions. Members are destroyed in
        // reverse order, so the map shim below is removed before these.
        ObjectCounter counter;
        ScopedShim<&APIVulkan::vkMapMemory> map;
        // Must follow the shim's construction, because ScopedShim resets failWith and passes. With
        // passes 0, every map inside this scope fails.
        FailAfter<&APIVulkan::vkMapMemory>(GetParam().result);

        EXPECT_EQ(RHI().UploadBufferSlow(target, data.data(), 256, 0), GetParam().expected);
        UploadData upload{};
        upload.data = data.data();
        upload.dataSize = 256;
        upload.dimensionX = upload.dimensionY = upload.dimensionZ = 4;
        EXPECT_EQ(RHI().UploadTextureSlow(volume, upload), GetParam().expected);
        std::vector<uint32_t> out(64, 0);
        EXPECT_EQ(RHI().GetBufferData(target, out.data(), 256, 0), GetParam().expected);
        EXPECT_EQ(RHI().GetBufferDataImmediately(target, out.data(), 256, 0), GetParam().expected);
        // Each temporary buffer adds one for the buffer and one for its memory; both must be taken
        // back before the calls return.
        EXPECT_EQ(g_LiveVulkanObjects, 0) << "every temporary buffer and its memory are destroyed";
        EXPECT_EQ(RHI().GetPendingReleaseCount(), pending) << "nothing was left to a later collection";
    }
    // The runtime goes on: a recording is open and uploads work again.
    ASSERT_EQ(RHI().UploadBufferSlow(target, data.data(), 256, 0), VRHI_SUCCESS);
    // All 256 bytes read back equal the pattern, so the first upload after the faults wrote the
    // whole buffer.
    EXPECT_EQ(ReadWords(target, 256), data);
    RHI().ReleaseTexture3D(volume);
    RHI().ReleaseBuffer(target);
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

// The upload ring is mapped at Initialize: a runtime whose ring cannot be mapped does not start.
TEST_P(VulkanMapFailure, RingBufferMapFailsInitialize)
{
    // The second runtime below relies on the entry points loaded here.
    StartRuntime(); // loads the entry points
    ObjectCounter counter;
    ScopedShim<&APIVulkan::vkMapMemory> map;
    // Armed before the second runtime exists, so its very first map call fails.
    FailAfter<&APIVulkan::vkMapMemory>(GetParam().result);
    RHIRuntime* second = nullptr;
    // The no-op deleter lets the second runtime share the test's device without owning it.
    // Dropping the last pointer leaves the device alive for the rest of the suite.
    const std::shared_ptr<Integration::VulkanGFXCore> core(ms_Device, [](Integration::VulkanGFXCore*) {});
    // Creation does no mapping, so it succeeds; only Initialize meets the fault.
    ASSERT_EQ(APIVulkan::CreateVulkanRHI(core, &second), VRHI_SUCCESS);
    EXPECT_EQ(second->Initialize(), GetParam().expected);
    // After Release, the count must again be zero: whatever Initialize created before the failed
    // map is gone.
    second->Release();
    EXPECT_EQ(g_LiveVulkanObjects, 0);
}

// The two out-of-memory codes map one to one; any other map failure becomes the generic
// VRHI_FAILED.
INSTANTIATE_TEST_SUITE_P(Vulkan, VulkanMapFailure,
                         ::testing::Values(MapCase{VK_ERROR_OUT_OF_HOST_MEMORY, VRHI_OUT_OF_HOST_MEMORY},
                                           MapCase{VK_ERROR_OUT_OF_DEVICE_MEMORY, VRHI_OUT_OF_DEVICE_MEMORY},
                                           MapCase{VK_ERROR_MEMORY_MAP_FAILED, VRHI_FAILED}));

// ---- Failed creations: a status, nothing handed out, nothing left behind ----

struct CreationCase {
    std::string name;
    // Runs after the shims are built, because building them resets any failure set earlier.
    std::function<void()> fault; // called with every shim installed
    // The output slot is void** so one signature serves every object kind; each create function
    // casts it to its own type.
    std::function<ReturnCode(VulkanFaultTest&, void** made)> create;
    ReturnCode expected;
};

void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

// Overriding the pure virtual TestBody makes this class concrete. The using declarations make the
// protected helpers public, so the free create functions below can call them through a C
// reference.
class VulkanCreationFailure : public VulkanFaultTest, public ::testing::WithParamInterface<CreationCase> {
public:
    void TestBody() override {}
    using VulkanFaultTest::MakeColor;
    using VulkanFaultTest::MakeDepth;
    using VulkanFaultTest::RHI;
    using VulkanFaultTest::ScaleHeapDesc;
};

TEST_P(VulkanCreationFailure, ReportsAndCleansUp)
{
    StartRuntime();
    // Must still be null after the failed creation.
    void* made = nullptr;
    std::function<void()> cleanUp;
    {
        ObjectCounter counter;
        // Installed without counting only so that cases can arm them with Fail. Mapping and
        // binding create no objects.
        ScopedShim<&APIVulkan::vkMapMemory> map;
        ScopedShim<&APIVulkan::vkBindBufferMemory> bindBuffer;
        ScopedShim<&APIVulkan::vkBindImageMemory> bindImage;
        GetParam().fault();
        // The TEST_P class derives from C, so the create functions can cast this reference back to
        // C.
        EXPECT_EQ(GetParam().create(static_cast<VulkanFaultTest&>(*this), &made), GetParam().expected);
        EXPECT_EQ(g_LiveVulkanObjects, 0) << "everything partly created is destroyed";
    }
    // Checked after the scope, once every entry point has been restored.
    EXPECT_EQ(made, nullptr) << "no handle is handed out";
}

using C = VulkanCreationFailure;

// Compiles the scale compute pipeline. Which of its creations fails is chosen by the case's fault.
ReturnCode CompileScale(VulkanFaultTest& base, void** made)
{
    return static_cast<C&>(base).RHI().CompileComputePSO(ScaleDesc(C::ScaleHeapDesc()),
                                                         reinterpret_cast<ComputePSO**>(made));
}

ReturnCode CompileTriangle(VulkanFaultTest& base, void** made)
{
    return static_cast<C&>(base).RHI().CompileGraphicPSO(TriangleDesc(true), reinterpret_cast<GraphicsPSO**>(made));
}

// Creates a descriptor heap with the scale shader's set layouts. Its second set-layout creation is
// the one a case makes fail.
ReturnCode CreateHeap(VulkanFaultTest& base, void** made)
{
    return static_cast<C&>(base).RHI().CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV,
                                                            C::ScaleHeapDesc(), "Heap",
                                                            reinterpret_cast<DescriptorHeap**>(made));
}

// The attachments exist before the fault is armed; they are released afterwards.
ReturnCode CreateFramebuffer(VulkanFaultTest& base, void** made)
{
    // The cast reaches the helpers that C made public.
    auto& t = static_cast<C&>(base);
    Texture2D* color = nullptr;
    Texture2D* depth = nullptr;
    ReturnCode status = VRHI_SUCCESS;
    {
        // Made with the real entry points, outside the count.
        const int live = g_LiveVulkanObjects;
        // These creations go through the counting shims; restoring the saved count leaves them out
        // of the check at the end of the test.
        color = t.MakeColor();
        depth = t.MakeDepth();
        g_LiveVulkanObjects = live;
        status = t.RHI().CreateFramebuffer(1, &color, depth, "Framebuffer", reinterpret_cast<Framebuffer**>(made));
    }
    // Released whatever the outcome, so a failed framebuffer does not also leak its attachments.
    t.RHI().ReleaseTexture2D(color);
    t.RHI().ReleaseTexture2D(depth);
    return status;
}

// A 64-byte unordered-access buffer on the default heap. Its memory binding is the call a case
// makes fail.
ReturnCode CreateDefaultBuffer(VulkanFaultTest& base, void** made)
{
    return static_cast<C&>(base).RHI().CreateBuffer(64, Default, ResourceUsage::UnorderedAccess, 0, "Buffer",
                                                    reinterpret_cast<Buffer**>(made));
}

ReturnCode CreateTexture(VulkanFaultTest& base, void** made)
{
    return static_cast<C&>(base).RHI().CreateTexture2D(8, 8, 1, TextureFormat::RGBA8Unorm,
                                                       ResourceUsage::ShaderResource, "Texture",
                                                       reinterpret_cast<Texture2D**>(made));
}

// Code that is not SPIR-V is the caller's fault, and no module is even attempted.
ReturnCode CompileNotSpirv(VulkanFaultTest& base, void** made)
{
    // Words the runtime must reject as not SPIR-V.
    static const uint32_t words[8] = {0x12345678u, 0x00010500u, 0, 8, 0, 0, 0, 0};
    ComputePSODesc desc = ScaleDesc(C::ScaleHeapDesc());
    desc.CS = words;
    desc.CSSize = sizeof(words);
    const ReturnCode status =
        static_cast<C&>(base).RHI().CompileComputePSO(desc, reinterpret_cast<ComputePSO**>(made));
    // The counting shim reset calls to 0 when it was installed, so zero shows the runtime refused
    // before any module creation.
    EXPECT_EQ(EntryShim<&APIVulkan::vkCreateShaderModule>::calls, 0);
    return status;
}

// Delays FailAfter until the case runs, after the shims are installed. The lambda copies result
// and passes. With passes 1, the first call goes through (passes drops to 0) and the second
// returns result.
template <auto* Slot>
std::function<void()> Fail(VkResult result, int passes = 0)
{
    return [result, passes] { FailAfter<Slot>(result, passes); };
}

using namespace APIVulkan;

// Each case pairs one failing entry point with one creation. The last lambda makes each case's
// name its test name.
INSTANTIATE_TEST_SUITE_P(
    Vulkan, VulkanCreationFailure,
    ::testing::Values(
        CreationCase{"ComputeLayout", Fail<&vkCreatePipelineLayout>(VK_ERROR_OUT_OF_HOST_MEMORY), CompileScale,
                     VRHI_OUT_OF_HOST_MEMORY},
        CreationCase{"ComputeSecondSetLayout", Fail<&vkCreateDescriptorSetLayout>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1),
                     CompileScale, VRHI_OUT_OF_DEVICE_MEMORY},
        CreationCase{"ComputeModuleHost", Fail<&vkCreateShaderModule>(VK_ERROR_OUT_OF_HOST_MEMORY), CompileScale,
                     VRHI_OUT_OF_HOST_MEMORY},
        CreationCase{"ComputeModuleDevice", Fail<&vkCreateShaderModule>(VK_ERROR_OUT_OF_DEVICE_MEMORY), CompileScale,
                     VRHI_OUT_OF_DEVICE_MEMORY},
        CreationCase{"ComputeModuleOther", Fail<&vkCreateShaderModule>(VK_ERROR_UNKNOWN), CompileScale, VRHI_FAILED},
        CreationCase{"ComputeNotSpirv", [] {}, CompileNotSpirv, VRHI_INVALID_ARGUMENT},
        CreationCase{"GraphicsPixelModule", Fail<&vkCreateShaderModule>(VK_ERROR_OUT_OF_HOST_MEMORY, 1),
                     CompileTriangle, VRHI_OUT_OF_HOST_MEMORY},
        CreationCase{"GraphicsRenderPass", Fail<&vkCreateRenderPass>(VK_ERROR_OUT_OF_DEVICE_MEMORY), CompileTriangle,
                     VRHI_OUT_OF_DEVICE_MEMORY},
        CreationCase{"GraphicsLayout", Fail<&vkCreatePipelineLayout>(VK_ERROR_UNKNOWN), CompileTriangle, VRHI_FAILED},
        CreationCase{"GraphicsPipeline", Fail<&vkCreateGraphicsPipelines>(VK_ERROR_OUT_OF_HOST_MEMORY),
                     CompileTriangle, VRHI_OUT_OF_HOST_MEMORY},
        CreationCase{"HeapSecondSetLayout", Fail<&vkCreateDescriptorSetLayout>(VK_ERROR_OUT_OF_HOST_MEMORY, 1),
                     CreateHeap, VRHI_OUT_OF_HOST_MEMORY},
        CreationCase{"FramebufferDepthView", Fail<&vkCreateImageView>(VK_ERROR_OUT_OF_HOST_MEMORY, 1),
                     CreateFramebuffer, VRHI_OUT_OF_HOST_MEMORY},
        CreationCase{"FramebufferRenderPass", Fail<&vkCreateRenderPass>(VK_ERROR_UNKNOWN), CreateFramebuffer,
                     VRHI_FAILED},
        CreationCase{"BufferBind", Fail<&vkBindBufferMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY), CreateDefaultBuffer,
                     VRHI_OUT_OF_DEVICE_MEMORY},
        CreationCase{"BufferBindOther", Fail<&vkBindBufferMemory>(VK_ERROR_UNKNOWN), CreateDefaultBuffer,
                     VRHI_FAILED},
        CreationCase{"TextureBind", Fail<&vkBindImageMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY), CreateTexture,
                     VRHI_OUT_OF_DEVICE_MEMORY}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// ---- Failed fence wait: no stale data reported as read ----

TEST_F(VulkanFaultTest, FailedFenceWaitReadsNothing)
{
    StartRuntime();
    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    // Four words, 16 bytes, readable as a copy source and writable as a copy destination.
    Buffer* buffer = MakeBuffer(16, Default, ResourceUsage::CopyDest | ResourceUsage::CopySource);
    const uint32_t written[4] = {1, 2, 3, 4};
    ASSERT_EQ(RHI().UploadBuffer(buffer, written, sizeof(written), 0), VRHI_SUCCESS);
    // Prefilled with 9 so that any word copied out would show.
    uint32_t out[4] = {9, 9, 9, 9};
    {
        ScopedShim<&APIVulkan::vkWaitForFences> wait;
        // With passes 0, the first fence wait reports a lost device.
        FailAfter<&APIVulkan::vkWaitForFences>(VK_ERROR_DEVICE_LOST);
        EXPECT_EQ(RHI().GetBufferDataImmediately(buffer, out, sizeof(out), 0), VRHI_FAILED);
        // Exactly one wait happened: the read was not retried after the failure.
        EXPECT_EQ(EntryShim<&APIVulkan::vkWaitForFences>::calls, 1);
    }
    EXPECT_EQ(out[0], 9u) << "nothing was copied out";
    // A recording is open again and the next read succeeds.
    EXPECT_EQ(ReadWords(buffer, 16), (std::vector<uint32_t>{1, 2, 3, 4}));
    RHI().ReleaseBuffer(buffer);
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

// ---- Host reads of buffers of any heap ----

// Buffers whose writes a barrier made visible to the host, in recording order.
std::vector<VkBuffer> g_HostVisibleWrites;
// Saved by BarrierRecorder, and called by the replacement so every barrier is still recorded.
PFN_vkCmdPipelineBarrier g_RealBarrier = nullptr;

// Stands in for vkCmdPipelineBarrier. It notes each buffer barrier that moves a write to the host
// stage for host reads, then forwards every argument unchanged. Memory and image barriers are not
// inspected.
VKAPI_ATTR void VKAPI_CALL RecordHostBarriers(VkCommandBuffer commandBuffer, VkPipelineStageFlags src,
                                              VkPipelineStageFlags dst, VkDependencyFlags flags, uint32_t memoryCount,
                                              const VkMemoryBarrier* memory, uint32_t bufferCount,
                                              const VkBufferMemoryBarrier* buffers, uint32_t imageCount,
                                              const VkImageMemoryBarrier* images)
{
    for (uint32_t i = 0; i < bufferCount; ++i) {
        // A barrier after a mere read has no write bit in its source access, so buffers that were
        // only read are never noted.
        if ((dst & VK_PIPELINE_STAGE_HOST_BIT) && (buffers[i].dstAccessMask & VK_ACCESS_HOST_READ_BIT) &&
            (buffers[i].srcAccessMask & APIVulkan::VULKAN_WRITE_ACCESS_MASK) != 0) {
            g_HostVisibleWrites.push_back(buffers[i].buffer);
        }
    }
    g_RealBarrier(commandBuffer, src, dst, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}

// Swaps the barrier entry for its lifetime. The constructor empties the list so that each use
// starts fresh.
struct BarrierRecorder {
    BarrierRecorder()
    {
        g_HostVisibleWrites.clear();
        g_RealBarrier = APIVulkan::vkCmdPipelineBarrier;
        APIVulkan::vkCmdPipelineBarrier = &RecordHostBarriers;
    }
    ~BarrierRecorder() { APIVulkan::vkCmdPipelineBarrier = g_RealBarrier; }
};

TEST_F(VulkanFaultTest, DispatchAndDrawWritesReachTheHostForEveryHostVisibleBuffer)
{
    StartRuntime();
    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    constexpr uint32_t count = 64;
    // 128 bytes, the 32 words of parameters uploaded below.
    Buffer* constants = MakeBuffer(128, Default, ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest);
    Buffer* source = MakeBuffer(count * 4, Default, ResourceUsage::ShaderResource | ResourceUsage::CopyDest);
    Buffer* destination = MakeBuffer(count * 4, Default, ResourceUsage::UnorderedAccess);
    // The draw's unordered-access target, written by the triangle's shader.
    Buffer* drawn = MakeBuffer(64, Default, ResourceUsage::UnorderedAccess);
    // The test relies on a default heap that is host-visible on the test device.
    ASSERT_TRUE(static_cast<VulkanBuffer*>(destination)->IsHostVisible())
        << "the case needs a device whose default heap is host-visible, as lavapipe's is";
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = i;
    }
    // The remaining 29 words are zero.
    const uint32_t parameters[32] = {3, 1, count}; // multiplier, addend, count
    ASSERT_EQ(RHI().UploadBuffer(constants, parameters, sizeof(parameters), 0), VRHI_SUCCESS);
    ASSERT_EQ(RHI().UploadBuffer(source, values.data(), count * 4, 0), VRHI_SUCCESS);
    DescriptorHeap* heap = nullptr;
    ASSERT_EQ(RHI().CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, ScaleHeapDesc(), "Heap", &heap), VRHI_SUCCESS);
    ComputePSO* compute = MakeScalePSO();
    BindScale(heap, constants, source, destination);

    Texture2D* color = MakeColor();
    Framebuffer* framebuffer = nullptr;
    // Colour only, matching the depth-less pipeline compiled next.
    ASSERT_EQ(RHI().CreateFramebuffer(1, &color, nullptr, "Framebuffer", &framebuffer), VRHI_SUCCESS);
    GraphicsPSO* graphics = nullptr;
    ASSERT_EQ(RHI().CompileGraphicPSO(TriangleDesc(false), &graphics), VRHI_SUCCESS);
    Buffer* vertices = MakeBuffer(24, Default, ResourceUsage::VertexBuffer | ResourceUsage::CopyDest);
    const float triangle[6] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    ASSERT_EQ(RHI().UploadBuffer(vertices, triangle, sizeof(triangle), 0), VRHI_SUCCESS);
    {
        BarrierRecorder recorder;
        DispatchScale(heap, compute, constants, source, destination, count);
        ASSERT_EQ(Draw(graphics, framebuffer, vertices, drawn), VRHI_SUCCESS);
        // Order matters: the dispatch's output first, then the draw's. Constants, source and
        // vertices are only read, so they must not appear.
        EXPECT_EQ(g_HostVisibleWrites, (std::vector<VkBuffer>{static_cast<VulkanBuffer*>(destination)->buffer,
                                                               static_cast<VulkanBuffer*>(drawn)->buffer}))
            << "the dispatch's and the draw's written buffers, nothing they only read";
    }
    // The plain read after a submission and a wait, without a copy of the runtime's own.
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
    // Waiting on the device directly means GetBufferData must read without waiting itself.
    ASSERT_EQ(APIVulkan::vkDeviceWaitIdle(Core().GetDevice()), VK_SUCCESS);
    std::vector<uint32_t> scaled(count);
    ASSERT_EQ(RHI().GetBufferData(destination, scaled.data(), count * 4, 0), VRHI_SUCCESS);
    for (uint32_t i = 0; i < count; ++i) {
        // Multiplier 3 and addend 1 from the parameters, so value 5 becomes 16.
        EXPECT_EQ(scaled[i], 3 * values[i] + 1) << i;
    }
    // A recording is reopened for the releases, and then stopped.
    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    for (Buffer* b : {constants, source, destination, drawn, vertices}) {
        RHI().ReleaseBuffer(b);
    }
    RHI().ReleaseDescriptorHeap(heap);
    RHI().ReleaseComputePSO(compute);
    RHI().ReleaseGraphicPSO(graphics);
    RHI().ReleaseFramebuffer(framebuffer);
    RHI().ReleaseTexture2D(color);
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

// ---- Attachments released before their framebuffer ----

struct AttachmentCase {
    std::string name;
    // Which attachment is released early.
    bool releaseDepth;          // else the colour target
    // Chooses the order in which the two are released.
    bool framebufferFirst;      // release (and collect) the framebuffer before the texture
};

void PrintTo(const AttachmentCase& c, std::ostream* os) { *os << c.name; }

// Parameterised over the four AttachmentCase orders listed below.
class VulkanReleasedAttachment : public VulkanFaultTest, public ::testing::WithParamInterface<AttachmentCase> {};

TEST_P(VulkanReleasedAttachment, NeverReachesTheDestroyedTexture)
{
    StartRuntime();
    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    Texture2D* color = MakeColor();
    Texture2D* depth = MakeDepth();
    Framebuffer* framebuffer = nullptr;
    ASSERT_EQ(RHI().CreateFramebuffer(1, &color, depth, "Framebuffer", &framebuffer), VRHI_SUCCESS);
    GraphicsPSO* pso = nullptr;
    ASSERT_EQ(RHI().CompileGraphicPSO(TriangleDesc(true), &pso), VRHI_SUCCESS);
    Buffer* vertices = MakeBuffer(24, Default, ResourceUsage::VertexBuffer | ResourceUsage::CopyDest);
    const float triangle[6] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    ASSERT_EQ(RHI().UploadBuffer(vertices, triangle, sizeof(triangle), 0), VRHI_SUCCESS);
    // Records the framebuffer with both attachments before either is released.
    ASSERT_EQ(Draw(pso, framebuffer, vertices), VRHI_SUCCESS);

    // A reference, so nulling it also nulls color or depth. The shared releases at the end then
    // pass null for the texture already released, and their results are not checked.
    Texture2D*& released = GetParam().releaseDepth ? depth : color;
    if (GetParam().framebufferFirst) {
        ASSERT_EQ(RHI().ReleaseFramebuffer(framebuffer), VRHI_SUCCESS);
        // Collecting here destroys the framebuffer before its attachment is released.
        Settle(); // the framebuffer object is gone
        framebuffer = nullptr;
        // Under AddressSanitizer a texture that still pointed at the framebuffer would fail here.
        ASSERT_EQ(RHI().ReleaseTexture2D(released), VRHI_SUCCESS);
        released = nullptr;
    } else {
        ASSERT_EQ(RHI().ReleaseTexture2D(released), VRHI_SUCCESS);
        released = nullptr;
        // With the texture destroyed, the framebuffer's next draw is the case under test.
        Settle(); // the texture object is gone
        // Refused, rather than recording from the destroyed texture (AddressSanitizer watches).
        EXPECT_EQ(Draw(pso, framebuffer, vertices), VRHI_INVALID_ARGUMENT);
        ASSERT_EQ(RHI().ReleaseFramebuffer(framebuffer), VRHI_SUCCESS);
    }
    RHI().ReleaseTexture2D(color);
    RHI().ReleaseTexture2D(depth);
    RHI().ReleaseGraphicPSO(pso);
    RHI().ReleaseBuffer(vertices);
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

// A Texture2D that is not the Vulkan runtime's but reports the Texture2D type, so a check on the
// type alone would accept it.
class ForeignTexture2D final : public Texture2D {
    ResourceType GetResourceType() const override { return ResourceType::Texture2D; }
};

// A framebuffer links itself to its attachments, so another runtime's texture is refused outright.
TEST_F(VulkanFaultTest, FramebufferRefusesForeignAttachments)
{
    StartRuntime();
    Texture2D* color = MakeColor();
    // Lives on the stack and is never released through the runtime.
    ForeignTexture2D foreign;
    {
        ObjectCounter counter;
        Framebuffer* framebuffer = nullptr;
        Texture2D* foreignTargets[] = {&foreign};
        EXPECT_EQ(RHI().CreateFramebuffer(1, foreignTargets, nullptr, "Framebuffer", &framebuffer),
                  VRHI_INVALID_ARGUMENT);
        // The colour view is made first; the foreign depth is refused only after that.
        EXPECT_EQ(RHI().CreateFramebuffer(1, &color, &foreign, "Framebuffer", &framebuffer), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(framebuffer, nullptr);
        EXPECT_EQ(g_LiveVulkanObjects, 0) << "the colour view made before the refusal is destroyed";
    }
    RHI().ReleaseTexture2D(color);
}

// Each attachment kind, in each release order.
INSTANTIATE_TEST_SUITE_P(Vulkan, VulkanReleasedAttachment,
                         ::testing::Values(AttachmentCase{"ColorThenDraw", false, false},
                                           AttachmentCase{"DepthThenDraw", true, false},
                                           AttachmentCase{"FramebufferThenColor", false, true},
                                           AttachmentCase{"FramebufferThenDepth", true, true}),
                         [](const ::testing::TestParamInfo<AttachmentCase>& info) { return info.param.name; });

} // namespace
} // namespace Velmar::RHI::Tests
