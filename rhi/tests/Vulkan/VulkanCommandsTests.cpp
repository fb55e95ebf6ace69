// Resources, descriptors, transfers and commands of the Vulkan runtime on lavapipe, with the validation
// layer (synchronization validation included) required to stay silent.
#include "VulkanCommandsHarness.h"

#include "Vulkan/VulkanMemory.h"

#include "Green.frag.h"
#include "ReadTexture2D.spv.h"
#include "ReadTexture3D.spv.h"
#include "Triangle.vert.h"

#include <cstring>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using APIVulkan::VulkanBuffer;

constexpr ResourceHeapType Default = ResourceHeapType::Default;
constexpr ResourceHeapType Readback = ResourceHeapType::Readback;

// Every heap here is of the CBVSRVUAV type, which also holds the samplers of the texture-reading
// kernels.
DescriptorHeap* MakeHeap(RHIRuntime& rhi, const DescriptorHeapDesc& desc)
{
    DescriptorHeap* heap = nullptr;
    EXPECT_EQ(rhi.CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, desc, "TestHeap", &heap), VRHI_SUCCESS);
    return heap;
}

// Heap of the texture-reading kernels: {0: texture SRV, 1: sampler, 2: buffer UAV}.
DescriptorHeapDesc TextureReadHeapDesc(DescriptorType textureType)
{
    // The bindings are static and rewritten on each call, and the returned description points at
    // them. A description from an earlier call therefore changes when the function is called again
    // with another texture type.
    static DescriptorBinding bindings[3];
    bindings[0] = {0, textureType, {}};
    bindings[1] = {1, DescriptorType::Sampler, {}};
    bindings[2] = {2, DescriptorType::BufferUAV, {}};
    static DescriptorSetDesc set{3, bindings};
    return DescriptorHeapDesc{1, &set};
}

// No thread group size is set, so it stays zero-initialised; only the code, entry point and
// descriptor sets are given.
ComputePSO* MakePSO(RHIRuntime& rhi, const uint32_t* code, size_t size, const DescriptorHeapDesc& heap)
{
    ComputePSODesc desc{};
    desc.CS = code;
    desc.CSSize = size;
    desc.entryPoint = "main";
    desc.descriptorSetsCount = heap.descriptorSetsCount;
    desc.descriptorSets = heap.descriptorSets;
    ComputePSO* pso = nullptr;
    EXPECT_EQ(rhi.CompileComputePSO(desc, &pso), VRHI_SUCCESS);
    return pso;
}

// Stride 4: one 32-bit word per structured element.
BufferViewDesc Structured()
{
    BufferViewDesc view{};
    view.type = BufferViewType::Structured;
    view.structuredStride = 4;
    return view;
}

BufferViewDesc Formatted(BufferViewFormat format)
{
    BufferViewDesc view{};
    view.type = BufferViewType::Formatted;
    view.format = format;
    return view;
}

// Reads a texture through one of the texture-reading kernels into a new buffer and returns its words.
template <typename TextureHandle>
std::vector<uint32_t> ReadTexture(RHIRuntime& rhi, TextureHandle* texture,
                                  DescriptorType textureType, const uint32_t* code, size_t codeSize,
                                  DispatchDimensions groups, uint32_t texels,
                                  const std::function<std::vector<uint32_t>(Buffer*, uint64_t)>& read)
{
    const DescriptorHeapDesc heapDesc = TextureReadHeapDesc(textureType);
    DescriptorHeap* heap = MakeHeap(rhi, heapDesc);
    ComputePSO* pso = MakePSO(rhi, code, codeSize, heapDesc);
    // One 32-bit word per texel, so 64 texels need 256 bytes.
    Buffer* out = nullptr;
    EXPECT_EQ(rhi.CreateBuffer(texels * 4, Default, ResourceUsage::UnorderedAccess | ResourceUsage::CopySource, 0,
                               "Texels", &out),
              VRHI_SUCCESS);
    // Slots follow TextureReadHeapDesc: set 0, bindings 0, 1 and 2 for texture, sampler and
    // output.
    const DescriptorLocation textureLocation{0, 0, heap};
    const DescriptorLocation samplerLocation{0, 1, heap};
    const DescriptorLocation outLocation{0, 2, heap};
    EXPECT_EQ(rhi.InitializeSRV(texture, 1, &textureLocation), VRHI_SUCCESS);
    Sampler* sampler = nullptr;
    // Point filtering with clamping, so each texel is read as stored, without blending of
    // neighbours.
    EXPECT_EQ(rhi.CreateSampler(SamplerAddressMode::Clamp, SamplerFilter::Point, 1, &samplerLocation, "Point",
                                &sampler),
              VRHI_SUCCESS);
    EXPECT_EQ(rhi.InitializeUAV(out, Structured(), 1, &outLocation), VRHI_SUCCESS);

    Resource* srvs[] = {texture};
    Resource* uavs[] = {out};
    Sampler* samplers[] = {sampler};
    DispatchDesc dispatch{};
    dispatch.heap = heap;
    dispatch.SRVsCount = 1;
    dispatch.SRVs = srvs;
    dispatch.UAVsCount = 1;
    dispatch.UAVs = uavs;
    dispatch.samplersCount = 1;
    dispatch.samplers = samplers;
    dispatch.pso = pso;
    dispatch.dimensions = groups;
    EXPECT_EQ(rhi.Dispatch(dispatch), VRHI_SUCCESS);
    // The caller supplies the read, so it decides how the output reaches the host. Both callers
    // use ReadWords, which waits for the dispatch to finish.
    std::vector<uint32_t> words = read(out, texels * 4);
    // Everything is released only after the words have been copied out.
    rhi.ReleaseBuffer(out);
    rhi.ReleaseSampler(sampler);
    rhi.ReleaseDescriptorHeap(heap);
    rhi.ReleaseComputePSO(pso);
    return words;
}

