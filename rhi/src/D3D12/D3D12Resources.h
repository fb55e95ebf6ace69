// The Direct3D 12 runtime's handle objects. A released handle is deleted at once; its native objects
// wait in the runtime's deferred-release queue until the GPU has passed the recording that may use them.
#pragma once

#include "Core/Handles.h"
#include "D3D12/D3D12Include.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Velmar::RHI::APID3D12 {

class D3D12Buffer final : public BufferInternal {
public:
    ID3D12Resource* resource = nullptr;
    // As GetDesc answered after creation or registration; Width is the size views, copies and bindings use.
    D3D12_RESOURCE_DESC desc{};
    // D3D12_RESOURCE_STATES across recordings, for a buffer the runtime created.
    uint32_t currentState = D3D12_RESOURCE_STATE_COMMON;
    bool isInternal = true;
    void* mappedPointer = nullptr;
    // Upload and read-back buffers stay in the one state their heap allows: they are never transitioned.
    ResourceHeapType heapType = ResourceHeapType::Default;
    // Format of the last formatted UAV written for the buffer: the element ClearFormattedBuffer counts in.
    DXGI_FORMAT clearFormat = DXGI_FORMAT_UNKNOWN;
};

// Textures the runtime created carry their state across recordings like buffers; host textures are
// tracked per recording in the runtime's state table.
class D3D12Texture2D final : public Texture2DInternal {
public:
    ID3D12Resource* resource = nullptr;
    // Format is the texture's DXGI format.
    D3D12_RESOURCE_DESC desc{};
    bool isInternal = true;
    uint32_t currentState = D3D12_RESOURCE_STATE_COMMON;
};

class D3D12Texture3D final : public Texture3DInternal {
public:
    ID3D12Resource* resource = nullptr;
    D3D12_RESOURCE_DESC desc{};
    bool isInternal = true;
    uint32_t currentState = D3D12_RESOURCE_STATE_COMMON;
};

// Samplers are static in every root signature: the handle holds nothing native.
class D3D12Sampler final : public SamplerInternal {};

class D3D12DescriptorHeap final : public DescriptorHeapInternal {
public:
    // CPU-only staging heap, and its shader-visible twin. Only CBV_SRV_UAV and sampler heaps have the
    // twin (Direct3D 12 allows no other); GPUHeap and its start handles stay null for RTV and DSV heaps.
    ID3D12DescriptorHeap* CPUHeap = nullptr;
    ID3D12DescriptorHeap* GPUHeap = nullptr;
    uint32_t increment = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE CPUHeapCPUStartHandle{};
    D3D12_CPU_DESCRIPTOR_HANDLE GPUHeapCPUStartHandle{};
    D3D12_GPU_DESCRIPTOR_HANDLE GPUHeapGPUStartHandle{};
    // D3D12_DESCRIPTOR_HEAP_TYPE; D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES (4) until created.
    uint32_t heapType = D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES;
    // Descriptors the sets address. A heap without sets addresses none, yet its native heaps hold one
    // descriptor so that it binds like any other.
    uint64_t descriptorCount = 0;
    // Index of each descriptor set's first descriptor.
    std::vector<uint64_t> setOffsets;

    D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHeapHandle(uint32_t index) const;
    D3D12_CPU_DESCRIPTOR_HANDLE GetGPUHeapCPUHandle(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE GetGPUHeapGPUHandle(uint32_t index) const;
};

class D3D12Framebuffer final : public FramebufferInternal {
public:
    ID3D12DescriptorHeap* RTVHeap = nullptr;
    ID3D12DescriptorHeap* DSVHeap = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE RTVHeapCPUStartHandle{};
    uint32_t RTVIncrement = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE DSVHeapCPUStartHandle{};
    std::vector<Texture2D*> renderTargets; // in the order given
    Texture2D* depthStencil = nullptr;

    D3D12_CPU_DESCRIPTOR_HANDLE GetRTVHandle(uint32_t index) const;
};

class D3D12ComputePSO final : public ComputePSOInternal {
public:
    ID3D12RootSignature* rootSignature = nullptr;
    ID3D12PipelineState* pipelineState = nullptr;
};

class D3D12GraphicsPSO final : public GraphicsPSOInternal {
public:
    ID3D12RootSignature* rootSignature = nullptr;
    ID3D12PipelineState* pipelineState = nullptr;
    D3D_PRIMITIVE_TOPOLOGY primitiveTopology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
};

class D3D12QueryHeap final : public QueryHeapInternal {
public:
    ID3D12QueryHeap* queryHeap = nullptr;
    uint32_t queryCount = 0;
};

// Records answered by native objects. MinGW's headers already pass the record the way the
// implementations expect; the native build goes through CallReturningRecord.
inline D3D12_RESOURCE_DESC GetResourceDesc(ID3D12Resource* resource)
{
#if defined(_WIN32)
    return resource->GetDesc();
#else
    return CallReturningRecord(resource, &ID3D12Resource::GetDesc);
#endif
}

inline D3D12_CPU_DESCRIPTOR_HANDLE GetCPUStart(ID3D12DescriptorHeap* heap)
{
#if defined(_WIN32)
    return heap->GetCPUDescriptorHandleForHeapStart();
#else
    return CallReturningRecord(heap, &ID3D12DescriptorHeap::GetCPUDescriptorHandleForHeapStart);
#endif
}

inline D3D12_GPU_DESCRIPTOR_HANDLE GetGPUStart(ID3D12DescriptorHeap* heap)
{
#if defined(_WIN32)
    return heap->GetGPUDescriptorHandleForHeapStart();
#else
    return CallReturningRecord(heap, &ID3D12DescriptorHeap::GetGPUDescriptorHandleForHeapStart);
#endif
}

// Format, element count and stride of a buffer view over a whole buffer of `width` bytes.
struct D3D12BufferViewShape {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t elements = 0;
    uint32_t stride = 0;
};

// VRHI_INVALID_ARGUMENT for a view type other than Formatted and Structured, an unknown format, a stride
// of 0, and a view that would hold no element or more than 32 bits count.
ReturnCode ShapeBufferView(uint64_t width, BufferViewDesc viewDesc, D3D12BufferViewShape& shape);

// The status of a failed native creation: the device cannot hold the object (E_OUTOFMEMORY), the
// description is refused (E_INVALIDARG), or anything else.
ReturnCode CreationStatus(HRESULT result);

// A native descriptor heap of `count` descriptors (node mask 0).
ReturnCode CreateNativeDescriptorHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t count,
                                      bool shaderVisible, ID3D12DescriptorHeap** heap);

// Index of a descriptor location within its heap: the set's first descriptor plus the offset in the set.
// The location must lie in the heap (FindDescriptorIndex checks that).
uint32_t GetDescriptorIndex(const D3D12DescriptorHeap& heap, const DescriptorLocation& location);

// The index of a location, or nothing when its set is not in the heap or its offset is beyond the set.
std::optional<uint32_t> FindDescriptorIndex(const D3D12DescriptorHeap& heap, const DescriptorLocation& location);

} // namespace Velmar::RHI::APID3D12
