// The Direct3D 12 runtime's resources, views, descriptor heaps and framebuffers on libvkd3d, through a
// host core. Native objects are checked with GetDesc; descriptors are checked by what the DXBC kernels
// read and write through them, with a root-signature table laid out over the heap as a pipeline does.
#include "D3D12BufferViews.h"
#include "D3D12Testing/D3D12HostCore.h"
#include "D3D12Testing/D3D12ResourceDescs.h"
#include "D3D12Testing/DxbcKernels.h"

#include "D3D12/D3D12Loader.h"
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"
#include "Core/BackendSeams.h"
#include "D3D12/D3D12StandaloneGFXCore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using APID3D12::CallReturningRecord;
using APID3D12::D3D12Bindings;
using APID3D12::D3D12Buffer;
using APID3D12::D3D12DescriptorHeap;
using APID3D12::D3D12Framebuffer;
using APID3D12::D3D12RHI;
using APID3D12::D3D12Texture2D;
using APID3D12::D3D12Texture3D;
using D3D12Testing::DxbcBindingKind;
using D3D12Testing::DxbcBufferView;
using D3D12Testing::DxbcProgram;

// Usage for default-heap buffers that kernels write and read and that copies touch.
// UnorderedAccess is the usage that gives the native resource ALLOW_UNORDERED_ACCESS, as the
// Default case below expects.
constexpr ResourceUsage GPU_BUFFER = ResourceUsage::UnorderedAccess | ResourceUsage::ShaderResource |
                                     ResourceUsage::CopySource | ResourceUsage::CopyDest;

// Asks the native resource for its description, so checks see what the device built rather than
// the runtime's own desc copy.
D3D12_RESOURCE_DESC DescOf(ID3D12Resource* resource)
{
    return CallReturningRecord(resource, &ID3D12Resource::GetDesc);
}

// The same for a native descriptor heap: its type, count and flags as created.
D3D12_DESCRIPTOR_HEAP_DESC DescOf(ID3D12DescriptorHeap* heap)
{
    return CallReturningRecord(heap, &ID3D12DescriptorHeap::GetDesc);
}

// A heap description of sets given by their bindings.
class HeapLayout {
public:
    // The layout owns the binding vectors, so each DescriptorSetDesc points into storage that
    // lives as long as the layout; an empty set gets a null pointer rather than an empty vector's
    // data.
    explicit HeapLayout(std::vector<std::vector<DescriptorBinding>> sets) : m_Bindings(std::move(sets))
    {
        for (const auto& bindings : m_Bindings) {
            m_Sets.push_back(DescriptorSetDesc{bindings.size(), bindings.empty() ? nullptr : bindings.data()});
        }
    }
    // A layout without sets gives a count of 0 and a null set array.
    DescriptorHeapDesc Desc() const
    {
        return DescriptorHeapDesc{m_Sets.size(), m_Sets.empty() ? nullptr : m_Sets.data()};
    }

private:
    std::vector<std::vector<DescriptorBinding>> m_Bindings;
    std::vector<DescriptorSetDesc> m_Sets;
};

DescriptorBinding Binding(uint32_t slot, DescriptorType type)
{
    // Slot and type; the third member is left value-initialised.
    return DescriptorBinding{slot, type, {}};
}

// Set 0: the constants (binding 0); set 1: eight slots of which the fill kernel's output sits at 3.
HeapLayout FillLayout()
{
    // Binding 7 makes set 1 eight slots wide, so the heap holds 1 + 8 = 9 descriptors and set 1
    // starts at index 1.
    return HeapLayout({{Binding(0, DescriptorType::CBV)},
                       {Binding(0, DescriptorType::FormattedBufferUAV),
                        Binding(7, DescriptorType::FormattedBufferUAV)}});
}

// Keeps every runtime handle a test creates so TearDown releases it, and keeps the native objects
// the test makes itself in m_Natives.
class D3D12Resources : public D3D12RuntimeTest {
protected:
    // The Direct3D 12 runtime's own members (recording list, transitions, pending releases) are
    // reached through this downcast, which takes the runtime to be a D3D12RHI.
    D3D12RHI& Rhi() { return *dynamic_cast<D3D12RHI*>(Runtime()); }
    ID3D12Device* Device() { return Core().GetDevice(); }

    // A failed creation is still recorded, as a null handle, which ReleaseBuffer accepts at
    // teardown; the caller gets the downcast, null if creation failed.
    D3D12Buffer* NewBuffer(uint64_t size, ResourceHeapType heapType, ResourceUsage usage)
    {
        Buffer* buffer = nullptr;
        EXPECT_EQ(Runtime()->CreateBuffer(size, heapType, usage, 0, "buffer", &buffer), VRHI_SUCCESS);
        m_Buffers.push_back(buffer);
        return dynamic_cast<D3D12Buffer*>(buffer);
    }

    // Recorded for teardown like buffers. The type defaults to CBV_SRV_UAV, the kind the kernels
    // read through.
    D3D12DescriptorHeap* NewHeap(const HeapLayout& layout, DescriptorHeapType type = DescriptorHeapType::CBVSRVUAV)
    {
        DescriptorHeap* heap = nullptr;
        EXPECT_EQ(Runtime()->CreateDescriptorHeap(type, layout.Desc(), "heap", &heap), VRHI_SUCCESS);
        m_Heaps.push_back(heap);
        return dynamic_cast<D3D12DescriptorHeap*>(heap);
    }

    // Picks the teardown list at compile time from the texture type and hands the texture back, so
    // creation and ownership fit in one expression.
    template <class TTexture> TTexture* Own(TTexture* texture)
    {
        if constexpr (std::is_same_v<TTexture, D3D12Texture2D>) {
            m_Textures2D.push_back(texture);
        } else {
            m_Textures3D.push_back(texture);
        }
        return texture;
    }

    // An upload-heap buffer made through the runtime, filled through a native mapping.
    D3D12Buffer* UploadWords(const std::vector<uint32_t>& words, uint64_t size = 0)
    {
        // With no size given, the buffer holds exactly the words; a larger size leaves the bytes
        // after the words as created. ConstantBuffer usage lets the buffer back a CBV.
        D3D12Buffer* buffer = NewBuffer(size ? size : words.size() * 4, ResourceHeapType::Upload,
                                        ResourceUsage::ConstantBuffer | ResourceUsage::ShaderResource |
                                            ResourceUsage::CopySource);
        void* mapped = nullptr;
        // Upload-heap memory is written through the mapping; no GPU copy is recorded.
        EXPECT_EQ(buffer->resource->Map(0, nullptr, &mapped), S_OK);
        std::memcpy(mapped, words.data(), words.size() * 4);
        buffer->resource->Unmap(0, nullptr);
        return buffer;
    }