TEST_F(VulkanCommandsTest, UploadDispatchReadBackAndDeferredRelease)
{
    StartRuntime();
    constexpr uint32_t count = 1000;
    Buffer* constants = MakeBuffer(128, Default, ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest);
    Buffer* source = MakeBuffer(count * 4, Default, ResourceUsage::ShaderResource | ResourceUsage::CopyDest);
    Buffer* destination = MakeBuffer(count * 4, Default, ResourceUsage::UnorderedAccess | ResourceUsage::CopySource);
    DescriptorHeap* heap = MakeHeap(RHI(), ScaleHeapDesc());
    ComputePSO* pso = MakeScalePSO();
    BindScale(heap, constants, source, destination);
    const uint32_t params[3] = {3, 7, count};
    // An upload before StartRecording has nothing to record into and returns VRHI_FAILED.
    EXPECT_EQ(RHI().UploadBuffer(constants, params, sizeof(params), 0), VRHI_FAILED) << "no recording is open";

    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(RHI().UploadBuffer(constants, params, sizeof(params), 0), VRHI_SUCCESS);
    std::vector<uint32_t> input(count);
    std::iota(input.begin(), input.end(), 0u);
    // The slow path carries the 4000-byte input to the same buffer kind as the fast path.
    ASSERT_EQ(RHI().UploadBufferSlow(source, input.data(), count * 4, 0), VRHI_SUCCESS);
    DispatchScale(heap, pso, constants, source, destination, count);

    const std::vector<uint32_t> all = ReadWords(destination, count * 4);
    for (uint32_t i = 0; i < count; ++i) {
        // params is {scale 3, offset 7, count}; element 4, for example, must read 4*3+7 = 19.
        ASSERT_EQ(all[i], i * 3 + 7) << "element " << i;
    }
    uint32_t word = 0;
    // Offset 12 bytes is element 3, so the word is 3*3+7 = 16.
    ASSERT_EQ(RHI().GetBufferDataImmediately(destination, &word, 4, 12), VRHI_SUCCESS);
    EXPECT_EQ(word, 3u * 3 + 7);

    // Released while the recording that may use them is open: they wait for it.
    EXPECT_EQ(RHI().ReleaseBuffer(source), VRHI_SUCCESS);
    EXPECT_EQ(RHI().ReleaseDescriptorHeap(heap), VRHI_SUCCESS);
    EXPECT_EQ(RHI().ReleaseComputePSO(pso), VRHI_SUCCESS);
    // The open recording may still use the released objects, so collection leaves them pending.
    EXPECT_EQ(RHI().GarbageCollect(), VRHI_ITEMS_PENDING);
    // The next immediate read submits that recording and waits for it.
    ReadWords(destination, 4);
    EXPECT_EQ(RHI().GarbageCollect(), VRHI_SUCCESS);
    EXPECT_EQ(RHI().GetPendingReleaseCount(), 0u);

    RHI().ReleaseBuffer(constants);
    RHI().ReleaseBuffer(destination);
    // constants and destination were released while recording, so closing the recording ends this
    // test's work.
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

// One case of the parameterised suite: which kind of core to start, whether the non-coherent shim
// is on, and the body to run.
struct RuntimeCase {
    std::string name;
    bool hostCore;
    bool nonCoherentShim;
    std::function<void(VulkanCommandsTest&, ShimmedHostCore*)> run;
};

void PrintTo(const RuntimeCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make the protected helpers public, so the free case functions can call
// them through a T reference.
class VulkanCommandsCases : public VulkanCommandsTest, public ::testing::WithParamInterface<RuntimeCase> {
public:
    void TestBody() override {}
    using VulkanCommandsTest::BindScale;
    using VulkanCommandsTest::DispatchScale;
    using VulkanCommandsTest::MakeBuffer;
    using VulkanCommandsTest::MakeScalePSO;
    using VulkanCommandsTest::ReadWords;
    using VulkanCommandsTest::RHI;
    using VulkanCommandsTest::ScaleHeapDesc;
};

TEST_P(VulkanCommandsCases, Runs)
{
    // m_HostCore stays null unless hostCore is set, so only host-core cases may use the second
    // argument of run.
    StartRuntime(GetParam().hostCore, GetParam().nonCoherentShim);
    // Each case body runs inside one open recording, closed after it returns.
    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    GetParam().run(*this, m_HostCore);
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

using T = VulkanCommandsCases;

// Write, read in a second dispatch through a cloned heap, copy into a read-back buffer, read on the host.
void DispatchChain(VulkanCommandsTest& base, ShimmedHostCore*)
{
    // The cast holds because base is always the running VulkanCommandsCases fixture.
    auto& t = static_cast<T&>(base);
    constexpr uint32_t count = 256;
    Buffer* constants = t.MakeBuffer(128, Default, ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest);
    Buffer* source = t.MakeBuffer(count * 4, Default, ResourceUsage::ShaderResource | ResourceUsage::CopyDest);
    Buffer* middle = t.MakeBuffer(count * 4, Default, ResourceUsage::UnorderedAccess | ResourceUsage::ShaderResource);
    Buffer* last = t.MakeBuffer(count * 4, Default, ResourceUsage::UnorderedAccess | ResourceUsage::CopySource);
    Buffer* readback = t.MakeBuffer(count * 4, Readback, ResourceUsage::CopyDest);
    ComputePSO* pso = t.MakeScalePSO();
    DescriptorHeap* first = MakeHeap(t.RHI(), T::ScaleHeapDesc());
    t.BindScale(first, constants, source, middle);
    // Descriptors of a recorded dispatch must not change: the second dispatch gets a clone.
    DescriptorHeap* second = nullptr;
    ASSERT_EQ(t.RHI().CloneDescriptorHeap(first, "Clone", &second), VRHI_SUCCESS);
    const DescriptorLocation srv{1, 0, second};
    const DescriptorLocation uav{1, 1, second};
    ASSERT_EQ(t.RHI().InitializeSRV(middle, Structured(), 1, &srv), VRHI_SUCCESS);
    ASSERT_EQ(t.RHI().InitializeUAV(last, Structured(), 1, &uav), VRHI_SUCCESS);

    // params is {scale 2, offset 1, count}: element 3 becomes 2*3+1 = 7 in middle and 2*7+1 = 15
    // in last.
    const uint32_t params[3] = {2, 1, count};
    ASSERT_EQ(t.RHI().UploadBuffer(constants, params, sizeof(params), 0), VRHI_SUCCESS);
    std::vector<uint32_t> input(count);
    std::iota(input.begin(), input.end(), 0u);
    // 1024 bytes is exactly count*4.
    ASSERT_EQ(t.RHI().UploadBuffer(source, input.data(), 1024, 0), VRHI_SUCCESS);
    t.DispatchScale(first, pso, constants, source, middle, count);
    t.DispatchScale(second, pso, constants, middle, last, count);
    // The copy is recorded after both dispatches, so it reads last once the second dispatch has
    // written it.
    ASSERT_EQ(t.RHI().CopyBufferRegion(readback, 0, last, 0, count * 4), VRHI_SUCCESS);
    // Submits and waits for everything recorded so far.
    t.ReadWords(last, 4);
    std::vector<uint32_t> result(count);
    // GetBufferData reads the read-back buffer directly, which is correct only because the
    // immediate read above already waited for the copy.
    ASSERT_EQ(t.RHI().GetBufferData(readback, result.data(), count * 4, 0), VRHI_SUCCESS);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(result[i], (i * 2 + 1) * 2 + 1) << "element " << i;
    }
    for (Buffer* b : {constants, source, middle, last, readback}) {
        t.RHI().ReleaseBuffer(b);
    }
    t.RHI().ReleaseDescriptorHeap(first);
    t.RHI().ReleaseDescriptorHeap(second);
    t.RHI().ReleaseComputePSO(pso);
}

void SizeRounding(VulkanCommandsTest& base, ShimmedHostCore*)
{
    auto& t = static_cast<T&>(base);
    VkPhysicalDeviceProperties properties{};
    APIVulkan::vkGetPhysicalDeviceProperties(t.RHI().GetGFXCore()->GetPhysicalDevice(), &properties);
    const VkPhysicalDeviceLimits& limits = properties.limits;
    // The sizes below are computed with a 64-byte atom, so any other device would need new
    // numbers.
    ASSERT_EQ(limits.nonCoherentAtomSize, 64u) << "the cases below assume lavapipe's atom size";

    Buffer* unordered = t.MakeBuffer(100, Default, ResourceUsage::UnorderedAccess);
    // 100 bytes round up to the next multiple of 64, which is 128.
    EXPECT_EQ(static_cast<VulkanBuffer*>(unordered)->size, 128u);
    Buffer* shaderResource = t.MakeBuffer(100, Default, ResourceUsage::ShaderResource);
    // Shader-resource buffers round to the largest of 64 and the device's storage and texel offset
    // alignments.
    EXPECT_EQ(static_cast<VulkanBuffer*>(shaderResource)->size,
              APIVulkan::AlignUp(100, std::max<uint64_t>({64, limits.minStorageBufferOffsetAlignment,
                                                          limits.minTexelBufferOffsetAlignment})));
    Buffer* upload = t.MakeBuffer(1, ResourceHeapType::Upload, ResourceUsage::CopySource);
    // Even a 1-byte upload buffer takes a whole 64-byte atom and ends up host-visible.
    EXPECT_EQ(static_cast<VulkanBuffer*>(upload)->size, 64u);
    EXPECT_TRUE(static_cast<VulkanBuffer*>(upload)->IsHostVisible());
    Buffer* none = nullptr;
    // A zero size is refused and the output pointer is left null.
    EXPECT_EQ(t.RHI().CreateBuffer(0, Default, ResourceUsage::CopyDest, 0, "Empty", &none), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    for (Buffer* b : {unordered, shaderResource, upload}) {
        t.RHI().ReleaseBuffer(b);
    }
}

// Clears a formatted buffer of 64 bytes over bytes [0, clearBytes) and returns its words.
std::vector<uint32_t> ClearAndRead(T& t, BufferViewFormat format, uint32_t clearBytes, uint8_t value)
{
    Buffer* buffer = t.MakeBuffer(64, Default, ResourceUsage::UnorderedAccess | ResourceUsage::CopySource);
    const DescriptorBinding binding{0, DescriptorType::FormattedBufferUAV, {}};
    const DescriptorSetDesc set{1, &binding};
    DescriptorHeap* heap = MakeHeap(t.RHI(), DescriptorHeapDesc{1, &set});
    const DescriptorLocation location{0, 0, heap};
    EXPECT_EQ(t.RHI().InitializeUAV(buffer, Formatted(format), 1, &location), VRHI_SUCCESS);
    // Every byte starts as 0xAB, so any word the clear skips reads 0xABABABAB.
    const std::vector<uint8_t> pattern(64, 0xAB);
    EXPECT_EQ(t.RHI().UploadBuffer(buffer, pattern.data(), 64, 0), VRHI_SUCCESS);
    EXPECT_EQ(t.RHI().ClearFormattedBuffer(buffer, clearBytes, value, location), VRHI_SUCCESS);
    std::vector<uint32_t> words = t.ReadWords(buffer, 64);
    t.RHI().ReleaseBuffer(buffer);
    t.RHI().ReleaseDescriptorHeap(heap);
    return words;
}

void ClearFormatted32(VulkanCommandsTest& base, ShimmedHostCore*)
{
    // 40 bytes are 10 Uint32 words set to 1; words 10 to 15 keep the pattern.
    const std::vector<uint32_t> words = ClearAndRead(static_cast<T&>(base), BufferViewFormat::Uint32, 40, 1);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i], i < 10 ? 1u : 0xABABABABu) << "word " << i;
    }
}

