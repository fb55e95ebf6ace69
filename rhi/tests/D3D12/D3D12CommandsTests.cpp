// Dispatches, draws and buffer clears of the Direct3D 12 runtime, run on libvkd3d over lavapipe with the
// DXBC test kernels and read back exactly.
#include "D3D12CommandFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using D3D12Testing::DxbcBufferView;
using D3D12Testing::DxbcProgram;

// The buffer kernels' group width in x; the fill kernel writes one word per thread, so g groups
// write the first g * GROUP words.
constexpr uint32_t GROUP = D3D12Testing::kBufferKernelGroup[0];
// The output holds four groups' worth of words, so dispatches of up to four groups stay inside it.
constexpr uint32_t WORDS = 4 * GROUP;
// Written to the output beforehand, so words the kernel left alone can be told apart from words it
// wrote.
constexpr uint32_t SEED = 0xA5A5A5A5u;

const DescriptorBinding FILL_CONSTANTS[] = {{0, DescriptorType::CBV, {}}};
const DescriptorBinding FILL_OUTPUT[] = {{0, DescriptorType::FormattedBufferUAV, {}}};
// Constants in set 0, output in set 1 (register space 1).
const DescriptorSetDesc FILL_SETS[] = {{1, FILL_CONSTANTS}, {1, FILL_OUTPUT}};

class D3D12Commands : public D3D12CommandTest {
protected:
    // The fill kernel's heap: base in the constants, output seeded with SEED.
    struct FillTarget {
        // Three wrappers owned by the fixture: the heap, the 256-byte upload constants and the
        // default-heap output.
        D3D12DescriptorHeap* heap;
        D3D12Buffer* constants;
        D3D12Buffer* output;
    };

    // Must run while a recording is open, because SeedBuffer records its copy on the runtime's
    // current list.
    FillTarget MakeFillTarget(uint32_t base)
    {
        const uint32_t constants[4] = {base, 0, 0, 0};
        FillTarget target{MakeHeap(FILL_SETS), MakeBuffer(256, ResourceHeapType::Upload, constants),
                          MakeBuffer(WORDS * 4)};
        // The CBV goes to set 0, slot 0 and the UAV to set 1, slot 0, the layout FILL_SETS
        // declares.
        WriteCBV(target.heap, 0, 0, target.constants);
        WriteFormattedUAV(target.heap, 1, 0, target.output);
        const std::vector<uint32_t> seed(WORDS, SEED);
        SeedBuffer(target.output, seed);
        return target;
    }

    // The CBV and UAV lists live in members so the pointers in the returned desc stay valid after
    // the return. The next call overwrites them, so each desc must be used before FillDispatch is
    // called again.
    DispatchDesc FillDispatch(ComputePSO* pso, const FillTarget& target, uint32_t groups)
    {
        m_CBVs = {target.constants};
        m_UAVs = {target.output};
        DispatchDesc desc{};
        desc.heap = target.heap;
        desc.CBVsCount = 1;
        desc.CBVs = m_CBVs.data();
        desc.UAVsCount = 1;
        desc.UAVs = m_UAVs.data();
        desc.pso = pso;
        desc.dimensions = {groups, 1, 1};
        return desc;
    }

    // Words written by `groups` groups of the fill kernel from `base`, the rest still seeded.
    static std::vector<uint32_t> Filled(uint32_t base, uint32_t groups)
    {
        std::vector<uint32_t> words(WORDS, SEED);
        for (uint32_t i = 0; i < groups * GROUP; ++i) {
            words[i] = base + i;
        }
        return words;
    }

    std::array<Buffer*, 1> m_CBVs{};
    std::array<Resource*, 1> m_UAVs{};
};

TEST_F(D3D12Commands, DispatchesBindTheirOwnHeapsFromIndexZero)
{
    ComputePSO* pso = CompileCompute(D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1}), FILL_SETS);
    ASSERT_NE(pso, nullptr);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // Two heaps with different bases: if the second dispatch were bound to the first heap, the
    // first output would end up holding 5000-based values.
    const FillTarget first = MakeFillTarget(1000);
    const FillTarget second = MakeFillTarget(5000);
    ASSERT_EQ(Runtime()->Dispatch(FillDispatch(pso, first, 4)), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->Dispatch(FillDispatch(pso, second, 3)), VRHI_SUCCESS);
    // ReadBuffer ends the recording, so a new one is opened before the second output is read; both
    // dispatches were already run by the first.
    EXPECT_EQ(ReadBuffer(first.output, WORDS), Filled(1000, 4));
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(ReadBuffer(second.output, WORDS), Filled(5000, 3));
}

