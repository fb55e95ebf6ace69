// Resources, registration of host resources, views, samplers and framebuffers.
#include "D3D12/D3D12RHI.h"

#include "Core/Alignment.h"
#include "D3D12/D3D12RHIStatic.h"
#include "D3D12/D3D12Resources.h"
#include "D3D12/D3DRHIShared.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <type_traits>

namespace Velmar::RHI::APID3D12 {

namespace {

// Buffers are whole 256-byte blocks, the granularity of constant-buffer views.
constexpr uint64_t BUFFER_ALIGNMENT = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT;
// A shader addresses no more of a constant buffer than this.
constexpr uint64_t MAX_CONSTANT_BUFFER_VIEW_SIZE = D3D12_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16;
// The only descriptor heap type that WriteViews accepts for a location.
constexpr D3D12_DESCRIPTOR_HEAP_TYPE VIEW_HEAP_TYPE = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
// In a shader-resource view's MipLevels, UINT(-1) means every mip from MostDetailedMip down.
constexpr UINT ALL_MIP_LEVELS = static_cast<UINT>(-1);

// The state a buffer is created in, which CreateBuffer also stores as its tracked currentState.
// Upload heaps require GENERIC_READ and read-back heaps COPY_DEST, while default heaps start in
// COMMON.
uint32_t CreatedBufferState(ResourceHeapType heapType)
{
    switch (heapType) {
    case ResourceHeapType::Upload:
        return D3D12_RESOURCE_STATE_GENERIC_READ;
    case ResourceHeapType::Readback:
        return D3D12_RESOURCE_STATE_COPY_DEST;
    default:
        return D3D12_RESOURCE_STATE_COMMON;
    }
}

// Accepts only the TextureFormat values from RGBA8Unorm to D32FloatS8Uint inclusive, so an
// undefined or out-of-range value is refused before any conversion.
bool IsTextureFormat(TextureFormat format)
{
    return format >= TextureFormat::RGBA8Unorm && format <= TextureFormat::D32FloatS8Uint;
}

// A committed resource; `created` receives its description as the device answers it.
ReturnCode CreateCommitted(ID3D12Device* device, D3D12_HEAP_TYPE heapType, const D3D12_RESOURCE_DESC& desc,
                           uint32_t initialState, ID3D12Resource** resource, D3D12_RESOURCE_DESC& created)
{
    // Zero node masks select the single default node. An UNKNOWN page property and memory pool let
    // heap.Type decide them, as Direct3D 12 requires for its non-custom heap types.
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = heapType;
    heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    heap.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    heap.CreationNodeMask = 0;
    heap.VisibleNodeMask = 0;
    *resource = nullptr;
    const HRESULT result =
        device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                        static_cast<D3D12_RESOURCE_STATES>(initialState), nullptr,
                                        IID_PPV_ARGS(resource));
    // A successful result that still yields no resource is treated as a plain failure;
    // CreationStatus is consulted only for real failure codes.
    if (FAILED(result) || *resource == nullptr) {
        *resource = nullptr;
        return FAILED(result) ? CreationStatus(result) : VRHI_FAILED;
    }
    // The description is read back from the resource, so the handle holds what the device made
    // rather than the request.
    created = GetResourceDesc(*resource);
    return VRHI_SUCCESS;
}

// Makes a runtime-owned texture in the default heap, starting in COMMON, and marks it internal so
// its state lives on the handle. Width stays 64-bit because the native Width field is UINT64. A
// mipLevels of 0 passes through unchanged, and Direct3D 12 reads it as a full mip chain. For
// example, a height of 2^32 or a depth of 70000 is refused rather than truncated to 0 or 4464.
template <class TTexture, class TPublic>
ReturnCode CreateTexture(ID3D12Device* device, D3D12_RESOURCE_DIMENSION dimension, uint64_t width, uint64_t height,
                         uint64_t depth, uint64_t mipLevels, TextureFormat format, ResourceUsage usage, TPublic** out)
{
    if (!device) {
        return VRHI_NOT_INITIALIZED;
    }
    // Height, depth and mip count must fit Direct3D 12's narrower fields rather than wrap into them.
    if (out == nullptr || !IsTextureFormat(format) || width == 0 || height == 0 || depth == 0 ||
        height > UINT32_MAX || depth > UINT16_MAX || mipLevels > UINT16_MAX) {
        return VRHI_INVALID_ARGUMENT;
    }
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = dimension;
    desc.Alignment = 0;
    desc.Width = width;
    desc.Height = static_cast<UINT>(height);
    desc.DepthOrArraySize = static_cast<UINT16>(depth);
    desc.MipLevels = static_cast<UINT16>(mipLevels);
    desc.Format = ToDXGIFormat(format);
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = ToD3D12ResourceFlags(usage);
    // Direct3D 12 forbids the pair; not every driver says so, and what it then makes is unusable.
    if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) != 0 &&
        (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0) {
        return VRHI_INVALID_ARGUMENT;
    }