void ClearFormatted16(VulkanCommandsTest& base, ShimmedHostCore*)
{
    // 15 half-precision elements: the fill covers whole words, every element gets the value.
    const std::vector<uint32_t> words = ClearAndRead(static_cast<T&>(base), BufferViewFormat::Float16, 30, 0x3C);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i], i < 8 ? 0x003C003Cu : 0xABABABABu) << "word " << i;
    }
}

// More ring traffic in one recording than the ring holds: no pending upload may be overwritten.
void RingWrapUnderPendingWork(VulkanCommandsTest& base, ShimmedHostCore*)
{
    auto& t = static_cast<T&>(base);
    // 1000 chunks of 1500 bytes give 1,500,000 bytes of uploads per round, all in one recording.
    constexpr uint32_t chunk = 1500;
    constexpr uint32_t chunks = 1000;
    Buffer* target = t.MakeBuffer(uint64_t{chunk} * chunks, Default, ResourceUsage::CopyDest | ResourceUsage::CopySource);
    std::vector<uint8_t> data(chunk);
    for (int round = 0; round < 2; ++round) {
        for (uint32_t i = 0; i < chunks; ++i) {
            // The fill byte is i*7+round truncated to 8 bits; chunk 40 in round 1 gives 281,
            // stored as 25.
            std::fill(data.begin(), data.end(), static_cast<uint8_t>(i * 7 + round));
            ASSERT_EQ(t.RHI().UploadBuffer(target, data.data(), chunk, i * chunk), VRHI_SUCCESS);
        }
        std::vector<uint8_t> result(uint64_t{chunk} * chunks);
        // The immediate read submits both rounds' pending uploads and waits for them before
        // comparing.
        ASSERT_EQ(t.RHI().GetBufferDataImmediately(target, result.data(), result.size(), 0), VRHI_SUCCESS);
        for (uint32_t i = 0; i < chunks; ++i) {
            // The first and last byte of each chunk are checked, so an overwrite of either end of
            // a chunk shows up.
            ASSERT_EQ(result[i * chunk], static_cast<uint8_t>(i * 7 + round)) << "round " << round << " chunk " << i;
            ASSERT_EQ(result[i * chunk + chunk - 1], static_cast<uint8_t>(i * 7 + round));
        }
    }
    // An upload as large as the ring or larger goes through a buffer of its own.
    std::vector<uint8_t> large(0x100000 + 4096);
    for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    // Offset 100 plus 1,052,672 bytes still ends inside the 1,500,000-byte target.
    ASSERT_EQ(t.RHI().UploadBuffer(target, large.data(), static_cast<uint32_t>(large.size()), 100), VRHI_SUCCESS);
    std::vector<uint8_t> back(large.size());
    ASSERT_EQ(t.RHI().GetBufferDataImmediately(target, back.data(), back.size(), 100), VRHI_SUCCESS);
    EXPECT_TRUE(back == large);
    t.RHI().ReleaseBuffer(target);
}

