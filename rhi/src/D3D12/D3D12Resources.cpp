#include "D3D12/D3D12Resources.h"

#include <cassert>

namespace Velmar::RHI::APID3D12 {

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeap::GetCPUHeapHandle(uint32_t index) const
{
    assert(CPUHeapCPUStartHandle.ptr != 0);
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

// The callers check the location against the heap's sets first.
uint32_t GetDescriptorIndex(const D3D12DescriptorHeap& heap, const DescriptorLocation& location)
{
    return static_cast<uint32_t>(heap.setOffsets[location.descriptorSet] + location.offsetInSet);
}

} // namespace Velmar::RHI::APID3D12