    // The handle is allocated before the native resource, so a failed allocation leaves nothing
    // native to release.
    auto* texture = new (std::nothrow) TTexture();
    if (texture == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    const ReturnCode status = CreateCommitted(device, D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COMMON,
                                              &texture->resource, texture->desc);
    if (status != VRHI_SUCCESS) {
        // CreateCommitted leaves the resource null on failure, so only the handle itself is freed.
        delete texture;
        return status;
    }
    texture->isInternal = true;
    texture->currentState = D3D12_RESOURCE_STATE_COMMON;
    *out = texture;
    return VRHI_SUCCESS;
}

// A host resource behind a new handle. The core's status is returned unchanged; a resource that is not
// of the handle's dimension is refused, since every view of it would be wrong.
template <class THandle, class TPublic, class TLookUp>
ReturnCode Register(TLookUp&& lookUp, D3D12_RESOURCE_DIMENSION dimension, TPublic** out)
{
    if (out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12Resource* resource = nullptr;
    if (const ReturnCode status = lookUp(&resource); status != VRHI_SUCCESS) {
        return status;
    }
    // A core that reports success but hands back no resource is still refused.
    if (resource == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The handle copies the host resource's description, so views and framebuffers can check its
    // flags and format exactly as they do for created resources.
    const D3D12_RESOURCE_DESC desc = GetResourceDesc(resource);
    if (desc.Dimension != dimension) {
        return VRHI_INVALID_ARGUMENT;
    }
    auto* handle = new (std::nothrow) THandle();
    if (handle == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    handle->resource = resource;
    handle->desc = desc;
    // With isInternal false, states go through the shared table and ReleaseResource leaves the
    // native resource with the host.
    handle->isInternal = false;
    *out = handle;
    return VRHI_SUCCESS;
}

// Queues a runtime-created resource and deletes the handle; a host resource stays with the host.
template <class THandle, class TPublic> ReturnCode ReleaseResource(D3D12RHI& runtime, TPublic* handle)
{
    if (handle == nullptr) {
        return VRHI_SUCCESS;
    }
    // dynamic_cast refuses a handle of another backend or of another type instead of deleting it
    // as the wrong class.
    auto* resource = dynamic_cast<THandle*>(handle);
    if (resource == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    ReturnCode status = VRHI_SUCCESS;
    if (resource->isInternal) {
        // Kept, not freed, when the queue has no room: the GPU may still use it.
        status = runtime.EnqueueRelease(resource->resource);
    }
    // The handle is deleted even when queueing failed, so the caller must not pass it again.
    delete resource;
    return status;
}

// The kind of view that HasViewFormat is asked about.
enum class ViewUse : uint8_t { ShaderResource, UnorderedAccess, RenderTarget, DepthStencil };

// Whether a resource format has a view format of that use. The conversions take only the formats of
// their tables, and a host texture may have any other.
bool HasViewFormat(DXGI_FORMAT format, ViewUse use)
{
    // A depth-stencil view is possible only for the depth formats listed here and their typeless
    // forms; every other format is refused.
    if (use == ViewUse::DepthStencil) {
        switch (format) {
        case DXGI_FORMAT_R32G8X24_TYPELESS:
        case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        case DXGI_FORMAT_R32_TYPELESS:
        case DXGI_FORMAT_R16_TYPELESS:
        case DXGI_FORMAT_D16_UNORM:
            return true;
        default:
            return false;
        }
    }
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R16G16_TYPELESS:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_R16_FLOAT:
        return true;
    // For example, HasViewFormat(R11G11B10_FLOAT, RenderTarget) and HasViewFormat(R16_UNORM,
    // UnorderedAccess) are both false, while the other uses of these two formats are accepted.
    case DXGI_FORMAT_R11G11B10_FLOAT:
        return use != ViewUse::RenderTarget;
    case DXGI_FORMAT_R16_UNORM:
        return use != ViewUse::UnorderedAccess;
    default:
        return false;
    }
}

bool AllowsUnorderedAccess(const D3D12_RESOURCE_DESC& desc)
{
    return (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0;
}

// Writes one view into every location: created in the CPU heap, then copied to the same index of the
// shader-visible heap. Every location is checked first, so a refused call writes nothing.
template <class TCreateView>
ReturnCode WriteViews(ID3D12Device* device, uint64_t count, const DescriptorLocation* locations,
                      TCreateView&& createView)
{
    if (!device) {
        return VRHI_NOT_INITIALIZED;
    }
    // A count of zero with any pointer writes nothing and returns success.
    if (count != 0 && locations == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // A location is refused when its heap belongs to another backend, is not a CBV/SRV/UAV heap,
    // has no shader-visible heap, or FindDescriptorIndex finds no index for it.
    for (uint64_t i = 0; i < count; ++i) {
        const auto* heap = dynamic_cast<const D3D12DescriptorHeap*>(locations[i].heap);
        if (heap == nullptr || heap->heapType != VIEW_HEAP_TYPE || heap->GPUHeap == nullptr ||
            !FindDescriptorIndex(*heap, locations[i])) {
            return VRHI_INVALID_ARGUMENT;
        }
    }
    // This pass can use a static_cast and GetDescriptorIndex because the first pass has already
    // checked every location.
    for (uint64_t i = 0; i < count; ++i) {
        const auto& heap = static_cast<const D3D12DescriptorHeap&>(*locations[i].heap);
        const uint32_t index = GetDescriptorIndex(heap, locations[i]);
        // The same view ends up at the same index in both heaps. Writing several locations writes
        // the view once per location.
        createView(heap.GetCPUHeapHandle(index));
        device->CopyDescriptorsSimple(1, heap.GetGPUHeapCPUHandle(index), heap.GetCPUHeapHandle(index),
                                      VIEW_HEAP_TYPE);
    }
    return VRHI_SUCCESS;
}

} // namespace

// The name is unused. Each call makes a new handle, so registering one host handle twice gives two
// runtime handles to one native resource.
ReturnCode D3D12RHI::RegisterBuffer(uint64_t resourceHandle, const char* /*name*/, Buffer** buffer)
{
    return Register<D3D12Buffer>(
        [&](ID3D12Resource** resource) { return m_GFXCore->GetBufferResource(resourceHandle, resource); },
        D3D12_RESOURCE_DIMENSION_BUFFER, buffer);
}

ReturnCode D3D12RHI::RegisterTexture2D(uint64_t resourceHandle, const char* /*name*/, Texture2D** texture)
{
    return Register<D3D12Texture2D>(
        [&](ID3D12Resource** resource) { return m_GFXCore->GetTexture2DResource(resourceHandle, resource); },
        D3D12_RESOURCE_DIMENSION_TEXTURE2D, texture);
}

ReturnCode D3D12RHI::RegisterTexture3D(uint64_t resourceHandle, const char* /*name*/, Texture3D** texture)
{
    return Register<D3D12Texture3D>(
        [&](ID3D12Resource** resource) { return m_GFXCore->GetTexture3DResource(resourceHandle, resource); },
        D3D12_RESOURCE_DIMENSION_TEXTURE3D, texture);
}

// The structured stride is not kept: views take theirs from their BufferViewDesc.
ReturnCode D3D12RHI::CreateBuffer(uint64_t size, ResourceHeapType heapType, ResourceUsage usage,
                                  uint32_t /*structuredStride*/, const char* /*name*/, Buffer** out)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    // Any heapType beyond Readback is outside the values the runtime knows.
    if (out == nullptr || size == 0 || heapType > ResourceHeapType::Readback) {
        return VRHI_INVALID_ARGUMENT;
    }
    // A size within one block of 2^64 cannot be rounded: no device holds it.
    const std::optional<uint64_t> width = AlignUp(size, BUFFER_ALIGNMENT);
    if (!width) {
        return VRHI_OUT_OF_DEVICE_MEMORY;
    }
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Alignment = 0;
    desc.Width = *width;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    // ROW_MAJOR is the only layout Direct3D 12 accepts for buffers.
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Direct3D 12 refuses render-target and depth-stencil flags on a buffer.
    desc.Flags = ToD3D12ResourceFlags(usage) &
                 ~(D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);

    auto* buffer = new (std::nothrow) D3D12Buffer();
    if (buffer == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    // Fields are set before creation so that currentState also serves as the state passed to the
    // device, which keeps the tracked state and the real state equal from the start.
    buffer->isInternal = true;
    buffer->heapType = heapType;
    buffer->currentState = CreatedBufferState(heapType);
    const ReturnCode status = CreateCommitted(m_Device, ToD3D12HeapType(heapType), desc, buffer->currentState,
                                              &buffer->resource, buffer->desc);
    // On failure CreateCommitted has nulled the resource, so deleting the handle frees everything
    // made here.
    if (status != VRHI_SUCCESS) {
        delete buffer;
        return status;
    }
    *out = buffer;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::CreateTexture2D(uint64_t width, uint64_t height, uint64_t mipLevels, TextureFormat format,
                                     ResourceUsage usage, const char* /*name*/, Texture2D** texture)
{
    // A 2D texture goes through the shared path with depth fixed at 1, which fills
    // DepthOrArraySize as an array of one.
    return CreateTexture<D3D12Texture2D>(m_Device, D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, mipLevels,
                                         format, usage, texture);
}

ReturnCode D3D12RHI::CreateTexture3D(uint64_t width, uint64_t height, uint64_t depth, uint64_t mipLevels,
                                     TextureFormat format, ResourceUsage usage, const char* /*name*/,
                                     Texture3D** texture)
{
    return CreateTexture<D3D12Texture3D>(m_Device, D3D12_RESOURCE_DIMENSION_TEXTURE3D, width, height, depth,
                                         mipLevels, format, usage, texture);
}

// Pipelines sample through the one static sampler of their root signature: nothing native is made and
// no descriptor is written.
ReturnCode D3D12RHI::CreateSampler(SamplerAddressMode, SamplerFilter, uint64_t, const DescriptorLocation*,
                                   const char* /*name*/, Sampler** sampler)
{
    // The address mode, filter, anisotropy value and descriptor locations are ignored; only the
    // out pointer is checked.
    if (sampler == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    auto* handle = new (std::nothrow) D3D12Sampler();
    if (handle == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    *sampler = handle;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseBuffer(Buffer* buffer)
{
    return ReleaseResource<D3D12Buffer>(*this, buffer);
}

ReturnCode D3D12RHI::ReleaseTexture2D(Texture2D* texture)
{
    return ReleaseResource<D3D12Texture2D>(*this, texture);
}

ReturnCode D3D12RHI::ReleaseTexture3D(Texture3D* texture)
{
    return ReleaseResource<D3D12Texture3D>(*this, texture);
}

ReturnCode D3D12RHI::ReleaseSampler(Sampler* sampler)
{
    if (sampler == nullptr) {
        return VRHI_SUCCESS;
    }
    // A sampler owns nothing native, so its handle is deleted at once, without the
    // deferred-release queue.
    auto* handle = dynamic_cast<D3D12Sampler*>(sampler);
    if (handle == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    delete handle;
    return VRHI_SUCCESS;
}

// The RTV heap holds one view per render target, the DSV heap one view, made even without a
// depth-stencil texture. A framebuffer without render targets keeps a one-descriptor RTV heap, since
// Direct3D 12 makes no empty heap.
ReturnCode D3D12RHI::CreateFramebuffer(uint64_t renderTargetsCount, Texture2D** renderTargets,
                                       Texture2D* depthStencil, const char* /*name*/, Framebuffer** out)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    // At most D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT targets are allowed, so the count fits in
    // uint32_t from here on.
    if (out == nullptr || renderTargetsCount > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT ||
        (renderTargetsCount != 0 && renderTargets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Every target and the depth texture are validated before anything is allocated, so a refused
    // call creates nothing. Each target must be this backend's 2D texture, allow render targets
    // and have a render-target view format.
    for (uint64_t i = 0; i < renderTargetsCount; ++i) {
        const auto* target = dynamic_cast<const D3D12Texture2D*>(renderTargets[i]);
        if (target == nullptr || (target->desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) == 0 ||
            !HasViewFormat(target->desc.Format, ViewUse::RenderTarget)) {
            return VRHI_INVALID_ARGUMENT;
        }
    }
    const auto* depth = dynamic_cast<const D3D12Texture2D*>(depthStencil);
    if (depthStencil != nullptr &&
        (depth == nullptr || (depth->desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) == 0 ||
         !HasViewFormat(depth->desc.Format, ViewUse::DepthStencil))) {
        return VRHI_INVALID_ARGUMENT;
    }

    auto* framebuffer = new (std::nothrow) D3D12Framebuffer();
    if (framebuffer == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    // Reserving up front means that the push_back calls below cannot reallocate or throw after the
    // heaps exist.
    try {
        framebuffer->renderTargets.reserve(renderTargetsCount);
    } catch (const std::bad_alloc&) {
        delete framebuffer;
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    // For example, 0 targets give an RTV heap of 1 descriptor, and 3 targets give 3.
    const auto rtvCount = static_cast<uint32_t>(std::max<uint64_t>(renderTargetsCount, 1));
    ReturnCode status =
        CreateNativeDescriptorHeap(m_Device, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, rtvCount, false, &framebuffer->RTVHeap);
    if (status == VRHI_SUCCESS) {
        status = CreateNativeDescriptorHeap(m_Device, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, false, &framebuffer->DSVHeap);
    }
    // If only the DSV heap failed, the RTV heap made before it is released here; ReleaseCOM
    // ignores a null heap.
    if (status != VRHI_SUCCESS) {
        ReleaseCOM(framebuffer->RTVHeap);
        delete framebuffer;
        return status;
    }
    // The increment and start handles are stored before any view is written, since the
    // render-target views are placed through GetRTVHandle.
    framebuffer->RTVIncrement = m_Device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    framebuffer->RTVHeapCPUStartHandle = GetCPUStart(framebuffer->RTVHeap);
    framebuffer->DSVHeapCPUStartHandle = GetCPUStart(framebuffer->DSVHeap);

    for (uint64_t i = 0; i < renderTargetsCount; ++i) {
        auto* target = static_cast<D3D12Texture2D*>(renderTargets[i]);
        framebuffer->renderTargets.push_back(target);
        D3D12_RENDER_TARGET_VIEW_DESC view{};
        // Each view covers mip 0 only, in the format ToRTVFormat gives for the resource's format,
        // which HasViewFormat has already accepted.
        view.Format = ToRTVFormat(target->desc.Format);
        view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = 0;
        view.Texture2D.PlaneSlice = 0;
        m_Device->CreateRenderTargetView(target->resource, &view,
                                         framebuffer->GetRTVHandle(static_cast<uint32_t>(i)));
    }
    // Without a depth texture, no view is written into the DSV heap and depthStencil is not
    // assigned.
    if (depthStencil != nullptr) {
        framebuffer->depthStencil = depthStencil;
        D3D12_DEPTH_STENCIL_VIEW_DESC view{};
        view.Format = ToDSVFormat(depth->desc.Format);
        view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        view.Flags = D3D12_DSV_FLAG_NONE;
        view.Texture2D.MipSlice = 0;
        m_Device->CreateDepthStencilView(depth->resource, &view, framebuffer->DSVHeapCPUStartHandle);
    }
    *out = framebuffer;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseFramebuffer(Framebuffer* handle)
{
    if (handle == nullptr) {
        return VRHI_SUCCESS;
    }
    auto* framebuffer = dynamic_cast<D3D12Framebuffer*>(handle);
    if (framebuffer == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The fence value is read once, so both heaps are stamped alike and become free together.
    const uint64_t fenceValue = m_GFXCore->GetCurrentFenceValue();
    const ReturnCode dsv = EnqueueRelease(framebuffer->DSVHeap, fenceValue);
    const ReturnCode rtv = EnqueueRelease(framebuffer->RTVHeap, fenceValue);
    delete framebuffer;
    // Both heaps are queued before the handle is deleted, even when the first enqueue fails. When
    // both fail, the DSV status is the one returned.
    return dsv != VRHI_SUCCESS ? dsv : rtv;
}

namespace {

// Writes a buffer SRV or UAV over the shape that ShapeBufferView derives from the buffer's width
// and viewDesc. A UAV also needs the buffer to allow unordered access. Views always start at
// element 0, and UAVs carry no counter.
ReturnCode InitializeBufferView(ID3D12Device* device, Buffer* handle, BufferViewDesc viewDesc, bool unorderedAccess,
                                uint64_t count, const DescriptorLocation* locations)
{
    auto* buffer = dynamic_cast<D3D12Buffer*>(handle);
    if (buffer == nullptr || (unorderedAccess && !AllowsUnorderedAccess(buffer->desc))) {
        return VRHI_INVALID_ARGUMENT;
    }
    D3D12BufferViewShape shape;
    if (const ReturnCode status = ShapeBufferView(buffer->desc.Width, viewDesc, shape); status != VRHI_SUCCESS) {
        return status;
    }
    if (unorderedAccess) {
        D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
        view.Format = shape.format;
        view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        view.Buffer.FirstElement = 0;
        view.Buffer.NumElements = shape.elements;
        view.Buffer.StructureByteStride = shape.stride;
        view.Buffer.CounterOffsetInBytes = 0;
        view.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_NONE;
        const ReturnCode status = WriteViews(device, count, locations, [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
            device->CreateUnorderedAccessView(buffer->resource, nullptr, &view, at);
        });
        // ClearFormattedBuffer clears in the elements of the buffer's formatted view.
        if (status == VRHI_SUCCESS && shape.format != DXGI_FORMAT_UNKNOWN) {
            // A structured or raw shape, whose format is UNKNOWN, leaves the earlier clearFormat
            // in place.
            buffer->clearFormat = shape.format;
        }
        return status;
    }
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = shape.format;
    view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Buffer.FirstElement = 0;
    view.Buffer.NumElements = shape.elements;
    view.Buffer.StructureByteStride = shape.stride;
    view.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_NONE;
    return WriteViews(device, count, locations, [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
        device->CreateShaderResourceView(buffer->resource, &view, at);
    });
}

// A shader-resource view covers every mip, while an unordered-access view covers only mip 0. A 3D
// unordered-access view covers every depth slice, since a WSize of UINT(-1) means all of them.
// Plane slice 0 is used for 2D views.
template <class TTexture, class TPublic>
ReturnCode InitializeTextureView(ID3D12Device* device, TPublic* handle, bool unorderedAccess, uint64_t count,
                                 const DescriptorLocation* locations)
{
    constexpr bool is3D = std::is_same_v<TTexture, D3D12Texture3D>;
    const auto* texture = dynamic_cast<const TTexture*>(handle);
    // The format check runs before ToUAVFormat or ToSRVFormat, so those conversions only ever see
    // formats they have an entry for.
    if (texture == nullptr ||
        !HasViewFormat(texture->desc.Format, unorderedAccess ? ViewUse::UnorderedAccess : ViewUse::ShaderResource) ||
        (unorderedAccess && !AllowsUnorderedAccess(texture->desc))) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (unorderedAccess) {
        D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
        view.Format = ToUAVFormat(texture->desc.Format);
        if constexpr (is3D) {
            view.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            view.Texture3D.MipSlice = 0;
            view.Texture3D.FirstWSlice = 0;
            view.Texture3D.WSize = static_cast<UINT>(-1);
        } else {
            view.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = 0;
            view.Texture2D.PlaneSlice = 0;
        }
        return WriteViews(device, count, locations, [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
            device->CreateUnorderedAccessView(texture->resource, nullptr, &view, at);
        });
    }
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = ToSRVFormat(texture->desc.Format);
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    if constexpr (is3D) {
        view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        view.Texture3D.MostDetailedMip = 0;
        view.Texture3D.MipLevels = ALL_MIP_LEVELS;
        view.Texture3D.ResourceMinLODClamp = 0.0f;
    } else {
        view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MostDetailedMip = 0;
        view.Texture2D.MipLevels = ALL_MIP_LEVELS;
        view.Texture2D.PlaneSlice = 0;
        view.Texture2D.ResourceMinLODClamp = 0.0f;
    }
    return WriteViews(device, count, locations, [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
        device->CreateShaderResourceView(texture->resource, &view, at);
    });
}

} // namespace

ReturnCode D3D12RHI::InitializeSRV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    // Passing false selects a shader-resource view; the UAV overloads below pass true.
    return InitializeBufferView(m_Device, buffer, viewDesc, false, descriptorLocationsCount, descriptorLocations);
}

ReturnCode D3D12RHI::InitializeSRV(Texture2D* texture, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView<D3D12Texture2D>(m_Device, texture, false, descriptorLocationsCount,
                                                 descriptorLocations);
}

ReturnCode D3D12RHI::InitializeSRV(Texture3D* texture, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView<D3D12Texture3D>(m_Device, texture, false, descriptorLocationsCount,
                                                 descriptorLocations);
}

ReturnCode D3D12RHI::InitializeUAV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    return InitializeBufferView(m_Device, buffer, viewDesc, true, descriptorLocationsCount, descriptorLocations);
}

ReturnCode D3D12RHI::InitializeUAV(Texture2D* texture, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView<D3D12Texture2D>(m_Device, texture, true, descriptorLocationsCount,
                                                 descriptorLocations);
}

ReturnCode D3D12RHI::InitializeUAV(Texture3D* texture, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    return InitializeTextureView<D3D12Texture3D>(m_Device, texture, true, descriptorLocationsCount,
                                                 descriptorLocations);
}

// The view covers the whole buffer, up to what a shader can address of a constant buffer.
ReturnCode D3D12RHI::InitializeCBV(Buffer* handle, uint64_t descriptorLocationsCount,
                                   const DescriptorLocation* descriptorLocations)
{
    const auto* buffer = dynamic_cast<const D3D12Buffer*>(handle);
    if (buffer == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // For example, a 1 MiB buffer is viewed as 65536 bytes, which is 4096 elements of 16 bytes.
    // Buffers made by CreateBuffer are whole blocks already.
    const uint64_t size = std::min(buffer->desc.Width, MAX_CONSTANT_BUFFER_VIEW_SIZE);
    // Constant-buffer views are whole 256-byte blocks; a host buffer of another size has none.
    if (size == 0 || size % BUFFER_ALIGNMENT != 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    D3D12_CONSTANT_BUFFER_VIEW_DESC view{};
    // The view always starts at the buffer's first byte.
    view.BufferLocation = buffer->resource->GetGPUVirtualAddress();
    view.SizeInBytes = static_cast<UINT>(size);
    return WriteViews(m_Device, descriptorLocationsCount, descriptorLocations,
                      [&](D3D12_CPU_DESCRIPTOR_HANDLE at) { m_Device->CreateConstantBufferView(&view, at); });
}

// The temporary buffers of read-backs, whose work is known to have completed.
void D3D12RHI::DestroyBufferImmediately(Buffer* handle)
{
    auto* buffer = dynamic_cast<D3D12Buffer*>(handle);
    if (buffer == nullptr) {
        return;
    }
    // The assert flags a host buffer in debug builds. In release builds the check keeps a host's
    // resource alive, and only the handle is deleted.
    assert(buffer->isInternal);
    if (buffer->isInternal) {
        // Released at once, bypassing the deferred-release queue that ReleaseBuffer uses.
        ReleaseCOM(buffer->resource);
    }
    delete buffer;
}

} // namespace Velmar::RHI::APID3D12