    // Records the program with binding i of its table at heap index offsets[i], as a pipeline's root
    // signature lays a heap out; the bindings tell the runtime which states the resources need.
    void Dispatch(const DxbcProgram& program, const D3D12DescriptorHeap* heap, const std::vector<uint32_t>& offsets,
                  const D3D12Bindings& bindings, uint32_t groups)
    {
        // One range per kernel binding, so each offset belongs to exactly one binding.
        ASSERT_EQ(offsets.size(), program.bindings.size());
        std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const auto& binding = program.bindings[i];
            // Anything that is neither a constant buffer nor a shader resource is bound as a UAV.
            D3D12_DESCRIPTOR_RANGE_TYPE type = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
            if (binding.kind == DxbcBindingKind::ConstantBuffer) {
                type = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
            } else if (binding.kind == DxbcBindingKind::ShaderResource) {
                type = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
            }
            // One descriptor in the binding's register and space, read from offsets[i] counted
            // from the table's start.
            ranges.push_back({type, 1, binding.slot.registerIndex, binding.slot.space, offsets[i]});
        }
        D3D12_ROOT_PARAMETER table{};
        table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        table.DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()};
        table.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        // The table is the only root parameter, and there are no static samplers.
        const D3D12_ROOT_SIGNATURE_DESC rootDesc{1, &table, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
        ID3DBlob* blob = nullptr;
        // Serialised through the function pointer the loader bound, with no error blob requested.
        ASSERT_EQ(APID3D12::GetD3D12SerializeRootSignature()(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, nullptr),
                  S_OK);
        ID3D12RootSignature* root = nullptr;
        const HRESULT created =
            Device()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&root));
        // The blob is released before the creation status is asserted, so a failed assertion
        // leaves no blob behind.
        blob->Release();
        ASSERT_EQ(created, S_OK);
        // Kept until TearDown, which releases it only after the runtime is gone.
        m_Natives.push_back(root);
        D3D12_COMPUTE_PIPELINE_STATE_DESC psoDesc{};
        psoDesc.pRootSignature = root;
        psoDesc.CS = {program.bytecode.data(), program.bytecode.size()};
        ID3D12PipelineState* pso = nullptr;
        ASSERT_EQ(Device()->CreateComputePipelineState(&psoDesc, IID_PPV_ARGS(&pso)), S_OK);
        m_Natives.push_back(pso);

        // Null when no recording is open, so callers start one first.
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        ASSERT_NE(list, nullptr);
        APID3D12::D3D12BarrierBatch batch;
        // Queues barriers that move each bound resource into the state its binding needs; flushing
        // them before the dispatch makes the kernel find the resources in those states.
        Rhi().BindResourceStates(batch, bindings, true);
        APID3D12::FlushBarriers(batch, list);
        list->SetComputeRootSignature(root);
        list->SetPipelineState(pso);
        // A table reads from the shader-visible twin; the CPU heap cannot be bound.
        ID3D12DescriptorHeap* heaps[] = {heap->GPUHeap};
        list->SetDescriptorHeaps(1, heaps);
        // The table starts at the heap's first descriptor, so each range offset is a plain heap
        // index.
        list->SetComputeRootDescriptorTable(0, heap->GPUHeapGPUStartHandle);
        // Groups are laid out along X only.
        list->Dispatch(groups, 1, 1);
    }

    // The fill kernel (word i = base + i) over the heap, constants at index 0 and output at `outputIndex`.
    void Fill(const D3D12DescriptorHeap* heap, uint32_t outputIndex, D3D12Buffer* constants, D3D12Buffer* output,
              uint32_t groups = 1)
    {
        // The bindings name the constants as a CBV and the output as a UAV, so Dispatch moves each
        // into the state its view needs.
        Buffer* cbvs[] = {constants};
        Resource* uavs[] = {output};
        D3D12Bindings bindings;
        bindings.CBVsCount = 1;
        bindings.CBVs = cbvs;
        bindings.UAVsCount = 1;
        bindings.UAVs = uavs;
        // The constants sit at heap index 0, set 0's only binding; the output sits at the index
        // the caller gives.
        Dispatch(D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt), heap, {0, outputIndex}, bindings, groups);
    }

    // Records a copy of `word` over the whole of a default-heap buffer, whose memory starts undefined.
    void Preset(D3D12Buffer* buffer, uint32_t word)
    {
        // The width is the rounded native width, so the copy covers every byte: a 256-byte buffer
        // gets 64 words. The source stays in the fixture's list until teardown, after the copy has
        // run.
        D3D12Buffer* source = UploadWords(std::vector<uint32_t>(buffer->desc.Width / 4, word));
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        ASSERT_NE(list, nullptr);
        APID3D12::D3D12BarrierBatch batch;
        // The copy needs the destination in COPY_DEST, whatever state it is in now.
        Rhi().TransitionBuffer(batch, buffer, D3D12_RESOURCE_STATE_COPY_DEST);
        APID3D12::FlushBarriers(batch, list);
        list->CopyBufferRegion(buffer->resource, 0, source->resource, 0, buffer->desc.Width);
    }

    // Copies the first `bytes` of a buffer out after the recorded work; the recording is submitted and
    // waited for, and a new one opened.
    std::vector<uint32_t> ReadBuffer(D3D12Buffer* buffer, uint64_t bytes)
    {
        // A fresh native readback buffer, created in COPY_DEST and kept until teardown.
        ID3D12Resource* readback = NativeReadback(bytes);
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        EXPECT_NE(list, nullptr);
        // Without a list or a readback buffer there is nothing to copy into; the failed
        // expectation already reports it.
        if (!list || !readback) {
            return {};
        }
        APID3D12::D3D12BarrierBatch batch;
        // The copy reads the buffer, so the buffer must be in COPY_SOURCE.
        Rhi().TransitionBuffer(batch, buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
        APID3D12::FlushBarriers(batch, list);
        list->CopyBufferRegion(readback, 0, buffer->resource, 0, bytes);
        // One unpadded row of bytes / 4 words: 256 bytes give 64 words.
        return Gather(readback, bytes / 4, bytes, bytes, 1);
    }

    // Copies a 32-bit-texel texture out after the recorded work, texel by texel, row after row.
    template <class TTexture> std::vector<uint32_t> ReadTexture(TTexture* texture)
    {
        const D3D12_RESOURCE_DESC desc = texture->desc;
        const auto width = static_cast<uint32_t>(desc.Width);
        // A 3D texture copies every slice; any other texture copies depth 1, its first slice only.
        const uint32_t depth = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? desc.DepthOrArraySize : 1;
        const uint32_t rowBytes = width * 4;
        constexpr uint32_t PITCH_ALIGNMENT = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
        // Rows of a placed footprint must start on D3D12_TEXTURE_DATA_PITCH_ALIGNMENT boundaries:
        // width 16 gives 64 bytes a row, padded to a pitch of 256.
        const uint32_t pitch = (rowBytes + PITCH_ALIGNMENT - 1) / PITCH_ALIGNMENT * PITCH_ALIGNMENT;
        // One pitched row per row of each slice: a 16 × 8 texture takes 256 × 8 = 2048 bytes.
        ID3D12Resource* readback = NativeReadback(uint64_t(pitch) * desc.Height * depth);
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        EXPECT_NE(list, nullptr);
        if (!list || !readback) {
            return {};
        }
        APID3D12::D3D12BarrierBatch batch;
        if constexpr (std::is_same_v<TTexture, D3D12Texture2D>) {
            Rhi().TransitionTexture2D(batch, texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
        } else {
            Rhi().TransitionTexture3D(batch, texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
        }
        APID3D12::FlushBarriers(batch, list);
        D3D12_TEXTURE_COPY_LOCATION destination{};
        destination.pResource = readback;
        destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // The footprint starts at offset 0 with the texture's own format and size, so the copy
        // fills the readback buffer slice after slice.
        destination.PlacedFootprint = {0, {desc.Format, width, desc.Height, depth, pitch}};
        D3D12_TEXTURE_COPY_LOCATION source{};
        source.pResource = texture->resource;
        source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Subresource 0 is the first mip level of the first slice.
        source.SubresourceIndex = 0;
        list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
        // Height × depth rows, so slices follow each other row by row; Gather drops each row's
        // padding.
        return Gather(readback, width, rowBytes, pitch, desc.Height * depth);
    }

    void TearDown() override
    {
        // Without a runtime there are no runtime handles to release.
        if (Runtime()) {
            // A test may end with a recording open, as ReadBuffer reopens one; it is stopped
            // before the handles go.
            if (Rhi().IsRecording()) {
                EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
            }
            // Null handles recorded after failed creations go through here too, and release
            // accepts them.
            for (Buffer* buffer : m_Buffers) {
                EXPECT_EQ(Runtime()->ReleaseBuffer(buffer), VRHI_SUCCESS);
            }
            for (Texture2D* texture : m_Textures2D) {
                EXPECT_EQ(Runtime()->ReleaseTexture2D(texture), VRHI_SUCCESS);
            }
            for (Texture3D* texture : m_Textures3D) {
                EXPECT_EQ(Runtime()->ReleaseTexture3D(texture), VRHI_SUCCESS);
            }
            for (DescriptorHeap* heap : m_Heaps) {
                EXPECT_EQ(Runtime()->ReleaseDescriptorHeap(heap), VRHI_SUCCESS);
            }
        }
        // The native objects the test made itself are released only after the runtime is.
        ReleaseRuntime();
        for (IUnknown* object : m_Natives) {
            object->Release();
        }
        D3D12RuntimeTest::TearDown();
    }

    // Protected so tests can add handles they got another way and clear those they release
    // themselves.
    std::vector<Buffer*> m_Buffers;
    std::vector<Texture2D*> m_Textures2D;
    std::vector<Texture3D*> m_Textures3D;
    std::vector<DescriptorHeap*> m_Heaps;

private:
    ID3D12Resource* NativeReadback(uint64_t bytes)
    {
        // A readback-heap resource has to start in COPY_DEST, the state a copy writes into.
        const D3D12_HEAP_PROPERTIES heap = D3D12Testing::HeapProperties(D3D12_HEAP_TYPE_READBACK);
        const D3D12_RESOURCE_DESC desc = D3D12Testing::BufferResourceDesc(bytes);
        ID3D12Resource* resource = nullptr;
        EXPECT_EQ(Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                    nullptr, IID_PPV_ARGS(&resource)),
                  S_OK);
        // Only created objects are kept; a null return reaches the caller, which checks it.
        if (resource) {
            m_Natives.push_back(resource);
        }
        return resource;
    }

    // Copies rowBytes from each of `rows` rows, `pitch` bytes apart, into rows of rowWords words
    // in the result, dropping the padding.
    std::vector<uint32_t> Gather(ID3D12Resource* readback, size_t rowWords, size_t rowBytes, size_t pitch, size_t rows)
    {
        // Submitting and then waiting until the device is idle makes the recorded copies finish
        // before the readback buffer is mapped.
        EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
        Core().WaitIdle();
        // If mapping fails, the words stay zero and the failed expectation reports it.
        std::vector<uint32_t> words(rowWords * rows);
        void* mapped = nullptr;
        EXPECT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
        if (mapped) {
            for (size_t row = 0; row < rows; ++row) {
                std::memcpy(words.data() + row * rowWords, static_cast<const uint8_t*>(mapped) + row * pitch, rowBytes);
            }
            readback->Unmap(0, nullptr);
        }
        // A recording is open again on return, so a test can record more or read again; each read
        // submits once.
        EXPECT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
        return words;
    }

    std::vector<IUnknown*> m_Natives;
};

// base, base + 1, ..., the words the fill kernel writes; base + i wraps modulo 2^32.
std::vector<uint32_t> Sequence(uint32_t base, size_t count)
{
    std::vector<uint32_t> words(count);
    for (size_t i = 0; i < count; ++i) {
        words[i] = base + static_cast<uint32_t>(i);
    }
    return words;
}

// ---- Buffers ----

struct CreatedBufferCase {
    const char* name;
    ResourceHeapType heapType;
    ResourceUsage usage;
    // The state the runtime should record for the new buffer, as a native state value.
    uint32_t state;
    // The native flags the usage should produce.
    D3D12_RESOURCE_FLAGS flags;
};

// Gives gtest the case's name for its messages about this parameter.
void PrintTo(const CreatedBufferCase& c, std::ostream* os)
{
    *os << c.name;
}

class D3D12CreatedBuffer : public D3D12Resources, public ::testing::WithParamInterface<CreatedBufferCase> {};

TEST_P(D3D12CreatedBuffer, IsWholeBlocksInItsHeapState)
{
    const CreatedBufferCase& c = GetParam();
    // 1000 bytes round up to 1024, four whole 256-byte blocks.
    D3D12Buffer* buffer = NewBuffer(1000, c.heapType, c.usage);
    ASSERT_NE(buffer, nullptr);
    // Created by the runtime, unlike a buffer registered from the host.
    EXPECT_TRUE(buffer->isInternal);
    EXPECT_EQ(buffer->currentState, c.state);
    const D3D12_RESOURCE_DESC desc = DescOf(buffer->resource);
    EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Flags, c.flags);
    // The runtime's desc copy keeps the rounded width, not the size asked for.
    EXPECT_EQ(buffer->desc.Width, desc.Width);
    D3D12_HEAP_PROPERTIES heap{};
    ASSERT_EQ(buffer->resource->GetHeapProperties(&heap, nullptr), S_OK);
    // ResourceHeapType plus one must give the native heap type: Default, Upload and Readback map
    // to D3D12_HEAP_TYPE_DEFAULT, UPLOAD and READBACK.
    EXPECT_EQ(heap.Type, static_cast<D3D12_HEAP_TYPE>(static_cast<int>(c.heapType) + 1));
}