void RegisteredBufferAndTexture(VulkanCommandsTest& base, ShimmedHostCore* host)
{
    auto& t = static_cast<T&>(base);
    // The buffer sits 192 bytes into its memory: reads and writes must honour that offset.
    const uint64_t bufferHandle = host->CreateHostBuffer(256, 192, false);
    Buffer* registered = nullptr;
    // Registration wraps the host's handle; the runtime gets the buffer's memory and offset
    // through GetBufferInfo.
    ASSERT_EQ(t.RHI().RegisterBuffer(bufferHandle, "HostBuffer", &registered), VRHI_SUCCESS);
    std::vector<uint8_t> data(64);
    std::iota(data.begin(), data.end(), uint8_t{1});
    // Buffer offset 16 is memory offset 192+16 = 208.
    ASSERT_EQ(t.RHI().UploadBuffer(registered, data.data(), 64, 16), VRHI_SUCCESS);
    std::vector<uint8_t> viaCopy(64);
    ASSERT_EQ(t.RHI().GetBufferDataImmediately(registered, viaCopy.data(), 64, 16), VRHI_SUCCESS);
    EXPECT_EQ(viaCopy, data);
    std::vector<uint8_t> viaMapping(64);
    // GetBufferData reads the bytes back a second way, and they must match the copy-based read.
    ASSERT_EQ(t.RHI().GetBufferData(registered, viaMapping.data(), 64, 16), VRHI_SUCCESS);
    EXPECT_EQ(viaMapping, data);
    // A host buffer whose memory the host keeps mapped is read through that mapping, at its offset.
    const uint64_t mappedHandle = host->CreateHostBuffer(128, 320, true);
    Buffer* mapped = nullptr;
    ASSERT_EQ(t.RHI().RegisterBuffer(mappedHandle, "MappedHostBuffer", &mapped), VRHI_SUCCESS);
    // Copies bytes 16 to 80 of the registered buffer to bytes 8 to 72 of the mapped one.
    ASSERT_EQ(t.RHI().CopyBufferRegion(mapped, 8, registered, 16, 64), VRHI_SUCCESS);
    // The immediate read submits the copy and waits, so the host mapping holds the copied bytes.
    t.ReadWords(mapped, 4);
    std::vector<uint8_t> viaHostMapping(64);
    ASSERT_EQ(t.RHI().GetBufferData(mapped, viaHostMapping.data(), 64, 8), VRHI_SUCCESS);
    EXPECT_EQ(viaHostMapping, data);
    // Released early; the volume part below no longer needs it.
    t.RHI().ReleaseBuffer(mapped);

    // A 4x4x4 host volume uploaded from rows padded to 32 bytes, then read by a kernel.
    const uint64_t imageHandle = host->CreateHostImage3D(4, 4, 4);
    Texture3D* volume = nullptr;
    ASSERT_EQ(t.RHI().RegisterTexture3D(imageHandle, "HostVolume", &volume), VRHI_SUCCESS);
    // Each row has 8 floats (32 bytes), of which only the first 4 are texels; the other 4 are
    // padding set to -1.
    std::vector<float> rows(4 * 4 * 8, -1.0f);
    for (uint32_t z = 0; z < 4; ++z) {
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
                // Texel (1, 2, 3) holds 1+20+300 = 321.
                rows[(z * 4 + y) * 8 + x] = static_cast<float>(x + 10 * y + 100 * z);
            }
        }
    }
    UploadData upload{};
    upload.data = rows.data();
    // 4 slices of 4 rows of 32 bytes: 512 bytes.
    upload.dataSize = static_cast<uint32_t>(rows.size() * sizeof(float));
    upload.rowPitch = 32;
    upload.dimensionX = upload.dimensionY = upload.dimensionZ = 4;
    ASSERT_EQ(t.RHI().UploadTextureSlow(volume, upload), VRHI_SUCCESS);
    // One group reads all 64 texels into 64 words, in x-fastest order.
    const std::vector<uint32_t> texels = ReadTexture(
        t.RHI(), volume, DescriptorType::Texture3DSRV, READ_TEXTURE3_D_SPIRV, sizeof(READ_TEXTURE3_D_SPIRV),
        {1, 1, 1}, 64, [&t](Buffer* b, uint64_t size) { return t.ReadWords(b, size); });
    for (uint32_t i = 0; i < 64; ++i) {
        float value = 0;
        std::memcpy(&value, &texels[i], 4);
        // Word i maps back to x = i%4, y = i/4%4, z = i/16; word 37 is (1, 1, 2) and must hold
        // 211.
        EXPECT_EQ(value, static_cast<float>(i % 4 + 10 * (i / 4 % 4) + 100 * (i / 16))) << "texel " << i;
    }
    // Data that ends inside the last row's texels is refused (the padding after it is not needed).
    upload.dataSize = 3 * 4 * 32 + 3 * 32 + 16 - 1;
    EXPECT_EQ(t.RHI().UploadTextureSlow(volume, upload), VRHI_INVALID_ARGUMENT);

    // At the next start of recording the host learns where the runtime left its image.
    ASSERT_EQ(t.RHI().StopRecording(), VRHI_SUCCESS);
    ASSERT_EQ(t.RHI().StartRecording(), VRHI_SUCCESS);
    // Only the first and last reported layouts are checked, not how many reports were made.
    ASSERT_FALSE(host->reportedLayouts.empty());
    EXPECT_EQ(host->reportedLayouts.front(), uint32_t{VK_IMAGE_LAYOUT_GENERAL});
    EXPECT_EQ(host->reportedLayouts.back(), uint32_t{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    t.RHI().ReleaseBuffer(registered);
    t.RHI().ReleaseTexture3D(volume);
}

// Host-visible memory presented as non-coherent: every flushed and invalidated range covers whole atoms
// and ends inside its allocation.
void NonCoherentRanges(VulkanCommandsTest& base, ShimmedHostCore*)
{
    auto& t = static_cast<T&>(base);
    // The shim makes every host-visible allocation non-coherent, so each upload and read below
    // must flush or invalidate.
    Buffer* target = t.MakeBuffer(4096, Default, ResourceUsage::CopyDest | ResourceUsage::CopySource);
    Buffer* readback = t.MakeBuffer(100, Readback, ResourceUsage::CopyDest);
    std::vector<uint8_t> small(100);
    std::iota(small.begin(), small.end(), uint8_t{3});
    std::vector<uint8_t> large(3000);
    std::iota(large.begin(), large.end(), uint8_t{5});
    // The three uploads give at least three flushes; the two reads below give at least two
    // invalidations.
    ASSERT_EQ(t.RHI().UploadBuffer(target, small.data(), 100, 0), VRHI_SUCCESS);
    ASSERT_EQ(t.RHI().UploadBuffer(target, small.data(), 30, 200), VRHI_SUCCESS);
    ASSERT_EQ(t.RHI().UploadBufferSlow(target, large.data(), 3000, 1000), VRHI_SUCCESS);
    ASSERT_EQ(t.RHI().CopyBufferRegion(readback, 0, target, 0, 100), VRHI_SUCCESS);
    std::vector<uint8_t> result(3000);
    ASSERT_EQ(t.RHI().GetBufferDataImmediately(target, result.data(), 3000, 1000), VRHI_SUCCESS);
    EXPECT_EQ(result, large);
    std::vector<uint8_t> back(13);
    // Bytes 7 to 19 of the read-back copy must match small from index 7 on.
    ASSERT_EQ(t.RHI().GetBufferData(readback, back.data(), 13, 7), VRHI_SUCCESS);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), small.begin() + 7));

    VkPhysicalDeviceProperties properties{};
    APIVulkan::vkGetPhysicalDeviceProperties(t.RHI().GetGFXCore()->GetPhysicalDevice(), &properties);
    const uint64_t atom = properties.limits.nonCoherentAtomSize;
    EXPECT_GE(ShimmedHostCore::ms_FlushedRanges.size(), 3u);
    EXPECT_GE(ShimmedHostCore::ms_InvalidatedRanges.size(), 2u);
    // The ranges are static and only grow while the shim is on, so they hold this case's ranges.
    for (const auto* ranges : {&ShimmedHostCore::ms_FlushedRanges, &ShimmedHostCore::ms_InvalidatedRanges}) {
        for (const ShimmedHostCore::Range& r : *ranges) {
            ASSERT_NE(r.memorySize, 0u);
            EXPECT_EQ(r.offset % atom, 0u);
            // With a 64-byte atom, a range 0+100 in a 100-byte allocation passes because it ends
            // at the allocation's end.
            EXPECT_TRUE(r.size % atom == 0 || r.offset + r.size == r.memorySize) << r.offset << "+" << r.size;
            EXPECT_LE(r.offset + r.size, r.memorySize);
        }
    }
    t.RHI().ReleaseBuffer(target);
    t.RHI().ReleaseBuffer(readback);
}