// The whole path on the runtime's own objects: buffers, heap and views it made, an upload through its
// ring, the dispatch and an immediate read-back.
TEST_F(D3D12Commands, FillThroughTheRuntimesOwnResourcesReadsBackExactly)
{
    ComputePSO* pso = CompileCompute(D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1}), FILL_SETS);
    ASSERT_NE(pso, nullptr);
    // ORs the flags together as 16-bit values into one ResourceUsage.
    auto usage = [](std::initializer_list<ResourceUsage> flags) {
        uint16_t bits = 0;
        for (ResourceUsage flag : flags) {
            bits |= static_cast<uint16_t>(flag);
        }
        return static_cast<ResourceUsage>(bits);
    };
    Buffer* constants = nullptr;
    Buffer* output = nullptr;
    DescriptorHeap* heap = nullptr;
    ASSERT_EQ(Runtime()->CreateBuffer(256, ResourceHeapType::Default,
                                      usage({ResourceUsage::ConstantBuffer, ResourceUsage::CopyDest}), 0, "constants",
                                      &constants),
              VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->CreateBuffer(WORDS * 4, ResourceHeapType::Default,
                                      usage({ResourceUsage::UnorderedAccess, ResourceUsage::CopySource,
                                             ResourceUsage::CopyDest}),
                                      0, "output", &output),
              VRHI_SUCCESS);
    // std::size(FILL_SETS) is 2, so the heap gets the same two sets the kernel was compiled with.
    const DescriptorHeapDesc heapDesc{std::size(FILL_SETS), FILL_SETS};
    ASSERT_EQ(Runtime()->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, heapDesc, "heap", &heap), VRHI_SUCCESS);
    const DescriptorLocation cbv{0, 0, heap};
    const DescriptorLocation uav{1, 0, heap};
    ASSERT_EQ(Runtime()->InitializeCBV(constants, 1, &cbv), VRHI_SUCCESS);
    BufferViewDesc view{};
    view.type = BufferViewType::Formatted;
    view.format = BufferViewFormat::Uint32;
    ASSERT_EQ(Runtime()->InitializeUAV(output, view, 1, &uav), VRHI_SUCCESS);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    const uint32_t base[4] = {3000, 0, 0, 0};
    const std::vector<uint32_t> seed(WORDS, SEED);
    // Uploads 16 bytes into the constants through the runtime's upload ring, inside the open
    // recording.
    ASSERT_EQ(Runtime()->UploadBuffer(constants, base, sizeof(base), 0), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBuffer(output, seed.data(), WORDS * 4, 0), VRHI_SUCCESS);
    // Casts the runtime's objects to their D3D12 wrappers, so FillDispatch can be reused on them.
    const FillTarget target{dynamic_cast<D3D12DescriptorHeap*>(heap), dynamic_cast<D3D12Buffer*>(constants),
                            dynamic_cast<D3D12Buffer*>(output)};
    ASSERT_EQ(Runtime()->Dispatch(FillDispatch(pso, target, 3)), VRHI_SUCCESS);
    std::vector<uint32_t> words(WORDS);
    // Read back while the recording is still open; it stays open, as the StopRecording that
    // follows succeeds.
    ASSERT_EQ(Runtime()->GetBufferDataImmediately(output, words.data(), WORDS * 4, 0), VRHI_SUCCESS);
    EXPECT_EQ(words, Filled(3000, 3));
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    // These objects were made by the runtime rather than the fixture, so the test releases them
    // itself.
    EXPECT_EQ(Runtime()->ReleaseDescriptorHeap(heap), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseBuffer(output), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseBuffer(constants), VRHI_SUCCESS);
}