// Upload heaps start in GENERIC_READ and readback heaps in COPY_DEST, the states Direct3D 12
// requires there; default heaps start in COMMON.
const CreatedBufferCase kCreatedBufferCases[] = {
    {"Default", ResourceHeapType::Default, GPU_BUFFER, D3D12_RESOURCE_STATE_COMMON,
     D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS},
    {"Upload", ResourceHeapType::Upload, ResourceUsage::CopySource, D3D12_RESOURCE_STATE_GENERIC_READ,
     D3D12_RESOURCE_FLAG_NONE},
    {"Readback", ResourceHeapType::Readback, ResourceUsage::CopyDest, D3D12_RESOURCE_STATE_COPY_DEST,
     D3D12_RESOURCE_FLAG_NONE},
    // Direct3D 12 has no render-target or depth-stencil buffer: those usages add nothing to a buffer.
    {"RenderTargetUsage", ResourceHeapType::Default, ResourceUsage::RenderTarget | ResourceUsage::DepthStencil,
     D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_FLAG_NONE},
};
// The lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Heaps, D3D12CreatedBuffer, ::testing::ValuesIn(kCreatedBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(D3D12Resources, OneByteBufferIsOneBlockAndItsViewsCoverIt)
{
    // One byte rounds up to a whole 256-byte block.
    D3D12Buffer* output = NewBuffer(1, ResourceHeapType::Default, GPU_BUFFER);
    // The four-byte word fits because the buffer is a whole 256-byte block, although one byte was
    // asked for.
    D3D12Buffer* constants = UploadWords({7000}, 1);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(DescOf(output->resource).Width, 256u);
    EXPECT_EQ(DescOf(constants->resource).Width, 256u);

    D3D12DescriptorHeap* heap = NewHeap(HeapLayout({{Binding(0, DescriptorType::CBV)},
                                                    {Binding(0, DescriptorType::FormattedBufferUAV)}}));
    // Set 0, offset 0 is heap index 0; the UAV below, at set 1, offset 0, is heap index 1.
    const DescriptorLocation cbv{0, 0, heap};
    const DescriptorLocation uav{1, 0, heap};
    ASSERT_EQ(Runtime()->InitializeCBV(constants, 1, &cbv), VRHI_SUCCESS);
    // A 32-bit formatted view over 256 bytes has 64 elements.
    ASSERT_EQ(Runtime()->InitializeUAV(output, Formatted(BufferViewFormat::Uint32), 1, &uav), VRHI_SUCCESS);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // Two groups: the second writes past the 64 words of the view, which drops those writes.
    Fill(heap, 1, constants, output, 2);
    // The view holds words 0 to 63, which hold 7000 to 7063.
    EXPECT_EQ(ReadBuffer(output, 256), Sequence(7000, 64));
}

