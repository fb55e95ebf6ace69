// The DXBC kernels run for real on vkd3d's Direct3D 12 device (feature level 11_0) over lavapipe, with a
// root signature laid out from each program's own bindings: descriptor i of one table is binding i.

#define INITGUID
#define NOMINMAX
// vkd3d's methods that return a record take a result pointer, as the C declarations of the header say.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <vkd3d_utils.h>

#include "D3D12Testing/D3D12ResourceDescs.h"

#include "D3D12Testing/DxbcKernels.h"
#include "VulkanTesting/VulkanValidationLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace Velmar::D3D12Testing {
namespace {

// Owns one reference of a COM object.
template <typename T>
class Ref {
public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Takes the pointer and leaves `other` empty, so only one Ref releases it.
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  // Swaps the pointers, so the object previously held here is released when `other` is destroyed.
  // `fence_ = {}` therefore releases the fence at the end of that statement, when the temporary
  // dies.
  Ref& operator=(Ref&& other) noexcept
  {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref()
  {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // Hands a creator the address of the held pointer without releasing a held object first. It is
  // called here only on empty Refs.
  void** out() { return reinterpret_cast<void**>(&p_); }

private:
  T* p_ = nullptr;
};

// Each kind selects one case in WriteView.
enum class ViewKind {
  Constants,
  RawSrv,
  RawUav,
  FormattedSrv,
  FormattedUav,
  StructuredSrv,
  StructuredUav,
  Texture2DUav,
  Texture3DUav
};

// What descriptor i of the table shows, for binding i of a program.
struct View {
  // The pointer is not owned here; resources come from the fixture's resources_ and live until
  // TearDown.
  ID3D12Resource* resource;
  ViewKind kind;
  uint32_t count = 0;   // buffer words or elements; texture depth
  uint32_t stride = 0;  // structured buffers
  // Read only by the formatted and texture views.
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
};

// The same mapping as the test file's TypeOf, but into root-signature range types.
D3D12_DESCRIPTOR_RANGE_TYPE RangeType(DxbcBindingKind kind)
{
  switch (kind) {
    case DxbcBindingKind::ConstantBuffer: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    case DxbcBindingKind::ShaderResource: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
  }
}

// SetUp creates the device, queue, allocator, list and fence in that order. The list is created
// open, so a test records into it right away and SubmitAndRead closes, runs and reopens it.
class Vkd3dDevice : public RHI::Tests::VulkanValidatedTest {
protected:
  void SetUp() override
  {
    VulkanValidatedTest::SetUp();
    // A null adapter lets vkd3d choose its default one.
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, device_.out()), S_OK)
        << "vkd3d could not create a Direct3D 12 device on lavapipe";
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ASSERT_EQ(device_->CreateCommandQueue(&queueDesc, IID_ID3D12CommandQueue, queue_.out()), S_OK);
    ASSERT_EQ(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                              allocator_.out()),
              S_OK);
    ASSERT_EQ(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_.get(), nullptr,
                                         IID_ID3D12GraphicsCommandList, list_.out()),
              S_OK);
    ASSERT_EQ(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence_.out()), S_OK);
  }

  void TearDown() override
  {
    // Everything goes before the layer's log is read.
    resources_.clear();
    pipelines_.clear();
    rootSignatures_.clear();
    heaps_.clear();
    fence_ = {};
    list_ = {};
    allocator_ = {};
    queue_ = {};
    device_ = {};
    VulkanValidatedTest::TearDown();
  }

  ID3D12Resource* Buffer(D3D12_HEAP_TYPE heap, uint64_t bytes, D3D12_RESOURCE_STATES state,
                         D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE)
  {
    // Every buffer lands in resources_ through Create and stays alive until TearDown.
    return Create(heap, Velmar::D3D12Testing::BufferResourceDesc(bytes, flags), state);
  }

  ID3D12Resource* UploadBuffer(std::span<const uint32_t> words)
  {
    // At least 256 bytes, because the constants view in WriteView always spans 256. A 16-byte base
    // still gets a 256-byte buffer, and only the given words are written into it. Upload-heap
    // resources start in GENERIC_READ.
    ID3D12Resource* buffer =
        Buffer(D3D12_HEAP_TYPE_UPLOAD, std::max<size_t>(256, words.size_bytes()), D3D12_RESOURCE_STATE_GENERIC_READ);
    void* mapped = nullptr;
    EXPECT_EQ(buffer->Map(0, nullptr, &mapped), S_OK);
    std::memcpy(mapped, words.data(), words.size_bytes());
    buffer->Unmap(0, nullptr);
    return buffer;
  }

  ID3D12Resource* UavBuffer(uint64_t bytes)
  {
    // Starts in UNORDERED_ACCESS, the state that ReadBuffer transitions from.
    return Buffer(D3D12_HEAP_TYPE_DEFAULT, bytes, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  }

  ID3D12Resource* UavTexture(D3D12_RESOURCE_DIMENSION dimension, DXGI_FORMAT format, uint32_t width, uint32_t height,
                             uint32_t depth)
  {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = dimension;
    desc.Width = width;
    desc.Height = height;
    // Depth or array size is a 16-bit field, so depth must stay below 65536.
    desc.DepthOrArraySize = uint16_t(depth);
    desc.MipLevels = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    // vkd3d gives a texture its first image layout only at a command that names the resource, which a
    // dispatch through descriptors is not: a barrier is.
    ID3D12Resource* texture = Create(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COMMON);
    // The barrier is recorded into list_ ahead of any later dispatch, so it runs first in the next
    // submission.
    Transition(texture, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    return texture;
  }

  // Records the program with descriptor i showing views[i], dispatched over `groups`.
  void Dispatch(const DxbcProgram& program, std::span<const View> views, std::array<uint32_t, 3> groups)
  {
    // Descriptor i must show binding i, so the two lists must have the same length.
    ASSERT_EQ(views.size(), program.bindings.size());
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    for (size_t i = 0; i < program.bindings.size(); ++i) {
      const auto& b = program.bindings[i];
      // Range i holds one descriptor at the binding's register and space, at table offset i.
      // FillKernel(Raw, {0, 0}, {2, 1}) gives CBV b0 in space 0 at offset 0 and UAV u2 in space 1
      // at offset 1.
      ranges.push_back({RangeType(b.kind), 1, b.slot.registerIndex, b.slot.space, UINT(i)});
    }
    D3D12_ROOT_PARAMETER table{};
    table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    table.DescriptorTable = {UINT(ranges.size()), ranges.data()};
    table.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    D3D12_ROOT_SIGNATURE_DESC rootDesc{1, &table, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    Ref<ID3DBlob> blob, errors;
    // Version 1.0 ranges already carry a register space, so spaced bindings need no newer version.
    ASSERT_EQ(D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, reinterpret_cast<ID3DBlob**>(blob.out()),
                                          reinterpret_cast<ID3DBlob**>(errors.out())),
              S_OK);
    Ref<ID3D12RootSignature> root;
    ASSERT_EQ(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                           IID_ID3D12RootSignature, root.out()),
              S_OK);

    D3D12_COMPUTE_PIPELINE_STATE_DESC psoDesc{};
    psoDesc.pRootSignature = root.get();
    // The bytecode is read during pipeline creation; the program must stay alive only for this
    // call.
    psoDesc.CS = {program.bytecode.data(), program.bytecode.size()};
    Ref<ID3D12PipelineState> pso;
    ASSERT_EQ(device_->CreateComputePipelineState(&psoDesc, IID_ID3D12PipelineState, pso.out()), S_OK);

    // The heap must be shader-visible for the table set below to point into it.
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(views.size()),
                                        D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    Ref<ID3D12DescriptorHeap> heap;
    ASSERT_EQ(device_->CreateDescriptorHeap(&heapDesc, IID_ID3D12DescriptorHeap, heap.out()), S_OK);
    const UINT increment = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
    for (const View& v : views) {
      WriteView(v, handle);
      handle.ptr += increment;
    }

    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    list_->SetComputeRootSignature(root.get());
    list_->SetPipelineState(pso.get());
    // The heap is set before the table that refers to it.
    list_->SetDescriptorHeaps(1, heaps);
    list_->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
    // Counts groups, not threads: kGroups = 4 groups of 64 threads cover kWords = 256 words.
    list_->Dispatch(groups[0], groups[1], groups[2]);
    // The list refers to these objects until it runs in SubmitAndRead, so they stay alive until
    // TearDown.
    rootSignatures_.push_back(std::move(root));
    pipelines_.push_back(std::move(pso));
    heaps_.push_back(std::move(heap));
  }

  // Copies a UAV buffer out after the recorded work and returns its words.
  std::vector<uint32_t> ReadBuffer(ID3D12Resource* buffer, size_t words)
  {
    // The readback buffer starts in COPY_DEST, the state a copy destination needs.
    ID3D12Resource* readback = Buffer(D3D12_HEAP_TYPE_READBACK, words * 4, D3D12_RESOURCE_STATE_COPY_DEST);
    // Expects the buffer in UNORDERED_ACCESS and leaves it in COPY_SOURCE, so a buffer can be read
    // back only once.
    Transition(buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list_->CopyBufferRegion(readback, 0, buffer, 0, words * 4);
    // Reads one row of words * 4 bytes, so there is no pitch padding to skip.
    return SubmitAndRead(readback, words, words * 4, words * 4, 1);
  }

  // Copies a texture out of `state` after the recorded work and returns its texels' words, row by row.
  std::vector<uint32_t> ReadTexture(ID3D12Resource* texture, D3D12_RESOURCE_STATES state, DXGI_FORMAT format,
                                    uint32_t texelBytes, uint32_t width, uint32_t height, uint32_t depth = 1)
  {
    const uint32_t rowBytes = width * texelBytes;
    // Rounds the row up to D3D12_TEXTURE_DATA_PITCH_ALIGNMENT (256). A 16-texel row of 4 bytes has
    // 64 bytes and gets a pitch of 256.
    const uint32_t rowPitch =
        (rowBytes + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) & ~(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1);
    ID3D12Resource* readback =
        Buffer(D3D12_HEAP_TYPE_READBACK, uint64_t(rowPitch) * height * depth, D3D12_RESOURCE_STATE_COPY_DEST);
    Transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = readback;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    // The footprint starts at offset 0 of the readback buffer, and each depth slice follows the
    // previous one row by row.
    dst.PlacedFootprint = {0, {format, width, height, depth, rowPitch}};
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = texture;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.SubresourceIndex = 0;
    list_->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    // Rows come back packed without padding, so texel (x, y, z) lands at (z * height + y) * width
    // + x. texelBytes must be a multiple of 4 for rowBytes / 4 to hold whole texels.
    return SubmitAndRead(readback, rowBytes / 4, rowBytes, rowPitch, height * depth);
  }

protected:
  // Returns a pointer that stays valid until TearDown, since resources_ holds the reference.
  ID3D12Resource* Create(D3D12_HEAP_TYPE heap, const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state)
  {
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = heap;
    Ref<ID3D12Resource> resource;
    EXPECT_EQ(device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                               IID_ID3D12Resource, resource.out()),
              S_OK);
    resources_.push_back(std::move(resource));
    return resources_.back().get();
  }

  void WriteView(const View& v, D3D12_CPU_DESCRIPTOR_HANDLE handle)
  {
    // Both descriptions start as buffer views with count elements. CBV and SRV cases create their
    // view and return, while UAV cases break to the single CreateUnorderedAccessView call.
    D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    srv.Buffer.NumElements = v.count;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    uav.Buffer.NumElements = v.count;
    switch (v.kind) {
      case ViewKind::Constants: {
        // Ignores count and always spans 256 bytes, a multiple of 256 as CBV sizes must be. This
        // is why UploadBuffer never makes a smaller buffer.
        const D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{v.resource->GetGPUVirtualAddress(), 256};
        device_->CreateConstantBufferView(&cbv, handle);
        return;
      }
      case ViewKind::RawSrv:
        // Raw views use R32_TYPELESS with the raw flag, so count is in 32-bit words.
        srv.Format = DXGI_FORMAT_R32_TYPELESS;
        srv.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        device_->CreateShaderResourceView(v.resource, &srv, handle);
        return;
      case ViewKind::FormattedSrv:
        srv.Format = v.format;
        device_->CreateShaderResourceView(v.resource, &srv, handle);
        return;
      case ViewKind::StructuredSrv:
        // Structured views keep format UNKNOWN and give the element size as stride, so count is in
        // elements.
        srv.Buffer.StructureByteStride = v.stride;
        device_->CreateShaderResourceView(v.resource, &srv, handle);
        return;
      case ViewKind::RawUav:
        uav.Format = DXGI_FORMAT_R32_TYPELESS;
        uav.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        break;
      case ViewKind::FormattedUav:
        uav.Format = v.format;
        break;
      case ViewKind::StructuredUav:
        uav.Buffer.StructureByteStride = v.stride;
        break;
      case ViewKind::Texture2DUav:
        uav.Format = v.format;
        uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        uav.Texture2D = {};
        break;
      case ViewKind::Texture3DUav:
        uav.Format = v.format;
        uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
        // Mip 0, all slices from w = 0: v.count is the texture's depth.
        uav.Texture3D = {0, 0, v.count};
        break;
    }
    // No counter resource is attached to any UAV.
    device_->CreateUnorderedAccessView(v.resource, nullptr, &uav, handle);
  }

  void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after)
  {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    // Covers every subresource; `before` must match the state the resource is actually in.
    barrier.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after};
    list_->ResourceBarrier(1, &barrier);
  }

  // Runs the recording, waits for it, and gathers `rows` rows of `rowBytes` spaced `pitch` apart.
  std::vector<uint32_t> SubmitAndRead(ID3D12Resource* readback, size_t rowWords, size_t rowBytes, size_t pitch,
                                      size_t rows)
  {
    // The list must be closed before it can run.
    EXPECT_EQ(list_->Close(), S_OK);
    ID3D12CommandList* lists[] = {list_.get()};
    queue_->ExecuteCommandLists(1, lists);
    // Each submission signals the next value, so the wait below targets only this submission's
    // work.
    EXPECT_EQ(queue_->Signal(fence_.get(), ++fenceValue_), S_OK);
    HANDLE event = vkd3d_create_event();
    EXPECT_EQ(fence_->SetEventOnCompletion(fenceValue_, event), S_OK);
    EXPECT_EQ(vkd3d_wait_event(event, VKD3D_INFINITE), unsigned(VKD3D_WAIT_OBJECT_0));
    vkd3d_destroy_event(event);
    // The allocator may be reset only after the GPU finished, which the wait above ensures.
    // Reopening the list lets the same fixture record again.
    EXPECT_EQ(allocator_->Reset(), S_OK);
    EXPECT_EQ(list_->Reset(allocator_.get(), nullptr), S_OK);

    std::vector<uint32_t> out(rowWords * rows);
    void* mapped = nullptr;
    EXPECT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
    // If Map fails, the result is all zeros, and the Map expectation above has already reported
    // the failure.
    if (!mapped) return out;
    for (size_t r = 0; r < rows; ++r)
      std::memcpy(out.data() + r * rowWords, static_cast<const uint8_t*>(mapped) + r * pitch, rowBytes);
    readback->Unmap(0, nullptr);
    return out;
  }