TEST_F(D3D12Commands, DispatchIndirectTakesTheGroupCountsAtTheOffset)
{
    ComputePSO* pso = CompileCompute(D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1}), FILL_SETS);
    ASSERT_NE(pso, nullptr);
    // Group counts (2, 1, 1) at byte 16, behind a decoy at byte 0.
    const uint32_t arguments[] = {4, 1, 1, 0, 2, 1, 1};
    D3D12Buffer* argumentsBuffer = MakeBuffer(256, ResourceHeapType::Upload, arguments);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    const FillTarget target = MakeFillTarget(77);
    // Built with 0 groups only to fill the heap, CBV and UAV fields that are copied below.
    const DispatchDesc direct = FillDispatch(pso, target, 0);
    DispatchIndirectDesc desc{};
    // Copies every field that comes before pso; this relies on both descs laying out those leading
    // fields the same way.
    std::memcpy(&desc, &direct, offsetof(DispatchDesc, pso));
    desc.pso = pso;
    desc.indirectArgumentsBuffer = argumentsBuffer;

    // The GPU would read the counts past the buffer's end, or unaligned.
    for (uint32_t offset : {256u - 8u, 256u, 0xFFFFFFFCu, 2u}) {
        desc.indirectArgumentsOffset = offset;
        EXPECT_EQ(Runtime()->DispatchIndirect(desc), VRHI_INVALID_ARGUMENT) << offset;
    }
    desc.indirectArgumentsOffset = 16;
    ASSERT_EQ(Runtime()->DispatchIndirect(desc), VRHI_SUCCESS);
    // Two groups, read from byte 16 and not from the decoy's four at byte 0.
    EXPECT_EQ(ReadBuffer(target.output, WORDS), Filled(77, 2));
}

TEST_F(D3D12Commands, CommandsOutsideARecordingOrWithoutAPipelineAreRefused)
{
    ComputePSO* pso = CompileCompute(D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1}), FILL_SETS);
    ASSERT_NE(pso, nullptr);
    D3D12DescriptorHeap* heap = MakeHeap(FILL_SETS);
    DispatchDesc desc{};
    desc.heap = heap;
    desc.pso = pso;
    desc.dimensions = {1, 1, 1};
    // No recording is open yet, so this is refused with VRHI_FAILED rather than
    // VRHI_INVALID_ARGUMENT.
    EXPECT_EQ(Runtime()->Dispatch(desc), VRHI_FAILED);
    EXPECT_EQ(Runtime()->ClearFormattedBuffer(MakeBuffer(256), 4, 0, DescriptorLocation{1, 0, heap}), VRHI_FAILED);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    desc.pso = nullptr;
    EXPECT_EQ(Runtime()->Dispatch(desc), VRHI_INVALID_ARGUMENT);
    desc.pso = pso;
    // A count of one with a null UAV list has to be refused, not read.
    desc.UAVsCount = 1; // no list
    EXPECT_EQ(Runtime()->Dispatch(desc), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
}

// ClearFormattedBuffer over a formatted view of the whole buffer clears the first bufferSize bytes
// (whole elements) and nothing after them.
struct ClearCase {
    const char* name;
    // Number of bytes to clear, counted from the start of the buffer.
    uint32_t bufferSize;
    uint8_t value;
    DXGI_FORMAT format;
    // Number of leading words expected to hold clearedWord; every word after them must still hold
    // SEED.
    uint32_t clearedWords;
    uint32_t clearedWord;
};

void PrintTo(const ClearCase& clear, std::ostream* os)
{
    *os << clear.name;
}

// 100 bytes is exactly 25 words; 9 bytes reach into word 2, which is cleared whole, giving 3
// words.
const ClearCase CLEAR_CASES[] = {
    // Each component takes the 8-bit value as it is: 0x000000FF, not 0xFFFFFFFF.
    {"PrefixOf32BitElements", 100, 0xFF, DXGI_FORMAT_R32_UINT, 25, 0x000000FFu},
    {"PartialElementIsClearedWhole", 9, 0x12, DXGI_FORMAT_R32_UINT, 3, 0x00000012u},
    {"WholeBufferToZero", WORDS * 4, 0, DXGI_FORMAT_R32_UINT, WORDS, 0},
};