// The structured view of a 1000-byte buffer counts its elements in the rounded width: 85 of 12 bytes,
// not the 83 that the size asked for would hold.
TEST_F(D3D12Resources, StructuredViewsCoverTheRoundedWidth)
{
    constexpr uint32_t kStride = 12;
    const std::vector<uint32_t> pattern = Sequence(0x10000, 256);
    // 256 words are 1024 bytes; the whole pattern fits because the 1000-byte request rounds up to
    // 1024.
    D3D12Buffer* source = UploadWords(pattern, 1000);
    D3D12Buffer* destination = NewBuffer(1000, ResourceHeapType::Default, GPU_BUFFER);
    ASSERT_NE(destination, nullptr);
    D3D12DescriptorHeap* heap = NewHeap(
        HeapLayout({{Binding(0, DescriptorType::BufferSRV), Binding(1, DescriptorType::BufferUAV)}}));
    const DescriptorLocation srv{0, 0, heap};
    const DescriptorLocation uav{0, 1, heap};
    ASSERT_EQ(Runtime()->InitializeSRV(source, Structured(kStride), 1, &srv), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->InitializeUAV(destination, Structured(kStride), 1, &uav), VRHI_SUCCESS);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // The destination starts undefined; the marker word shows which bytes no element covers.
    Preset(destination, 0xDEADBEEF);

    Resource* srvs[] = {source};
    Resource* uavs[] = {destination};
    D3D12Bindings bindings;
    bindings.SRVsCount = 1;
    bindings.SRVs = srvs;
    bindings.UAVsCount = 1;
    bindings.UAVs = uavs;
    // The source is read at heap index 0 and the destination written at index 1, in two groups.
    Dispatch(D3D12Testing::CopyStructuredKernel(kStride), heap, {0, 1}, bindings, 2);

    std::vector<uint32_t> expected = pattern;
    expected[255] = 0xDEADBEEF; // bytes 1020 to 1023 hold no whole element
    // 85 elements of 12 bytes end at byte 1020, so every word before that is copied.
    EXPECT_EQ(ReadBuffer(destination, 1024), expected);
}