protected:
  Ref<ID3D12Device> device_;
  Ref<ID3D12CommandQueue> queue_;
  Ref<ID3D12CommandAllocator> allocator_;
  Ref<ID3D12GraphicsCommandList> list_;
  Ref<ID3D12Fence> fence_;
  // Starts at the fence's initial value of 0, so the first signal is 1.
  uint64_t fenceValue_ = 0;
  std::vector<Ref<ID3D12Resource>> resources_;
  std::vector<Ref<ID3D12RootSignature>> rootSignatures_;
  std::vector<Ref<ID3D12PipelineState>> pipelines_;
  std::vector<Ref<ID3D12DescriptorHeap>> heaps_;
};

constexpr uint32_t kGroups = 4;
// 4 groups of 64 threads, so 256 words, with one word per thread.
constexpr uint32_t kWords = kGroups * kBufferKernelGroup[0];

// The buffer kernels over byte-address views and over formatted R32_UINT views, in shader model 5.0 and,
// with their bindings in other register spaces, 5.1.
struct BufferCase {
  const char* name;
  DxbcBufferView view;
  // cbvOrSrv holds the constants slot for FillKernel and the source slot for CopyBufferKernel, so
  // one case list serves both tests.
  DxbcSlot cbvOrSrv, uav;
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class Vkd3dBufferKernel : public Vkd3dDevice, public ::testing::WithParamInterface<BufferCase> {
protected:
  View Srv(ID3D12Resource* buffer) const
  {
    // Raw views count 32-bit words, and formatted R32_UINT views count elements of the same size,
    // so both cover kWords.
    return GetParam().view == DxbcBufferView::Raw ? View{buffer, ViewKind::RawSrv, kWords}
                                                  : View{buffer, ViewKind::FormattedSrv, kWords, 0, DXGI_FORMAT_R32_UINT};
  }
  View Uav(ID3D12Resource* buffer) const
  {
    return GetParam().view == DxbcBufferView::Raw ? View{buffer, ViewKind::RawUav, kWords}
                                                  : View{buffer, ViewKind::FormattedUav, kWords, 0, DXGI_FORMAT_R32_UINT};
  }
};

TEST_P(Vkd3dBufferKernel, FillWritesBasePlusThreadIndex)
{
  const auto& c = GetParam();
  // Only x is read as the base; the other three words keep the constant buffer's first vector
  // fully defined.
  const uint32_t base[] = {1000, 0, 0, 0};
  ID3D12Resource* constants = UploadBuffer(base);
  ID3D12Resource* output = UavBuffer(kWords * 4);
  // The order matches FillKernel's bindings: constants first, then output.
  const View views[] = {{constants, ViewKind::Constants}, Uav(output)};
  Dispatch(FillKernel(c.view, c.cbvOrSrv, c.uav), views, {kGroups, 1, 1});
  const auto words = ReadBuffer(output, kWords);
  // Word 255 must be 1000 + 255 = 1255, and the message names the first word that is wrong.
  for (uint32_t i = 0; i < kWords; ++i) ASSERT_EQ(words[i], 1000 + i) << "word " << i;
}

TEST_P(Vkd3dBufferKernel, CopyCopiesEveryWord)
{
  const auto& c = GetParam();
  std::vector<uint32_t> source(kWords);
  // Multiplying by an odd constant is one-to-one modulo 2^32, so every word is different and a
  // misplaced word shows.
  for (uint32_t i = 0; i < kWords; ++i) source[i] = 0x9E3779B9u * (i + 1);
  ID3D12Resource* input = UploadBuffer(source);
  ID3D12Resource* output = UavBuffer(kWords * 4);
  const View views[] = {Srv(input), Uav(output)};
  Dispatch(CopyBufferKernel(c.view, c.cbvOrSrv, c.uav), views, {kGroups, 1, 1});
  EXPECT_EQ(ReadBuffer(output, kWords), source);
}

const BufferCase kBufferCases[] = {
  {"Raw", DxbcBufferView::Raw, {}, {}},
  {"RawSpaced", DxbcBufferView::Raw, {0, 0}, {2, 1}},
  {"Formatted", DxbcBufferView::FormattedUInt, {}, {}},
  {"FormattedSpaced", DxbcBufferView::FormattedUInt, {1, 1}, {0, 1}},
};
INSTANTIATE_TEST_SUITE_P(Kernels, Vkd3dBufferKernel, ::testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vkd3dDevice, CopyStructuredCopiesWholeElements)
{
  // 28 bytes: one access of four words and one of three.
  constexpr uint32_t kStride = 28, kElements = kWords;
  // 256 elements of 7 words make 1792 words, and 7 i + 3 gives each word its own value.
  std::vector<uint32_t> source(kElements * kStride / 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint32_t(7 * i + 3);
  ID3D12Resource* input = UploadBuffer(source);
  ID3D12Resource* output = UavBuffer(source.size() * 4);
  const View views[] = {{input, ViewKind::StructuredSrv, kElements, kStride},
                        {output, ViewKind::StructuredUav, kElements, kStride}};
  Dispatch(CopyStructuredKernel(kStride), views, {kGroups, 1, 1});
  EXPECT_EQ(ReadBuffer(output, source.size()), source);
}

struct TextureCase {
  const char* name;
  bool is3D;
  DxbcTexelType type;
};

void PrintTo(const TextureCase& c, std::ostream* os) { *os << c.name; }

class Vkd3dTextureStore : public Vkd3dDevice, public ::testing::WithParamInterface<TextureCase> {};

TEST_P(Vkd3dTextureStore, WritesEveryTexel)
{
  const auto& c = GetParam();
  const auto group = c.is3D ? kTexture3DKernelGroup : kTexture2DKernelGroup;
  // Two groups along x and one along the rest: a wrong address shows in the second group.
  const uint32_t width = 2 * group[0], height = group[1], depth = group[2];
  const DXGI_FORMAT format = c.type == DxbcTexelType::UInt ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R32_FLOAT;
  ID3D12Resource* texture = UavTexture(c.is3D ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                       format, width, height, depth);
  // count is the depth: it becomes the 3-D view's slice count and is ignored by the 2-D case.
  const View views[] = {{texture, c.is3D ? ViewKind::Texture3DUav : ViewKind::Texture2DUav, depth, 0, format}};
  Dispatch(c.is3D ? StoreTexture3DKernel(c.type) : StoreTexture2DKernel(c.type), views, {2, 1, 1});
  // The texture is still in the UNORDERED_ACCESS state that UavTexture left it in.
  const auto texels = ReadTexture(texture, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, format, 4, width, height, depth);
  for (uint32_t z = 0; z < depth; ++z) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t value = TextureKernelValue(x, y, z);
        uint32_t expected = value;
        if (c.type == DxbcTexelType::Float) {
          const float f = float(value);
          // An R32_FLOAT texel holds the bits of float(value). For example, texel (1, 0, 0) holds
          // the bits of 1.0f, not the integer 1.
          std::memcpy(&expected, &f, 4);
        }
        // Indexing follows ReadTexture's row-by-row layout.
        ASSERT_EQ(texels[(z * height + y) * width + x], expected) << x << "," << y << "," << z;
      }
    }
  }
}

