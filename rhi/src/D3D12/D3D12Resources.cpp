/*
 * Holds the descriptor arithmetic and creation helpers behind the Direct3D 12 handle objects. The
 * handle getters offset a heap's start handle by index times the descriptor increment.
 * ShapeBufferView sizes a view over a whole buffer. CreationStatus and CreateNativeDescriptorHeap
 * turn native creation results into RHI return codes, and the index functions turn a
 * set-and-offset location into a flat heap index through setOffsets.
 */
#include "D3D12/D3D12Resources.h"

#include "D3D12/D3DRHIShared.h"

#include <cassert>

namespace Velmar::RHI::APID3D12 {

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeap::GetCPUHeapHandle(uint32_t index) const
{
    assert(CPUHeapCPUStartHandle.ptr != 0);
    // Example: start 0x1000, increment 32 and index 3 give 0x1060; the index is widened before the
    // multiply, so the product is computed at handle width.
    return D3D12_CPU_DESCRIPTOR_HANDLE{CPUHeapCPUStartHandle.ptr + static_cast<SIZE_T>(index) * increment};
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeap::GetGPUHeapCPUHandle(uint32_t index) const
{
    assert(GPUHeapCPUStartHandle.ptr != 0);
    return D3D12_CPU_DESCRIPTOR_HANDLE{GPUHeapCPUStartHandle.ptr + static_cast<SIZE_T>(index) * increment};
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeap::GetGPUHeapGPUHandle(uint32_t index) const
{
    assert(GPUHeapGPUStartHandle.ptr != 0);
    return D3D12_GPU_DESCRIPTOR_HANDLE{GPUHeapGPUStartHandle.ptr + static_cast<UINT64>(index) * increment};
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Framebuffer::GetRTVHandle(uint32_t index) const
{
    assert(RTVHeapCPUStartHandle.ptr != 0);
    return D3D12_CPU_DESCRIPTOR_HANDLE{RTVHeapCPUStartHandle.ptr + static_cast<SIZE_T>(index) * RTVIncrement};
}

ReturnCode ShapeBufferView(uint64_t width, BufferViewDesc viewDesc, D3D12BufferViewShape& shape)
{
    uint64_t elementSize = 0;
    switch (viewDesc.type) {
    case BufferViewType::Formatted:
        if (viewDesc.format != BufferViewFormat::Uint32 && viewDesc.format != BufferViewFormat::Float16) {
            return VRHI_INVALID_ARGUMENT;
        }
        shape.format = ToDXGIFormat(viewDesc.format);
        shape.stride = 0;
        elementSize = GetDXGIFormatSize(shape.format);
        break;
    case BufferViewType::Structured:
        // A stride of 0 would divide by zero.
        if (viewDesc.structuredStride == 0) {
            return VRHI_INVALID_ARGUMENT;
        }
        shape.format = DXGI_FORMAT_UNKNOWN;
        shape.stride = viewDesc.structuredStride;
        elementSize = viewDesc.structuredStride;
        break;
    default:
        return VRHI_INVALID_ARGUMENT;
    }
    // Integer division drops a trailing partial element: a 10-byte buffer with a 4-byte stride
    // holds 2 elements.
    const uint64_t elements = width / elementSize;
    // A view of no element, or of a count cut to 32 bits, would not show the buffer.
    if (elements == 0 || elements > UINT32_MAX) {
        return VRHI_INVALID_ARGUMENT;
    }
    shape.elements = static_cast<uint32_t>(elements);
    return VRHI_SUCCESS;
}

ReturnCode CreationStatus(HRESULT result)
{
    if (SUCCEEDED(result)) {
        return VRHI_SUCCESS;
    }
    switch (result) {
    case E_OUTOFMEMORY:
        return VRHI_OUT_OF_DEVICE_MEMORY;
    case E_INVALIDARG:
        return VRHI_INVALID_ARGUMENT;
    default:
        return VRHI_FAILED;
    }
}

ReturnCode CreateNativeDescriptorHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t count,
                                      bool shaderVisible, ID3D12DescriptorHeap** heap)
{
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = type;
    desc.NumDescriptors = count;
    desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    *heap = nullptr;
    const HRESULT result = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap));
    if (FAILED(result) || *heap == nullptr) {
        *heap = nullptr;
        return FAILED(result) ? CreationStatus(result) : VRHI_FAILED;
    }
    return VRHI_SUCCESS;
}

uint32_t GetDescriptorIndex(const D3D12DescriptorHeap& heap, const DescriptorLocation& location)
{
    return static_cast<uint32_t>(heap.setOffsets[location.descriptorSet] + location.offsetInSet);
}

std::optional<uint32_t> FindDescriptorIndex(const D3D12DescriptorHeap& heap, const DescriptorLocation& location)
{
    if (location.descriptorSet >= heap.setOffsets.size()) {
        return std::nullopt;
    }
    const uint64_t first = heap.setOffsets[location.descriptorSet];
    const bool last = location.descriptorSet + 1 == heap.setOffsets.size();
    // The last set runs up to descriptorCount, and each other set ends where the next begins; this
    // relies on setOffsets ascending and none exceeding descriptorCount. Example: setOffsets {0,
    // 4} and descriptorCount 10 make set 1 span indices 4 to 9, so offset 5 gives 9 and offset 6
    // gives nothing.
    const uint64_t end = last ? heap.descriptorCount : heap.setOffsets[location.descriptorSet + 1];
    if (location.offsetInSet >= end - first) {
        return std::nullopt;
    }
    // Heaps hold far fewer than 2^32 descriptors, so every index fits.
    return static_cast<uint32_t>(first + location.offsetInSet);
}

} // namespace Velmar::RHI::APID3D12