TEST_F(D3D12Resources, CreationFailuresAreStatusesAndProduceNoHandle)
{
    // An arbitrary non-null value; a handle still equal to it after a failed call shows nothing
    // was written.
    Buffer* const untouched = reinterpret_cast<Buffer*>(uintptr_t(0x5A5A));
    struct Case {
        const char* name;
        uint64_t size;
        ResourceHeapType heapType;
        ResourceUsage usage;
        ReturnCode status;
    };
    // Rounding UINT64_MAX - 100 up to a multiple of 256 gives 2^64, which no 64-bit width holds.
    // The 2^52-byte cases must fail as memory the device cannot give, not as bad arguments.
    const Case cases[] = {
        {"RoundingPastTwoToTheSixtyFour", UINT64_MAX - 100, ResourceHeapType::Default, GPU_BUFFER,
         VRHI_OUT_OF_DEVICE_MEMORY},
        {"MoreThanTheDeviceHolds", uint64_t(1) << 52, ResourceHeapType::Default, GPU_BUFFER, VRHI_OUT_OF_DEVICE_MEMORY},
        {"MoreThanTheHostHolds", uint64_t(1) << 52, ResourceHeapType::Upload, ResourceUsage::CopySource,
         VRHI_OUT_OF_DEVICE_MEMORY},
        {"Empty", 0, ResourceHeapType::Default, GPU_BUFFER, VRHI_INVALID_ARGUMENT},
        {"UnknownHeap", 256, static_cast<ResourceHeapType>(3), GPU_BUFFER, VRHI_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer* buffer = untouched;
        // Each failure comes back as its own status and leaves the handle alone.
        EXPECT_EQ(Runtime()->CreateBuffer(c.size, c.heapType, c.usage, 0, "buffer", &buffer), c.status);
        EXPECT_EQ(buffer, untouched);
    }

    Texture2D* texture2D = nullptr;
    // A format value of 0 is refused.
    EXPECT_EQ(Runtime()->CreateTexture2D(64, 64, 1, TextureFormat(0), ResourceUsage::ShaderResource, "t", &texture2D),
              VRHI_INVALID_ARGUMENT);
    // A width of zero is refused.
    EXPECT_EQ(Runtime()->CreateTexture2D(0, 64, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource, "t",
                                         &texture2D),
              VRHI_INVALID_ARGUMENT);
    // A height of 2^32 does not fit the native 32-bit Height field.
    EXPECT_EQ(Runtime()->CreateTexture2D(64, uint64_t(1) << 32, 1, TextureFormat::R32Float,
                                         ResourceUsage::ShaderResource, "t", &texture2D),
              VRHI_INVALID_ARGUMENT);
    // Direct3D 12 refuses unordered access on a depth-stencil texture.
    EXPECT_EQ(Runtime()->CreateTexture2D(64, 64, 1, TextureFormat::D32FloatS8Uint,
                                         ResourceUsage::DepthStencil | ResourceUsage::UnorderedAccess, "t", &texture2D),
              VRHI_INVALID_ARGUMENT);
    // None of the refused textures produced a handle.
    EXPECT_EQ(texture2D, nullptr);
    Texture3D* texture3D = nullptr;
    // Depth lives in a 16-bit field: 65536 would wrap to 0.
    EXPECT_EQ(Runtime()->CreateTexture3D(4, 4, 65536, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource, "t",
                                         &texture3D),
              VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(texture3D, nullptr);
}

// ---- Descriptor heaps ----

TEST_F(D3D12Resources, SetsStartAfterTheLargestBindingOfThePreviousSet)
{
    D3D12DescriptorHeap* heap = NewHeap(FillLayout());
    ASSERT_NE(heap, nullptr);
    // Set 0 spans one slot, so set 1 starts at index 1.
    EXPECT_EQ(heap->setOffsets, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(heap->descriptorCount, 9u);
    EXPECT_EQ(heap->heapType, static_cast<uint32_t>(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
    // A CPU heap and a shader-visible twin of the same size; only the twin can be bound.
    const D3D12_DESCRIPTOR_HEAP_DESC cpu = DescOf(heap->CPUHeap);
    const D3D12_DESCRIPTOR_HEAP_DESC gpu = DescOf(heap->GPUHeap);
    EXPECT_EQ(cpu.NumDescriptors, 9u);
    EXPECT_EQ(cpu.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_NONE);
    EXPECT_EQ(gpu.NumDescriptors, 9u);
    EXPECT_EQ(gpu.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
    // Descriptors are spaced by the device's own increment for this heap type.
    EXPECT_EQ(heap->increment, Device()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));

    // {set 1, offset 3} is index 4: the table entry 4 of a pipeline shows the view written there.
    D3D12Buffer* output = NewBuffer(256, ResourceHeapType::Default, GPU_BUFFER);
    // Four bytes of constants in a 256-byte block give the kernel its base of 500.
    D3D12Buffer* constants = UploadWords({500}, 256);
    const DescriptorLocation cbv{0, 0, heap};
    const DescriptorLocation uav{1, 3, heap};
    // setOffsets[1] + 3 = 1 + 3 = 4.
    ASSERT_EQ(APID3D12::FindDescriptorIndex(*heap, uav), 4u);
    ASSERT_EQ(Runtime()->InitializeCBV(constants, 1, &cbv), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->InitializeUAV(output, Formatted(BufferViewFormat::Uint32), 1, &uav), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Fill(heap, 4, constants, output);
    // The dispatch read index 4 and wrote 500 to 563 through it.
    EXPECT_EQ(ReadBuffer(output, 256), Sequence(500, 64));
}

// The clone's shader-visible heap holds the source's descriptors at once, and later writes to the
// source do not reach it.
TEST_F(D3D12Resources, CloneCarriesTheWrittenDescriptors)
{
    D3D12DescriptorHeap* source = NewHeap(FillLayout());
    D3D12Buffer* first = NewBuffer(256, ResourceHeapType::Default, GPU_BUFFER);
    D3D12Buffer* second = NewBuffer(256, ResourceHeapType::Default, GPU_BUFFER);
    D3D12Buffer* constants = UploadWords({90}, 256);
    const DescriptorLocation cbv{0, 0, source};
    // Set 1, offset 7 is heap index 1 + 7 = 8.
    const DescriptorLocation uav{1, 7, source};
    ASSERT_EQ(Runtime()->InitializeCBV(constants, 1, &cbv), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->InitializeUAV(first, Formatted(BufferViewFormat::Uint32), 1, &uav), VRHI_SUCCESS);

    DescriptorHeap* cloned = nullptr;
    // The clone goes on the fixture's list so teardown releases it.
    ASSERT_EQ(Runtime()->CloneDescriptorHeap(source, "clone", &cloned), VRHI_SUCCESS);
    m_Heaps.push_back(cloned);
    auto* clone = dynamic_cast<D3D12DescriptorHeap*>(cloned);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->setOffsets, source->setOffsets);
    EXPECT_EQ(clone->descriptorCount, source->descriptorCount);
    EXPECT_EQ(clone->heapType, source->heapType);
    // The clone has its own shader-visible heap and shares none with the source.
    EXPECT_NE(clone->GPUHeap, source->GPUHeap);
    EXPECT_EQ(DescOf(clone->GPUHeap).Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
    // Rewrites the source's index 8 to view `second` after cloning; the clone must still view
    // `first`.
    ASSERT_EQ(Runtime()->InitializeUAV(second, Formatted(BufferViewFormat::Uint32), 1, &uav), VRHI_SUCCESS);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // If the clone saw the rewritten view, the dispatch would overwrite this marker.
    Preset(second, 0xDEADBEEF);
    // Index 8 of the clone, which must still view `first`.
    Fill(clone, 8, constants, first);
    EXPECT_EQ(ReadBuffer(first, 256), Sequence(90, 64));
    EXPECT_EQ(ReadBuffer(second, 256), std::vector<uint32_t>(64, 0xDEADBEEF));
}

// A refused view leaves every location as it was, even those listed before the refused one.
TEST_F(D3D12Resources, RefusedViewsWriteNothing)
{
    D3D12DescriptorHeap* heap = NewHeap(FillLayout());
    // The same layout, but in an RTV heap, where UAVs do not belong.
    D3D12DescriptorHeap* rtvHeap = NewHeap(FillLayout(), DescriptorHeapType::RTV);
    D3D12Buffer* written = NewBuffer(256, ResourceHeapType::Default, GPU_BUFFER);
    D3D12Buffer* other = NewBuffer(256, ResourceHeapType::Default, GPU_BUFFER);
    // Lacks UnorderedAccess, so no UAV may view it.
    D3D12Buffer* readOnly = NewBuffer(256, ResourceHeapType::Default, ResourceUsage::ShaderResource);
    D3D12Buffer* constants = UploadWords({33}, 256);
    const DescriptorLocation cbv{0, 0, heap};
    const DescriptorLocation good{1, 2, heap};
    ASSERT_EQ(Runtime()->InitializeCBV(constants, 1, &cbv), VRHI_SUCCESS);
    // Index 1 + 2 = 3 views `written` before any refused call.
    ASSERT_EQ(Runtime()->InitializeUAV(written, Formatted(BufferViewFormat::Uint32), 1, &good), VRHI_SUCCESS);

    // Value-initialised, so its type is 0.
    BufferViewDesc typeZero{};
    BufferViewDesc typeThree{};
    typeThree.type = static_cast<BufferViewType>(3);
    struct Case {
        const char* name;
        D3D12Buffer* buffer;
        BufferViewDesc view;
        DescriptorLocation second;
    };
    // Each case breaks the view, the buffer or the second location; the first location is always
    // `good`.
    const Case cases[] = {
        {"TypeZero", other, typeZero, good},
        {"TypeThree", other, typeThree, good},
        {"StrideZero", other, Structured(0), good},
        {"SetBeyondTheHeap", other, Formatted(BufferViewFormat::Uint32), {2, 0, heap}},
        {"OffsetBeyondTheSet", other, Formatted(BufferViewFormat::Uint32), {0, 1, heap}},
        {"NoHeap", other, Formatted(BufferViewFormat::Uint32), {1, 0, nullptr}},
        {"RenderTargetHeap", other, Formatted(BufferViewFormat::Uint32), {1, 0, rtvHeap}},
        {"BufferWithoutUnorderedAccess", readOnly, Formatted(BufferViewFormat::Uint32), good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `good` comes first. A runtime that wrote locations before checking the later ones would
        // point index 3 at `other`, and the dispatch below would fill `other` instead of
        // `written`.
        const DescriptorLocation locations[] = {good, c.second};
        EXPECT_EQ(Runtime()->InitializeUAV(c.buffer, c.view, 2, locations), VRHI_INVALID_ARGUMENT);
    }
    // A count of 1 with no location array.
    EXPECT_EQ(Runtime()->InitializeUAV(other, Formatted(BufferViewFormat::Uint32), 1, nullptr), VRHI_INVALID_ARGUMENT);
    // Set 1 has offsets 0 to 7, so offset 8 lies past it.
    const DescriptorLocation beyond[] = {good, {1, 8, heap}};
    EXPECT_EQ(Runtime()->InitializeSRV(other, Formatted(BufferViewFormat::Uint32), 2, beyond), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->InitializeCBV(other, 2, beyond), VRHI_INVALID_ARGUMENT);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    // Any view of `other` left behind by a refused call would let a dispatch overwrite this
    // marker.
    Preset(other, 0xDEADBEEF);
    // Index 3 must still view `written`.
    Fill(heap, 3, constants, written);
    EXPECT_EQ(ReadBuffer(written, 256), Sequence(33, 64));
    EXPECT_EQ(ReadBuffer(other, 256), std::vector<uint32_t>(64, 0xDEADBEEF));
}

struct HeapTypeCase {
    const char* name;
    DescriptorHeapType type;
    // The native type the heap must have.
    D3D12_DESCRIPTOR_HEAP_TYPE nativeType;
    // Whether a shader-visible twin is expected.
    bool shaderVisible;
};

void PrintTo(const HeapTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class D3D12HeapType : public D3D12Resources, public ::testing::WithParamInterface<HeapTypeCase> {};

// Direct3D 12 has shader-visible heaps of CBV_SRV_UAV and sampler descriptors only: RTV and DSV heaps
// are the CPU heap alone. A heap without sets addresses nothing yet binds like any other.
TEST_P(D3D12HeapType, HasATwinOnlyWhereShadersSeeTheType)
{
    const HeapTypeCase& c = GetParam();
    // Each heap type is tried with the nine-slot layout and with no sets at all.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "without sets" : "with sets");
        D3D12DescriptorHeap* heap = NewHeap(empty ? HeapLayout({}) : FillLayout(), c.type);
        ASSERT_NE(heap, nullptr);
        EXPECT_EQ(heap->descriptorCount, empty ? 0u : 9u);
        const D3D12_DESCRIPTOR_HEAP_DESC cpu = DescOf(heap->CPUHeap);
        EXPECT_EQ(cpu.Type, c.nativeType);
        // With no sets, the native CPU heap is still made with one descriptor.
        EXPECT_EQ(cpu.NumDescriptors, empty ? 1u : 9u);
        EXPECT_EQ(heap->GPUHeap != nullptr, c.shaderVisible);
        // The GPU start handle is zero exactly when there is no twin.
        EXPECT_EQ(heap->GPUHeapGPUStartHandle.ptr != 0, c.shaderVisible);
        if (heap->GPUHeap) {
            EXPECT_EQ(DescOf(heap->GPUHeap).NumDescriptors, cpu.NumDescriptors);
        }
        const DescriptorLocation first{0, 0, heap};
        // An empty heap has no set 0, so the first location resolves to nothing.
        EXPECT_EQ(APID3D12::FindDescriptorIndex(*heap, first).has_value(), !empty);

        DescriptorHeap* clone = nullptr;
        ASSERT_EQ(Runtime()->CloneDescriptorHeap(heap, "clone", &clone), VRHI_SUCCESS);
        // The clone keeps the source's shader visibility.
        EXPECT_EQ(dynamic_cast<D3D12DescriptorHeap*>(clone)->GPUHeap != nullptr, c.shaderVisible);

        // The CPU heap, then its twin, wait for the recording open at release.
        const size_t pending = Rhi().GetPendingReleaseCount();
        EXPECT_EQ(Runtime()->ReleaseDescriptorHeap(clone), VRHI_SUCCESS);
        // No recording is open here, yet the release still queues the heaps instead of freeing
        // them.
        EXPECT_EQ(Rhi().GetPendingReleaseCount(), pending + (c.shaderVisible ? 2 : 1));
    }
}

const HeapTypeCase kHeapTypeCases[] = {
    {"CBVSRVUAV", DescriptorHeapType::CBVSRVUAV, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, true},
    {"Sampler", DescriptorHeapType::Sampler, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, true},
    {"RTV", DescriptorHeapType::RTV, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, false},
    {"DSV", DescriptorHeapType::DSV, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, false},
};
INSTANTIATE_TEST_SUITE_P(Types, D3D12HeapType, ::testing::ValuesIn(kHeapTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(D3D12Resources, HeapDescriptionsThatCannotBeLaidOutAreRefused)
{
    DescriptorHeap* heap = nullptr;
    // Two sets are claimed, but there is no set array.
    const DescriptorHeapDesc noSets{2, nullptr};
    EXPECT_EQ(Runtime()->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, noSets, "heap", &heap),
              VRHI_INVALID_ARGUMENT);
    // A set of three bindings with no binding array.
    const DescriptorSetDesc noBindings{3, nullptr};
    EXPECT_EQ(Runtime()->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, DescriptorHeapDesc{1, &noBindings},
                                              "heap", &heap),
              VRHI_INVALID_ARGUMENT);
    // More descriptors than every device holds in a heap: a status, before the driver reserves memory for
    // them. Two sets of 2^32 slots would also overflow a 32-bit count.
    const HeapLayout huge(
        {{Binding(0xFFFFFFFF, DescriptorType::BufferUAV)}, {Binding(0xFFFFFFFF, DescriptorType::BufferUAV)}});
    // Set 0 spans 999999 + 1 = 1,000,000 slots and set 1 one more: 1,000,001 in all.
    const HeapLayout large({{Binding(999999, DescriptorType::BufferUAV)}, {Binding(0, DescriptorType::BufferUAV)}});
    // 2049 sampler slots, one more than the 2048 a shader-visible sampler heap may hold.
    const HeapLayout samplers({{Binding(2048, DescriptorType::Sampler)}});
    EXPECT_EQ(Runtime()->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, huge.Desc(), "heap", &heap),
              VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, large.Desc(), "heap", &heap),
              VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateDescriptorHeap(DescriptorHeapType::Sampler, samplers.Desc(), "heap", &heap),
              VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(heap, nullptr);
    // Cloning no heap is refused and leaves the handle null.
    EXPECT_EQ(Runtime()->CloneDescriptorHeap(nullptr, "clone", &heap), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(heap, nullptr);
}

// ---- Textures ----

TEST_F(D3D12Resources, TextureViewsReachEveryTexel)
{
    Texture2D* plane = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(16, 8, 1, TextureFormat::R32Float,
                                         ResourceUsage::UnorderedAccess | ResourceUsage::ShaderResource |
                                             ResourceUsage::CopySource,
                                         "plane", &plane),
              VRHI_SUCCESS);
    auto* texture2D = Own(dynamic_cast<D3D12Texture2D*>(plane));
    Texture3D* volume = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture3D(8, 4, 4, 1, TextureFormat::R32Float,
                                         ResourceUsage::UnorderedAccess | ResourceUsage::ShaderResource |
                                             ResourceUsage::CopySource,
                                         "volume", &volume),
              VRHI_SUCCESS);
    auto* texture3D = Own(dynamic_cast<D3D12Texture3D*>(volume));
    const D3D12_RESOURCE_DESC desc2D = DescOf(texture2D->resource);
    EXPECT_EQ(desc2D.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE2D);
    EXPECT_EQ(desc2D.Format, DXGI_FORMAT_R32_FLOAT);
    // Of these usages, only UnorderedAccess adds a native flag.
    EXPECT_EQ(desc2D.Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    EXPECT_EQ(desc2D.DepthOrArraySize, 1u);
    const D3D12_RESOURCE_DESC desc3D = DescOf(texture3D->resource);
    EXPECT_EQ(desc3D.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE3D);
    EXPECT_EQ(desc3D.DepthOrArraySize, 4u);
    // The runtime's desc copy carries the native format.
    EXPECT_EQ(texture3D->desc.Format, DXGI_FORMAT_R32_FLOAT);

    D3D12DescriptorHeap* heap = NewHeap(HeapLayout({{Binding(0, DescriptorType::Texture2DSRV),
                                                     Binding(1, DescriptorType::Texture3DSRV),
                                                     Binding(2, DescriptorType::Texture2DUAV),
                                                     Binding(3, DescriptorType::Texture3DUAV)}}));
    // Four views in one set, at heap indices 0 to 3.
    const DescriptorLocation srv2D{0, 0, heap}, srv3D{0, 1, heap}, uav2D{0, 2, heap}, uav3D{0, 3, heap};
    // The SRVs are only created here; the kernels below write through the UAVs.
    EXPECT_EQ(Runtime()->InitializeSRV(plane, 1, &srv2D), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->InitializeSRV(volume, 1, &srv3D), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->InitializeUAV(plane, 1, &uav2D), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->InitializeUAV(volume, 1, &uav3D), VRHI_SUCCESS);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    Resource* uavs2D[] = {plane};
    D3D12Bindings bindings2D;
    bindings2D.UAVsCount = 1;
    bindings2D.UAVs = uavs2D;
    // The 2D kernel writes through the UAV at heap index 2, in two groups.
    Dispatch(D3D12Testing::StoreTexture2DKernel(D3D12Testing::DxbcTexelType::Float), heap, {2}, bindings2D, 2);
    Resource* uavs3D[] = {volume};
    D3D12Bindings bindings3D;
    bindings3D.UAVsCount = 1;
    bindings3D.UAVs = uavs3D;
    // The 3D kernel writes through the UAV at heap index 3.
    Dispatch(D3D12Testing::StoreTexture3DKernel(D3D12Testing::DxbcTexelType::Float), heap, {3}, bindings3D, 2);

    // Walks x fastest, then y, then z, the order ReadTexture returns texels in; an ASSERT inside
    // leaves the lambda at the first wrong texel.
    const auto expectTexels = [](const std::vector<uint32_t>& texels, uint32_t width, uint32_t height, uint32_t depth) {
        ASSERT_EQ(texels.size(), size_t(width) * height * depth);
        for (uint32_t z = 0; z < depth; ++z) {
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    float texel;
                    // memcpy reads the 32 bits as a float without aliasing them.
                    std::memcpy(&texel, &texels[(z * height + y) * width + x], 4);
                    ASSERT_EQ(texel, float(D3D12Testing::TextureKernelValue(x, y, z))) << x << "," << y << "," << z;
                }
            }
        }
    };
    // 16 × 8 × 1 = 128 texels for the plane and 8 × 4 × 4 = 128 for the volume.
    expectTexels(ReadTexture(texture2D), 16, 8, 1);
    expectTexels(ReadTexture(texture3D), 8, 4, 4);
}

TEST_F(D3D12Resources, TextureViewsWithoutAViewFormatOrFlagAreRefused)
{
    // An SRV of a depth-stencil texture made for DepthStencil alone is refused, as is a UAV of a
    // texture without UnorderedAccess.
    Texture2D* depth = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::D32FloatS8Uint, ResourceUsage::DepthStencil, "depth",
                                         &depth),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(depth));
    Texture2D* sampled = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::RGBA8Unorm, ResourceUsage::ShaderResource, "sampled",
                                         &sampled),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(sampled));
    D3D12DescriptorHeap* heap = NewHeap(HeapLayout({{Binding(0, DescriptorType::Texture2DSRV)}}));
    const DescriptorLocation location{0, 0, heap};
    EXPECT_EQ(Runtime()->InitializeSRV(depth, 1, &location), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->InitializeUAV(sampled, 1, &location), VRHI_INVALID_ARGUMENT);
    // The SRV of the sampled texture succeeds, so the location itself was never the cause.
    EXPECT_EQ(Runtime()->InitializeSRV(sampled, 1, &location), VRHI_SUCCESS);
}