// Group counts read from a buffer that an upload has just written.
void DispatchIndirect(VulkanCommandsTest& base, ShimmedHostCore*)
{
    auto& t = static_cast<T&>(base);
    constexpr uint32_t count = 200;
    Buffer* constants = t.MakeBuffer(128, Default, ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest);
    Buffer* source = t.MakeBuffer(count * 4, Default, ResourceUsage::ShaderResource | ResourceUsage::CopyDest);
    Buffer* destination = t.MakeBuffer(count * 4, Default, ResourceUsage::UnorderedAccess | ResourceUsage::CopySource);
    Buffer* arguments = t.MakeBuffer(64, Default, ResourceUsage::Indirect | ResourceUsage::CopyDest);
    DescriptorHeap* heap = MakeHeap(t.RHI(), T::ScaleHeapDesc());
    ComputePSO* pso = t.MakeScalePSO();
    t.BindScale(heap, constants, source, destination);
    // params is {scale 5, offset 0, count}; the input starts at 1, so element i must read (i+1)*5.
    const uint32_t params[3] = {5, 0, count};
    ASSERT_EQ(t.RHI().UploadBuffer(constants, params, sizeof(params), 0), VRHI_SUCCESS);
    std::vector<uint32_t> input(count);
    std::iota(input.begin(), input.end(), 1u);
    ASSERT_EQ(t.RHI().UploadBuffer(source, input.data(), count * 4, 0), VRHI_SUCCESS);
    // (200+63)/64 = 4 groups, 256 invocations for 200 elements.
    const DispatchIndirectParams groups{(count + 63) / 64, 1, 1};
    // The arguments sit at offset 16 of a 64-byte buffer, leaving 48 bytes after them.
    ASSERT_EQ(t.RHI().UploadBuffer(arguments, &groups, sizeof(groups), 16), VRHI_SUCCESS);

    Buffer* cbvs[] = {constants};
    Resource* srvs[] = {source};
    Resource* uavs[] = {destination};
    DispatchIndirectDesc desc{};
    desc.heap = heap;
    desc.CBVsCount = 1;
    desc.CBVs = cbvs;
    desc.SRVsCount = 1;
    desc.SRVs = srvs;
    desc.UAVsCount = 1;
    desc.UAVs = uavs;
    desc.pso = pso;
    desc.indirectArgumentsBuffer = arguments;
    // The offset has to match the upload above for the group counts to be read.
    desc.indirectArgumentsOffset = 16;
    ASSERT_EQ(t.RHI().DispatchIndirect(desc), VRHI_SUCCESS);
    const std::vector<uint32_t> result = t.ReadWords(destination, count * 4);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(result[i], (i + 1) * 5) << "element " << i;
    }
    // Arguments that would be read past the end of their buffer are refused.
    desc.indirectArgumentsOffset = 56;
    EXPECT_EQ(t.RHI().DispatchIndirect(desc), VRHI_INVALID_ARGUMENT);
    for (Buffer* b : {constants, source, destination, arguments}) {
        t.RHI().ReleaseBuffer(b);
    }
    t.RHI().ReleaseDescriptorHeap(heap);
    t.RHI().ReleaseComputePSO(pso);
}

