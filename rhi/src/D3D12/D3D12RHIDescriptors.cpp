// Descriptor heaps, root signatures and pipelines.
//
// Not built yet: the pipeline operations answer VRHI_NOT_SUPPORTED (their releases VRHI_SUCCESS) until
// their native implementation lands here.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12RHIStatic.h"
#include "D3D12/D3D12Resources.h"

#include <algorithm>
#include <new>

namespace Velmar::RHI::APID3D12 {

namespace {

bool HasShaderVisibleTwin(uint32_t heapType)
{
    return heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
}

// The most descriptors a heap of the type holds on every device: larger heaps are refused before the
// driver sets memory aside for them.
uint64_t MaxDescriptors(uint32_t heapType)
{
    constexpr uint64_t MAX_SAMPLERS = 2048;
    constexpr uint64_t MAX_VIEWS = 1000000;
    return heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER ? MAX_SAMPLERS : MAX_VIEWS;
}

// Makes the native heaps and start handles of a heap whose type, count and set offsets are set. On
// failure nothing native is left in it.
ReturnCode CreateNativeHeaps(ID3D12Device* device, D3D12DescriptorHeap& heap)
{
    const auto type = static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(heap.heapType);
    const auto nativeCount = static_cast<uint32_t>(std::max<uint64_t>(heap.descriptorCount, 1));
    if (const ReturnCode status = CreateNativeDescriptorHeap(device, type, nativeCount, false, &heap.CPUHeap);
        status != VRHI_SUCCESS) {
        return status;
    }
    if (HasShaderVisibleTwin(heap.heapType)) {
        if (const ReturnCode status = CreateNativeDescriptorHeap(device, type, nativeCount, true, &heap.GPUHeap);
            status != VRHI_SUCCESS) {
            ReleaseCOM(heap.CPUHeap);
            return status;
        }
        heap.GPUHeapCPUStartHandle = GetCPUStart(heap.GPUHeap);
        heap.GPUHeapGPUStartHandle = GetGPUStart(heap.GPUHeap);
    }
    heap.increment = device->GetDescriptorHandleIncrementSize(type);
    heap.CPUHeapCPUStartHandle = GetCPUStart(heap.CPUHeap);
    return VRHI_SUCCESS;
}

} // namespace

ReturnCode D3D12RHI::CreateDescriptorHeap(DescriptorHeapType heapType, const DescriptorHeapDesc& desc,
                                          const char* /*name*/, DescriptorHeap** out)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    if (out == nullptr || static_cast<uint8_t>(heapType) > static_cast<uint8_t>(DescriptorHeapType::Sampler) ||
        (desc.descriptorSetsCount != 0 && desc.descriptorSets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    const uint32_t nativeType = ToD3D12DescriptorHeapType(heapType);
    std::vector<uint64_t> setOffsets;
    uint64_t count = 0;
    try {
        setOffsets.reserve(desc.descriptorSetsCount);
        for (uint64_t s = 0; s < desc.descriptorSetsCount; ++s) {
            const DescriptorSetDesc& set = desc.descriptorSets[s];
            if (set.bindingsCount != 0 && set.bindings == nullptr) {
                return VRHI_INVALID_ARGUMENT;
            }
            uint64_t largest = 0;
            for (uint64_t b = 0; b < set.bindingsCount; ++b) {
                largest = std::max<uint64_t>(largest, set.bindings[b].binding);
            }
            setOffsets.push_back(count);
            count += largest + 1;
            if (count > MaxDescriptors(nativeType)) {
                return VRHI_INVALID_ARGUMENT;
            }
        }
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }

    auto* heap = new (std::nothrow) D3D12DescriptorHeap();
    if (heap == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    heap->heapType = nativeType;
    heap->descriptorCount = count;
    heap->setOffsets = std::move(setOffsets);
    if (const ReturnCode status = CreateNativeHeaps(m_Device, *heap); status != VRHI_SUCCESS) {
        delete heap;
        return status;
    }
    *out = heap;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::CloneDescriptorHeap(const DescriptorHeap* source, const char* /*name*/, DescriptorHeap** out)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    const auto* from = dynamic_cast<const D3D12DescriptorHeap*>(source);
    if (from == nullptr || out == nullptr || from->CPUHeap == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    auto* heap = new (std::nothrow) D3D12DescriptorHeap();
    if (heap == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    try {
        heap->setOffsets = from->setOffsets;
    } catch (const std::bad_alloc&) {
        delete heap;
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    heap->heapType = from->heapType;
    heap->descriptorCount = from->descriptorCount;
    if (const ReturnCode status = CreateNativeHeaps(m_Device, *heap); status != VRHI_SUCCESS) {
        delete heap;
        return status;
    }
    const auto count = static_cast<uint32_t>(heap->descriptorCount);
    const auto type = static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(heap->heapType);
    if (count != 0) {
        m_Device->CopyDescriptorsSimple(count, heap->GetCPUHeapHandle(0), from->GetCPUHeapHandle(0), type);
        if (heap->GPUHeap) {
            m_Device->CopyDescriptorsSimple(count, heap->GetGPUHeapCPUHandle(0), heap->GetCPUHeapHandle(0), type);
        }
    }
    *out = heap;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseDescriptorHeap(DescriptorHeap* handle)
{
    if (handle == nullptr) {
        return VRHI_SUCCESS;
    }
    auto* heap = dynamic_cast<D3D12DescriptorHeap*>(handle);
    if (heap == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The handle goes either way; an object that finds no place in the queue is kept rather than freed
    // under the GPU.
    const uint64_t fenceValue = m_GFXCore->GetCurrentFenceValue();
    const ReturnCode cpu = EnqueueRelease(heap->CPUHeap, fenceValue);
    const ReturnCode gpu = EnqueueRelease(heap->GPUHeap, fenceValue);
    delete heap;
    return cpu != VRHI_SUCCESS ? cpu : gpu;
}

// Root signature serialized through D3D12SerializeRootSignature (D3D12Loader.h), then the pipeline.
ReturnCode D3D12RHI::CompileComputePSO(const ComputePSODesc&, ComputePSO**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::CompileGraphicPSO(const GraphicsPSODesc&, GraphicsPSO**)
{
    return VRHI_NOT_SUPPORTED;
}

// Pipelines are released at once.
ReturnCode D3D12RHI::ReleaseComputePSO(ComputePSO*)
{
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseGraphicPSO(GraphicsPSO*)
{
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::APID3D12