// ---- Framebuffers ----

TEST_F(D3D12Resources, FramebufferViewsFollowTheTargetsInOrder)
{
    const ResourceUsage targetUsage = ResourceUsage::RenderTarget | ResourceUsage::CopySource;
    std::array<Texture2D*, 2> targets{};
    for (Texture2D*& target : targets) {
        ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::R32Float, targetUsage, "target", &target),
                  VRHI_SUCCESS);
        Own(dynamic_cast<D3D12Texture2D*>(target));
    }
    Texture2D* depth = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::D32FloatS8Uint, ResourceUsage::DepthStencil, "depth",
                                         &depth),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(depth));

    Framebuffer* handle = nullptr;
    // Two targets, kept in order, and the depth texture.
    ASSERT_EQ(Runtime()->CreateFramebuffer(2, targets.data(), depth, "framebuffer", &handle), VRHI_SUCCESS);
    auto* framebuffer = dynamic_cast<D3D12Framebuffer*>(handle);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->renderTargets, (std::vector<Texture2D*>{targets[0], targets[1]}));
    EXPECT_EQ(framebuffer->depthStencil, depth);
    // The RTV heap has one descriptor per target; the DSV heap has one.
    EXPECT_EQ(DescOf(framebuffer->RTVHeap).NumDescriptors, 2u);
    EXPECT_EQ(DescOf(framebuffer->RTVHeap).Type, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    EXPECT_EQ(DescOf(framebuffer->DSVHeap).NumDescriptors, 1u);
    EXPECT_EQ(DescOf(framebuffer->DSVHeap).Type, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

    // Clearing view i through the framebuffer's handles reaches target i.
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
    APID3D12::D3D12BarrierBatch batch;
    for (Texture2D* target : targets) {
        // Clears need the targets in RENDER_TARGET and the depth texture in DEPTH_WRITE.
        Rhi().TransitionTexture2D(batch, target, D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
    Rhi().TransitionTexture2D(batch, depth, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    APID3D12::FlushBarriers(batch, list);
    const float colours[2][4] = {{1.5f, 0, 0, 0}, {2.5f, 0, 0, 0}};
    // GetRTVHandle(i) addresses descriptor i of the RTV heap, the view of target i.
    list->ClearRenderTargetView(framebuffer->GetRTVHandle(0), colours[0], 0, nullptr);
    list->ClearRenderTargetView(framebuffer->GetRTVHandle(1), colours[1], 0, nullptr);
    // The DSV at the heap's start views the depth texture.
    list->ClearDepthStencilView(framebuffer->DSVHeapCPUStartHandle, D3D12_CLEAR_FLAG_DEPTH, 0.5f, 0, 0, nullptr);
    for (int i = 0; i < 2; ++i) {
        // R32Float keeps only the first channel, so every texel holds the bits of 1.5 or 2.5.
        float expected = colours[i][0];
        uint32_t word;
        std::memcpy(&word, &expected, 4);
        // Each read submits, waits and reopens a recording, so the second read follows the first.
        EXPECT_EQ(ReadTexture(dynamic_cast<D3D12Texture2D*>(targets[i])), std::vector<uint32_t>(16, word)) << i;
    }
    // Stops the recording that the last read reopened.
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    const size_t pending = Rhi().GetPendingReleaseCount();
    EXPECT_EQ(Runtime()->ReleaseFramebuffer(handle), VRHI_SUCCESS);
    // Two pending entries, as many as the framebuffer has native heaps.
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), pending + 2);
}

TEST_F(D3D12Resources, FramebufferWithoutDepthStillHasADepthHeap)
{
    Texture2D* target = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::RGBA8Unorm, ResourceUsage::RenderTarget, "target",
                                         &target),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(target));
    Framebuffer* handle = nullptr;
    ASSERT_EQ(Runtime()->CreateFramebuffer(1, &target, nullptr, "framebuffer", &handle), VRHI_SUCCESS);
    auto* framebuffer = dynamic_cast<D3D12Framebuffer*>(handle);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->depthStencil, nullptr);
    // A DSV heap of one descriptor exists even without a depth texture.
    ASSERT_NE(framebuffer->DSVHeap, nullptr);
    EXPECT_EQ(DescOf(framebuffer->DSVHeap).NumDescriptors, 1u);
    const size_t pending = Rhi().GetPendingReleaseCount();
    EXPECT_EQ(Runtime()->ReleaseFramebuffer(handle), VRHI_SUCCESS);
    // Still two entries, the depth heap included.
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), pending + 2);
}