// Transfers that would reach past the end of a buffer are refused before anything is recorded.
void RefusesOutOfRangeTransfers(VulkanCommandsTest& base, ShimmedHostCore*)
{
    auto& t = static_cast<T&>(base);
    Buffer* a = t.MakeBuffer(256, Default, ResourceUsage::CopyDest | ResourceUsage::CopySource);
    Buffer* b = t.MakeBuffer(256, Default, ResourceUsage::CopyDest | ResourceUsage::CopySource);
    std::vector<uint8_t> data(64, 1);
    std::vector<uint8_t> out(64);
    // 224+64 = 288 passes the 256-byte end.
    EXPECT_EQ(t.RHI().UploadBuffer(a, data.data(), 64, 224), VRHI_INVALID_ARGUMENT);
    // 0xFFFFFFF0 plus 64 passes 32 bits and would wrap to 0x30, which lies inside the buffer; the
    // transfer is still refused.
    EXPECT_EQ(t.RHI().UploadBufferSlow(a, data.data(), 64, 0xFFFFFFF0u), VRHI_INVALID_ARGUMENT);
    // The destination range 200+64 = 264 passes the end of a.
    EXPECT_EQ(t.RHI().CopyBufferRegion(a, 200, b, 0, 64), VRHI_INVALID_ARGUMENT);
    // The source range 255+2 = 257 passes the end of b by one byte.
    EXPECT_EQ(t.RHI().CopyBufferRegion(a, 0, b, 255, 2), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(t.RHI().GetBufferDataImmediately(a, out.data(), 64, 200), VRHI_INVALID_ARGUMENT);
    // 253+4 = 257, one byte past the end.
    EXPECT_EQ(t.RHI().GetBufferData(a, out.data(), 4, 253), VRHI_INVALID_ARGUMENT);
    // 192+64 = 256 ends exactly at the buffer's end and is accepted.
    EXPECT_EQ(t.RHI().UploadBuffer(a, data.data(), 64, 192), VRHI_SUCCESS);
    EXPECT_EQ(t.RHI().GetBufferDataImmediately(a, out.data(), 64, 192), VRHI_SUCCESS);
    EXPECT_EQ(out, data);
    t.RHI().ReleaseBuffer(a);
    t.RHI().ReleaseBuffer(b);
}

// A structured view of a buffer larger than the device's storage-buffer range (128 MiB on lavapipe) is
// refused: a view cut to the range would hand the shader a truncated buffer.
void RefusesViewsBeyondTheStorageRange(VulkanCommandsTest& base, ShimmedHostCore*)
{
    auto& t = static_cast<T&>(base);
    // 128 MiB is 134,217,728 bytes, so beyond is 4 bytes larger.
    constexpr uint64_t range = uint64_t(128) << 20;
    Buffer* fits = t.MakeBuffer(range, Default, ResourceUsage::UnorderedAccess | ResourceUsage::ShaderResource);
    Buffer* beyond = t.MakeBuffer(range + 4, Default, ResourceUsage::UnorderedAccess | ResourceUsage::ShaderResource);
    DescriptorHeap* heap = MakeHeap(t.RHI(), T::ScaleHeapDesc());
    const DescriptorLocation srv{1, 0, heap};
    const DescriptorLocation uav{1, 1, heap};
    EXPECT_EQ(t.RHI().InitializeSRV(beyond, Structured(), 1, &srv), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(t.RHI().InitializeUAV(beyond, Structured(), 1, &uav), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(t.RHI().InitializeSRV(fits, Structured(), 1, &srv), VRHI_SUCCESS);
    EXPECT_EQ(t.RHI().InitializeUAV(fits, Structured(), 1, &uav), VRHI_SUCCESS);
    t.RHI().ReleaseBuffer(fits);
    t.RHI().ReleaseBuffer(beyond);
    t.RHI().ReleaseDescriptorHeap(heap);
}

// Only RegisteredBufferAndTexture and NonCoherentRanges run on a host core, and only
// NonCoherentRanges turns the shim on.
INSTANTIATE_TEST_SUITE_P(Vulkan, VulkanCommandsCases,
                         ::testing::Values(RuntimeCase{"DispatchChain", false, false, DispatchChain},
                                           RuntimeCase{"SizeRounding", false, false, SizeRounding},
                                           RuntimeCase{"ClearFormatted32", false, false, ClearFormatted32},
                                           RuntimeCase{"ClearFormatted16", false, false, ClearFormatted16},
                                           RuntimeCase{"DispatchIndirect", false, false, DispatchIndirect},
                                           RuntimeCase{"RefusesOutOfRangeTransfers", false, false,
                                                       RefusesOutOfRangeTransfers},
                                           RuntimeCase{"RingWrapUnderPendingWork", false, false,
                                                       RingWrapUnderPendingWork},
                                           RuntimeCase{"RegisteredBufferAndTexture", true, false,
                                                       RegisteredBufferAndTexture},
                                           RuntimeCase{"NonCoherentRanges", true, true, NonCoherentRanges},
                                           RuntimeCase{"RefusesViewsBeyondTheStorageRange", false, false,
                                                       RefusesViewsBeyondTheStorageRange}),
                         [](const ::testing::TestParamInfo<RuntimeCase>& info) { return info.param.name; });

// One draw: clear a render target to red and a depth buffer to 1, draw a green triangle at depth 0 over
// the lower-left half with the depth test on, read the target back.
TEST_F(VulkanCommandsTest, DrawIntoRenderTarget)
{
    StartRuntime();
    constexpr uint32_t size = 16;
    Texture2D* target = nullptr;
    // ShaderResource usage lets ReadTexture sample the target after the draw.
    ASSERT_EQ(RHI().CreateTexture2D(size, size, 1, TextureFormat::RGBA8Unorm,
                                    ResourceUsage::RenderTarget | ResourceUsage::ShaderResource, "Target", &target),
              VRHI_SUCCESS);
    Texture2D* depth = nullptr;
    ASSERT_EQ(RHI().CreateTexture2D(size, size, 1, TextureFormat::D32FloatS8Uint, ResourceUsage::DepthStencil, "Depth",
                                    &depth),
              VRHI_SUCCESS);
    Framebuffer* framebuffer = nullptr;
    ASSERT_EQ(RHI().CreateFramebuffer(1, &target, depth, "Framebuffer", &framebuffer), VRHI_SUCCESS);

    GraphicsPSODesc desc = TriangleDesc(true);
    // TriangleDesc leaves the entry points at the default, so the draw sets them to "main".
    desc.vsEntryPoint = "main";
    desc.psEntryPoint = "main";
    GraphicsPSO* pso = nullptr;
    ASSERT_EQ(RHI().CompileGraphicPSO(desc, &pso), VRHI_SUCCESS);

    // 24 bytes: three vertices of two floats each.
    Buffer* vertices = MakeBuffer(24, Default, ResourceUsage::VertexBuffer | ResourceUsage::CopyDest);
    const float triangle[6] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};

    ASSERT_EQ(RHI().StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(RHI().UploadBuffer(vertices, triangle, sizeof(triangle), 0), VRHI_SUCCESS);
    Buffer* vertexBuffers[] = {vertices};
    const uint32_t strides[] = {8};
    RenderTargetClearValue red{};
    // The clear colour is red 1, alpha 1, green and blue 0.
    red.clear = 1;
    red.color[0] = 1.0f;
    red.color[3] = 1.0f;
    DrawInstancedDesc draw{};
    draw.pso = pso;
    draw.viewport = {0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size)};
    draw.vertexBuffersCount = 1;
    draw.vertexBuffers = vertexBuffers;
    draw.vertexStrides = strides;
    draw.framebuffer = framebuffer;
    draw.rtClearValuesCount = 1;
    draw.rtClearValues = &red;
    // Depth is cleared to 1, so the triangle at depth 0 passes the Less comparison.
    draw.dsClearValues.clearDepth = 1;
    draw.dsClearValues.depth = 1.0f;
    draw.dsClearValues.clearStencil = 1;
    draw.vertexCountPerInstance = 3;
    draw.instanceCount = 1;
    ASSERT_EQ(RHI().DrawInstanced(draw), VRHI_SUCCESS);

    // Reads all 256 texels, one word each, in row-major order: index row*size+column.
    const std::vector<uint32_t> pixels =
        ReadTexture(RHI(), target, DescriptorType::Texture2DSRV, READ_TEXTURE2_D_SPIRV,
                    sizeof(READ_TEXTURE2_D_SPIRV), {2, 2, 1}, size * size,
                    [this](Buffer* b, uint64_t bytes) { return ReadWords(b, bytes); });
    // Read as a little-endian word, RGBA8 puts red in the lowest byte: green is 0xFF00FF00 and red
    // is 0xFF0000FF.
    constexpr uint32_t green = 0xFF00FF00u;
    constexpr uint32_t redPixel = 0xFF0000FFu;
    EXPECT_EQ(pixels[(size - 1) * size + 0], green) << "bottom-left lies inside the triangle";
    EXPECT_EQ(pixels[0 * size + (size - 1)], redPixel) << "top-right keeps the clear colour";

    // Pipeline and framebuffer wait for the recording like every other object.
    RHI().ReleaseGraphicPSO(pso);
    RHI().ReleaseFramebuffer(framebuffer);
    RHI().ReleaseTexture2D(target);
    RHI().ReleaseTexture2D(depth);
    RHI().ReleaseBuffer(vertices);
    // The recording is still open, so the released objects stay pending.
    EXPECT_EQ(RHI().GarbageCollect(), VRHI_ITEMS_PENDING);
    // A throwaway buffer gives ReadWords something to read, which submits the recording and waits
    // for it.
    Buffer* probe = MakeBuffer(4, Default, ResourceUsage::CopySource);
    ReadWords(probe, 4);
    EXPECT_EQ(RHI().GarbageCollect(), VRHI_SUCCESS);
    RHI().ReleaseBuffer(probe);
    ASSERT_EQ(RHI().StopRecording(), VRHI_SUCCESS);
}

} // namespace
} // namespace Velmar::RHI::Tests