const TextureCase kTextureCases[] = {
  {"Texture2DUInt", false, DxbcTexelType::UInt},
  {"Texture2DFloat", false, DxbcTexelType::Float},
  {"Texture3DUInt", true, DxbcTexelType::UInt},
  {"Texture3DFloat", true, DxbcTexelType::Float},
};
INSTANTIATE_TEST_SUITE_P(Kernels, Vkd3dTextureStore, ::testing::ValuesIn(kTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The vertex and pixel shaders draw a triangle over a 4x4 float target behind a depth test (less): it
// covers every pixel when its depth 0.5 is nearer than the cleared depth, and none otherwise.
struct DrawCase {
  const char* name;
  float clearDepth;
  bool covers;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class Vkd3dDraw : public Vkd3dDevice, public ::testing::WithParamInterface<DrawCase> {
protected:
  // Creates the target with the given clear value as its optimized clear value. For the depth
  // buffer, that is the depth the case clears to.
  ID3D12Resource* Target(DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                         const D3D12_CLEAR_VALUE& clear)
  {
    const D3D12_RESOURCE_DESC desc = Velmar::D3D12Testing::Texture2DResourceDesc(kSize, kSize, format, flags);
    const D3D12_HEAP_PROPERTIES properties = Velmar::D3D12Testing::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    Ref<ID3D12Resource> resource;
    EXPECT_EQ(device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, &clear,
                                               IID_ID3D12Resource, resource.out()),
              S_OK);
    resources_.push_back(std::move(resource));
    return resources_.back().get();
  }

  // Holds one descriptor and is not shader-visible, as RTV and DSV heaps are used only from the
  // CPU side.
  ID3D12DescriptorHeap* Heap(D3D12_DESCRIPTOR_HEAP_TYPE type)
  {
    D3D12_DESCRIPTOR_HEAP_DESC desc{type, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    Ref<ID3D12DescriptorHeap> heap;
    EXPECT_EQ(device_->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, heap.out()), S_OK);
    heaps_.push_back(std::move(heap));
    return heaps_.back().get();
  }

  static constexpr uint32_t kSize = 4;
};

TEST_P(Vkd3dDraw, ConstantColourPassesTheDepthTestOnlyWhereNearer)
{
  const auto& c = GetParam();
  constexpr std::array<float, 4> kColour = {0.25f, 0.5f, 0.75f, 1.0f};
  constexpr std::array<float, 4> kClear = {0.0f, 0.0f, 0.0f, 0.0f};
  const DxbcProgram vs = PositionVertexShader();
  const DxbcProgram ps = ConstantColourPixelShader(kColour);

  // No parameters. The input-assembler flag is needed for the pipeline to take an input layout.
  D3D12_ROOT_SIGNATURE_DESC rootDesc{0, nullptr, 0, nullptr,
                                     D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  Ref<ID3DBlob> blob;
  ASSERT_EQ(D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1,
                                        reinterpret_cast<ID3DBlob**>(blob.out()), nullptr),
            S_OK);
  Ref<ID3D12RootSignature> root;
  ASSERT_EQ(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_ID3D12RootSignature,
                                         root.out()),
            S_OK);

  // Matches the vertex shader's "POSITION" element: index 0, three floats, slot 0, offset 0.
  const D3D12_INPUT_ELEMENT_DESC position = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                             D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  D3D12_GRAPHICS_PIPELINE_STATE_DESC psoDesc{};
  psoDesc.pRootSignature = root.get();
  psoDesc.VS = {vs.bytecode.data(), vs.bytecode.size()};
  psoDesc.PS = {ps.bytecode.data(), ps.bytecode.size()};
  // Blending stays disabled from zero-initialization, so the shader's colour is written unchanged
  // to all four channels.
  psoDesc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  psoDesc.SampleMask = 0xFFFFFFFFu;
  psoDesc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  psoDesc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  psoDesc.RasterizerState.DepthClipEnable = TRUE;
  psoDesc.DepthStencilState.DepthEnable = TRUE;
  psoDesc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  // With w = 1, each fragment's depth is 0.5. LESS passes against a cleared depth of 1.0 and fails
  // against 0.25.
  psoDesc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
  psoDesc.InputLayout = {&position, 1};
  psoDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  psoDesc.NumRenderTargets = 1;
  psoDesc.RTVFormats[0] = DXGI_FORMAT_R32G32B32A32_FLOAT;
  psoDesc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
  psoDesc.SampleDesc.Count = 1;
  Ref<ID3D12PipelineState> pso;
  ASSERT_EQ(device_->CreateGraphicsPipelineState(&psoDesc, IID_ID3D12PipelineState, pso.out()), S_OK);

  // One triangle over the whole viewport, at depth 0.5.
  const float vertices[] = {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f};
  // The hypotenuse x + y = 2 passes through corner (1, 1). The farthest pixel centre of the 4x4
  // target, at (0.75, 0.75), has a sum of 1.5, so every pixel is inside. The nine floats upload as
  // nine 32-bit words into a 256-byte buffer.
  ID3D12Resource* vertexBuffer = UploadBuffer({reinterpret_cast<const uint32_t*>(vertices), 9});

  D3D12_CLEAR_VALUE colourClear{};
  colourClear.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  D3D12_CLEAR_VALUE depthClear{};
  depthClear.Format = DXGI_FORMAT_D32_FLOAT;
  depthClear.DepthStencil.Depth = c.clearDepth;
  ID3D12Resource* target = Target(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET, colourClear);
  ID3D12Resource* depth = Target(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                 D3D12_RESOURCE_STATE_DEPTH_WRITE, depthClear);
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV)->GetCPUDescriptorHandleForHeapStart();
  const D3D12_CPU_DESCRIPTOR_HANDLE dsv = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV)->GetCPUDescriptorHandleForHeapStart();
  device_->CreateRenderTargetView(target, nullptr, rtv);
  device_->CreateDepthStencilView(depth, nullptr, dsv);

  list_->ClearRenderTargetView(rtv, kClear.data(), 0, nullptr);
  list_->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, c.clearDepth, 0, 0, nullptr);
  list_->SetGraphicsRootSignature(root.get());
  list_->SetPipelineState(pso.get());
  list_->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
  const D3D12_VIEWPORT viewport = {0, 0, float(kSize), float(kSize), 0, 1};
  const D3D12_RECT scissor = {0, 0, LONG(kSize), LONG(kSize)};
  list_->RSSetViewports(1, &viewport);
  list_->RSSetScissorRects(1, &scissor);
  list_->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // 36 bytes, with a stride of 12 bytes (three floats per vertex).
  const D3D12_VERTEX_BUFFER_VIEW vbv = {vertexBuffer->GetGPUVirtualAddress(), sizeof(vertices), 12};
  list_->IASetVertexBuffers(0, 1, &vbv);
  list_->DrawInstanced(3, 1, 0, 0);
  // The list still refers to these objects until ReadTexture submits it.
  rootSignatures_.push_back(std::move(root));
  pipelines_.push_back(std::move(pso));

  // Rows are 4 texels of 16 bytes, so 64 bytes in a 256-byte pitch. The result has 64 words, four
  // per pixel.
  const auto words = ReadTexture(target, D3D12_RESOURCE_STATE_RENDER_TARGET, DXGI_FORMAT_R32G32B32A32_FLOAT, 16,
                                 kSize, kSize);
  const auto& expected = c.covers ? kColour : kClear;
  for (uint32_t pixel = 0; pixel < kSize * kSize; ++pixel) {
    for (uint32_t channel = 0; channel < 4; ++channel) {
      float value;
      std::memcpy(&value, &words[4 * pixel + channel], 4);
      // Exact comparison holds because 0.25, 0.5, 0.75 and 1.0 are exact in 32-bit float, and the
      // target stores 32-bit floats.
      ASSERT_EQ(value, expected[channel]) << "pixel " << pixel << " channel " << channel;
    }
  }
}

// 0.5 < 1.0 draws every pixel; 0.5 < 0.25 fails, so the target keeps its zero clear.
const DrawCase kDrawCases[] = {
  {"NearerThanClearedDepth", 1.0f, true},
  {"FartherThanClearedDepth", 0.25f, false},
};
INSTANTIATE_TEST_SUITE_P(Shaders, Vkd3dDraw, ::testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Velmar::D3D12Testing