TEST_F(D3D12Resources, FramebuffersOfTexturesWithoutTheirViewsAreRefused)
{
    Texture2D* sampled = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::RGBA8Unorm, ResourceUsage::ShaderResource, "sampled",
                                         &sampled),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(sampled));
    Texture2D* target = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::RGBA8Unorm, ResourceUsage::RenderTarget, "target",
                                         &target),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(target));
    std::array<Texture2D*, 9> nine{};
    // Nine render targets, past the eight that Direct3D 12 binds at once.
    nine.fill(target);

    Framebuffer* framebuffer = nullptr;
    // In order: a sampled texture as target lacks RenderTarget; a sampled texture as depth lacks
    // DepthStencil; a colour target as depth; nine targets; no target array.
    EXPECT_EQ(Runtime()->CreateFramebuffer(1, &sampled, nullptr, "fb", &framebuffer), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateFramebuffer(1, &target, sampled, "fb", &framebuffer), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateFramebuffer(1, &target, target, "fb", &framebuffer), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateFramebuffer(9, nine.data(), nullptr, "fb", &framebuffer), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateFramebuffer(1, nullptr, nullptr, "fb", &framebuffer), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(framebuffer, nullptr);
}

// ---- Registration and release ----

TEST_F(D3D12Resources, RegisteredBufferIsTheHostsAndOutlivesItsHandle)
{
    // A host-made 1000-byte buffer in COMMON with unordered access, registered under id 41.
    ID3D12Resource* hostBuffer =
        Core().CreateBufferResource(1000, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    ASSERT_NE(hostBuffer, nullptr);
    Core().AddHostResource(41, hostBuffer);
    Texture2D* hostTexture = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture2D(4, 4, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource, "t",
                                         &hostTexture),
              VRHI_SUCCESS);
    Own(dynamic_cast<D3D12Texture2D*>(hostTexture));
    // The runtime's own texture, also registered with the host under id 42.
    Core().AddHostResource(42, dynamic_cast<D3D12Texture2D*>(hostTexture)->resource);

    Buffer* buffer = nullptr;
    ASSERT_EQ(Runtime()->RegisterBuffer(41, "host", &buffer), VRHI_SUCCESS);
    auto* registered = dynamic_cast<D3D12Buffer*>(buffer);
    ASSERT_NE(registered, nullptr);
    EXPECT_FALSE(registered->isInternal);
    EXPECT_EQ(registered->resource, hostBuffer);
    // Registration keeps the host's width of 1000 bytes; only created buffers are rounded.
    EXPECT_EQ(registered->desc.Width, 1000u);

    // The core's status comes back unchanged; a resource of another dimension is refused.
    Buffer* none = nullptr;
    // Id 99 was never registered with the host.
    EXPECT_EQ(Runtime()->RegisterBuffer(99, "unknown", &none), VRHI_INVALID_ARGUMENT);
    // Id 42 is a 2D texture, so it is neither a buffer nor a 3D texture.
    EXPECT_EQ(Runtime()->RegisterBuffer(42, "texture", &none), VRHI_INVALID_ARGUMENT);
    Texture3D* volume = nullptr;
    EXPECT_EQ(Runtime()->RegisterTexture3D(42, "plane", &volume), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(volume, nullptr);
    Texture2D* plane = nullptr;
    ASSERT_EQ(Runtime()->RegisterTexture2D(42, "plane", &plane), VRHI_SUCCESS);
    EXPECT_FALSE(dynamic_cast<D3D12Texture2D*>(plane)->isInternal);

    // Releasing the handles queues nothing and leaves the host's references as they were.
    hostBuffer->AddRef();
    const ULONG references = hostBuffer->Release();
    const size_t pending = Rhi().GetPendingReleaseCount();
    EXPECT_EQ(Runtime()->ReleaseBuffer(buffer), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseTexture2D(plane), VRHI_SUCCESS);
    // Registered handles queue no native object.
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), pending);
    // Nothing is pending, so collection completes.
    EXPECT_EQ(Runtime()->GarbageCollect(), VRHI_SUCCESS);
    hostBuffer->AddRef();
    // The host's count is unchanged after both releases.
    EXPECT_EQ(hostBuffer->Release(), references);
    hostBuffer->Release(); // the test's own reference; the core keeps one
}