class D3D12ClearFormattedBuffer : public D3D12Commands, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(D3D12ClearFormattedBuffer, ClearsExactlyTheBuffersBytes)
{
    const ClearCase& clear = GetParam();
    D3D12DescriptorHeap* heap = MakeHeap(FILL_SETS);
    D3D12Buffer* buffer = MakeBuffer(WORDS * 4);
    WriteFormattedUAV(heap, 1, 0, buffer, clear.format);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // The whole buffer is seeded and compared, so a clear that runs past bufferSize fails.
    SeedBuffer(buffer, std::vector<uint32_t>(WORDS, SEED));
    ASSERT_EQ(Runtime()->ClearFormattedBuffer(buffer, clear.bufferSize, clear.value, DescriptorLocation{1, 0, heap}),
              VRHI_SUCCESS);
    std::vector<uint32_t> expected(WORDS, SEED);
    std::fill_n(expected.begin(), clear.clearedWords, clear.clearedWord);
    EXPECT_EQ(ReadBuffer(buffer, WORDS), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, D3D12ClearFormattedBuffer, ::testing::ValuesIn(CLEAR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(D3D12Commands, ClearFormattedBufferRefusesWhatLiesOutsideTheBufferOrHeap)
{
    D3D12DescriptorHeap* heap = MakeHeap(FILL_SETS);
    D3D12Buffer* buffer = MakeBuffer(256);
    WriteFormattedUAV(heap, 1, 0, buffer);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // 257 is one byte more than the 256-byte buffer.
    EXPECT_EQ(Runtime()->ClearFormattedBuffer(buffer, 257, 0, DescriptorLocation{1, 0, heap}), VRHI_INVALID_ARGUMENT);
    // Set 2 does not exist in FILL_SETS, which has only sets 0 and 1.
    EXPECT_EQ(Runtime()->ClearFormattedBuffer(buffer, 4, 0, DescriptorLocation{2, 0, heap}), VRHI_INVALID_ARGUMENT);
    // Set 1 has a single slot, so offset 1 lies outside it.
    EXPECT_EQ(Runtime()->ClearFormattedBuffer(buffer, 4, 0, DescriptorLocation{1, 1, heap}), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->ClearFormattedBuffer(buffer, 4, 0, DescriptorLocation{1, 0, nullptr}), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->ClearFormattedBuffer(nullptr, 4, 0, DescriptorLocation{1, 0, heap}), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
}

// A triangle over the whole 4x4 target at depth 0.5 behind a depth test (less), drawn by each of the four
// draws after the draw's own clears: it covers every pixel only when nearer than the cleared depth.
enum class DrawKind : uint8_t { Instanced, Indexed, InstancedIndirect, IndexedIndirect };

struct DrawCase {
    const char* name;
    DrawKind kind;
    // The depth value the draw clears to before drawing: the triangle at 0.5 passes the less test
    // against 1.0 and fails against 0.25.
    float clearDepth;
    // Whether every pixel should end up with COLOUR instead of the cleared CLEAR.
    bool covers;
};

void PrintTo(const DrawCase& draw, std::ostream* os)
{
    *os << draw.name;
}

const DrawCase DRAW_CASES[] = {
    {"InstancedNearer", DrawKind::Instanced, 1.0f, true},
    {"InstancedFarther", DrawKind::Instanced, 0.25f, false},
    {"IndexedNearer", DrawKind::Indexed, 1.0f, true},
    {"InstancedIndirectNearer", DrawKind::InstancedIndirect, 1.0f, true},
    {"IndexedIndirectFarther", DrawKind::IndexedIndirect, 0.25f, false},
};

constexpr uint32_t TARGET_SIZE = 4;
constexpr std::array<float, 4> COLOUR = {0.25f, 0.5f, 0.75f, 1.0f};
constexpr std::array<float, 4> CLEAR = {0.0f, 0.125f, 0.0f, 1.0f};

class D3D12Draw : public D3D12CommandTest, public ::testing::WithParamInterface<DrawCase> {
protected:
    // The constant-colour pipeline with a depth test (less) over RGBA32Float targets; only the first target
    // is written.
    GraphicsPSO* CompileDepthTested(uint64_t renderTargetsCount)
    {
        const DxbcProgram vs = D3D12Testing::PositionVertexShader();
        const DxbcProgram ps = D3D12Testing::ConstantColourPixelShader(COLOUR);
        const InputElementDesc position[] = {{"POSITION", 0, InputElementFormat::Float32, {}, 3, 0}};
        RenderTargetDesc targets[2] = {};
        for (RenderTargetDesc& target : targets) {
            // One/Zero with Add replaces the target with the shader's output; the write mask
            // starts at 0 for every target.
            target = {TextureFormat::RGBA32Float, 0, BlendFactor::One, BlendFactor::Zero, BlendOp::Add,
                      BlendFactor::One, BlendFactor::Zero, BlendOp::Add, ColorWriteMask(0)};
        }
        // 15 enables all four channels on the first target only.
        targets[0].writeMask = ColorWriteMask(15);
        return CompileGraphics(DepthTestedDesc(vs, ps, position, targets, renderTargetsCount));
    }

    // An upload buffer of positions: one triangle at depth 0.5 over the whole target.
    D3D12Buffer* CoveringTriangle()
    {
        // (-1,-1), (-1,3) and (3,-1) at z 0.5: an oversized triangle whose inside contains the
        // whole clip square, so every pixel is covered.
        const float vertices[] = {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f};
        uint32_t vertexWords[9];
        // Copied into words because MakeBuffer takes its initial data as uint32_t.
        std::memcpy(vertexWords, vertices, sizeof(vertices));
        return MakeBuffer(256, ResourceHeapType::Upload, vertexWords);
    }

    D3D12Texture2D* ColourTarget()
    {
        return MakeTexture2D(TARGET_SIZE, TARGET_SIZE, DXGI_FORMAT_R32G32B32A32_FLOAT,
                             D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    }

    D3D12Texture2D* DepthTarget()
    {
        return MakeTexture2D(TARGET_SIZE, TARGET_SIZE, DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
                             D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    }

    // Every pixel of the target (read back now, ending the recording) holds `colour`.
    void ExpectEveryPixel(D3D12Texture2D* target, const std::array<float, 4>& colour)
    {
        // 16 bytes per texel for RGBA32Float; this read ends the recording.
        const std::vector<uint32_t> words = ReadTexture2D(target, 16);
        ASSERT_EQ(words.size(), size_t(TARGET_SIZE * TARGET_SIZE * 4));
        for (uint32_t pixel = 0; pixel < TARGET_SIZE * TARGET_SIZE; ++pixel) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                float value = 0;
                std::memcpy(&value, &words[4 * pixel + channel], 4);
                // An exact comparison works because the shader's constants and the clear values
                // are exactly representable; ASSERT stops at the first wrong channel.
                ASSERT_EQ(value, colour[channel]) << "pixel " << pixel << " channel " << channel;
            }
        }
    }
};

TEST_P(D3D12Draw, TriangleIsDrawnWhereItPassesTheDepthTest)
{
    const DrawCase& draw = GetParam();
    GraphicsPSO* pso = CompileDepthTested(1);
    ASSERT_NE(pso, nullptr);

    Buffer* vertexBuffers[] = {CoveringTriangle()};
    const uint32_t strides[] = {12};
    const uint32_t indices[] = {0, 1, 2};
    D3D12Buffer* indexBuffer = MakeBuffer(256, ResourceHeapType::Upload, indices);
    // Draw arguments {3, 1, 0, 0}; indexed ones {3, 1, 0, 0, 0}; both at byte 8.
    const uint32_t arguments[] = {0, 0, 3, 1, 0, 0, 0};
    D3D12Buffer* argumentsBuffer = MakeBuffer(256, ResourceHeapType::Upload, arguments);

    D3D12Texture2D* colour = ColourTarget();
    D3D12Texture2D* const targets[] = {colour};
    D3D12Framebuffer* framebuffer = MakeFramebuffer(targets, DepthTarget());

    RenderTargetClearValue colourClear{};
    colourClear.clear = 1;
    std::memcpy(colourClear.color, CLEAR.data(), sizeof(colourClear.color));
    // The full indexed-indirect desc is filled once; the other draw kinds copy their shared
    // leading fields from it.
    DrawIndexedInstancedIndirectDesc desc{};
    desc.pso = pso;
    desc.viewport = {0, 0, float(TARGET_SIZE), float(TARGET_SIZE)};
    desc.vertexBuffersCount = 1;
    desc.vertexBuffers = vertexBuffers;
    desc.vertexStrides = strides;
    desc.framebuffer = framebuffer;
    desc.rtClearValuesCount = 1;
    desc.rtClearValues = &colourClear;
    desc.dsClearValues.clearDepth = 1;
    desc.dsClearValues.depth = draw.clearDepth;
    desc.indirectArgumentsBuffer = argumentsBuffer;
    desc.indirectArgumentsOffset = 8;
    desc.indexBuffer = indexBuffer;

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    switch (draw.kind) {
    case DrawKind::Instanced: {
        DrawInstancedDesc instanced{};
        // Copies every field before vertexCountPerInstance, relying on both descs laying out that
        // prefix the same way.
        std::memcpy(&instanced, &desc, offsetof(DrawInstancedDesc, vertexCountPerInstance));
        instanced.vertexCountPerInstance = 3;
        instanced.instanceCount = 1;
        ASSERT_EQ(Runtime()->DrawInstanced(instanced), VRHI_SUCCESS);
        break;
    }
    case DrawKind::Indexed: {
        DrawIndexedInstancedDesc indexed{};
        // Copies every field before indexBuffer, the part shared with the instanced desc.
        std::memcpy(&indexed, &desc, offsetof(DrawIndexedInstancedDesc, indexBuffer));
        indexed.indexBuffer = indexBuffer;
        indexed.indexCountPerInstance = 3;
        indexed.instanceCount = 1;
        ASSERT_EQ(Runtime()->DrawIndexedInstanced(indexed), VRHI_SUCCESS);
        break;
    }
    case DrawKind::InstancedIndirect: {
        DrawInstancedIndirectDesc indirect{};
        // Copies sizeof(indirect) bytes from the larger desc, relying on the instanced-indirect
        // desc being its prefix, including the arguments buffer and offset.
        std::memcpy(&indirect, &desc, sizeof(indirect));
        // Draw arguments are 16 bytes: 244 + 16 = 260, past the 256-byte buffer.
        indirect.indirectArgumentsOffset = 256 - 12; // arguments past the end
        EXPECT_EQ(Runtime()->DrawInstancedIndirect(indirect), VRHI_INVALID_ARGUMENT);
        indirect.indirectArgumentsOffset = 8;
        ASSERT_EQ(Runtime()->DrawInstancedIndirect(indirect), VRHI_SUCCESS);
        break;
    }
    case DrawKind::IndexedIndirect:
        ASSERT_EQ(Runtime()->DrawIndexedInstancedIndirect(desc), VRHI_SUCCESS);
        break;
    }

    // Nearer cases expect COLOUR everywhere; farther ones expect the CLEAR colour the draw's own
    // clear left behind.
    ExpectEveryPixel(colour, draw.covers ? COLOUR : CLEAR);
}

INSTANTIATE_TEST_SUITE_P(Draws, D3D12Draw, ::testing::ValuesIn(DRAW_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

using D3D12DrawClears = D3D12Draw;

// Two render targets and one clear entry: only the first target is cleared. The triangle lies behind the
// cleared depth, so what the targets hold is what the clears left.
TEST_F(D3D12DrawClears, ClearEntriesBeyondTheCountLeaveTheirTargets)
{
    GraphicsPSO* pso = CompileDepthTested(2);
    ASSERT_NE(pso, nullptr);
    Buffer* vertexBuffers[] = {CoveringTriangle()};
    const uint32_t strides[] = {12};
    D3D12Texture2D* const targets[] = {ColourTarget(), ColourTarget()};
    RenderTargetClearValue clears[2] = {};
    for (RenderTargetClearValue& clear : clears) {
        clear.clear = 1;
        std::memcpy(clear.color, CLEAR.data(), sizeof(clear.color));
    }

    DrawInstancedDesc desc{};
    desc.pso = pso;
    desc.viewport = {0, 0, float(TARGET_SIZE), float(TARGET_SIZE)};
    desc.vertexBuffersCount = 1;
    desc.vertexBuffers = vertexBuffers;
    desc.vertexStrides = strides;
    desc.framebuffer = MakeFramebuffer(targets, DepthTarget());
    // The first draw clears both targets to CLEAR; depth 0.25 keeps the triangle from writing
    // anything.
    desc.rtClearValuesCount = 2;
    desc.rtClearValues = clears;
    desc.dsClearValues.clearDepth = 1;
    desc.dsClearValues.depth = 0.25f;
    desc.vertexCountPerInstance = 3;
    desc.instanceCount = 1;
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->DrawInstanced(desc), VRHI_SUCCESS);
    // Both entries now hold COLOUR, but with a count of 1 only the first target is cleared to it;
    // the triangle is again behind the cleared depth.
    std::memcpy(clears[0].color, COLOUR.data(), sizeof(clears[0].color));
    std::memcpy(clears[1].color, COLOUR.data(), sizeof(clears[1].color));
    desc.rtClearValuesCount = 1;
    ASSERT_EQ(Runtime()->DrawInstanced(desc), VRHI_SUCCESS);
    ExpectEveryPixel(targets[0], COLOUR);
    // ExpectEveryPixel ended the recording, so a new one is opened to read the second target.
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ExpectEveryPixel(targets[1], CLEAR);
}

} // namespace
} // namespace Velmar::RHI::Tests