TEST_F(D3D12Resources, CreatedResourcesWaitForTheRecordingOpenAtRelease)
{
    D3D12Buffer* buffer = NewBuffer(256, ResourceHeapType::Default, GPU_BUFFER);
    // The test releases the buffer itself, so the buffer leaves teardown's list.
    m_Buffers.clear();
    Texture3D* volume = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture3D(4, 4, 4, 1, TextureFormat::R16Float, ResourceUsage::ShaderResource, "v",
                                         &volume),
              VRHI_SUCCESS);
    // The fixture does not keep the volume or the sampler; both are released below.
    Sampler* sampler = nullptr;
    ASSERT_EQ(Runtime()->CreateSampler(SamplerAddressMode::Clamp, SamplerFilter::Linear, 0, nullptr, "s", &sampler),
              VRHI_SUCCESS);

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseBuffer(buffer), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseTexture3D(volume), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseSampler(sampler), VRHI_SUCCESS);
    // The releases made under the open recording are held as two pending entries.
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), 2u);
    // The entries wait while the recording open at release has not yet run.
    EXPECT_EQ(Runtime()->GarbageCollect(), VRHI_ITEMS_PENDING);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // Stopping submits the recording; once the device is idle, collection frees everything.
    Core().WaitIdle();
    EXPECT_EQ(Runtime()->GarbageCollect(), VRHI_SUCCESS);
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), 0u);

    // Null handles are nothing to release.
    EXPECT_EQ(Runtime()->ReleaseBuffer(nullptr), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseDescriptorHeap(nullptr), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseFramebuffer(nullptr), VRHI_SUCCESS);
}

TEST_F(D3D12Resources, BufferDestroyedImmediatelyLetsItsResourceGoAtOnce)
{
    D3D12Buffer* buffer = NewBuffer(256, ResourceHeapType::Readback, ResourceUsage::CopyDest);
    m_Buffers.clear();
    // An extra reference keeps the native resource alive, so its count can show what the runtime
    // held.
    ID3D12Resource* resource = buffer->resource;
    resource->AddRef();
    // Destroyed without the queue, releasing the runtime's reference at once.
    Rhi().DestroyBufferImmediately(buffer);
    EXPECT_EQ(Rhi().GetPendingReleaseCount(), 0u);
    // Release reaching 0 shows that the runtime's reference was already gone.
    EXPECT_EQ(resource->Release(), 0u);
}

using D3D12StandaloneRuntime = VulkanValidatedTest;

TEST_F(D3D12StandaloneRuntime, RegistrationIsNotSupported)
{
    // Made directly instead of through the fixture's host core; the runtime shares ownership of
    // it.
    auto core = std::make_shared<Standalone::D3D12::D3D12StandaloneGFXCore>();
    ID3D12Device* device = CreateD3D12TestDevice();
    ASSERT_NE(device, nullptr);
    // The core needs its device before a runtime is created on it.
    ASSERT_EQ(core->InitializeWithDevice(device), VRHI_SUCCESS);
    RHIRuntime* runtime = nullptr;
    ASSERT_EQ(APID3D12::CreateD3D12RHI(core, &runtime), VRHI_SUCCESS);
    ASSERT_EQ(runtime->Initialize(), VRHI_SUCCESS);
    Buffer* buffer = nullptr;
    Texture2D* plane = nullptr;
    Texture3D* volume = nullptr;
    EXPECT_EQ(runtime->RegisterBuffer(1, "host", &buffer), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(runtime->RegisterTexture2D(1, "host", &plane), VRHI_NOT_SUPPORTED);
    // Each kind of registration reports itself unsupported and leaves its output null.
    EXPECT_EQ(runtime->RegisterTexture3D(1, "host", &volume), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(plane, nullptr);
    EXPECT_EQ(volume, nullptr);
    // Released by hand, since no fixture owns this runtime.
    runtime->Release();
}

} // namespace
} // namespace Velmar::RHI::Tests
