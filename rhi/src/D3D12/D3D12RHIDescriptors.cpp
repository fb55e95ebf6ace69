// Descriptor heaps, root signatures and pipelines.
//
// Not built yet: the creating operations answer VRHI_NOT_SUPPORTED (the releases VRHI_SUCCESS) until
// their native implementation lands here.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

namespace Velmar::RHI::APID3D12 {

// A CPU heap and its shader-visible twin, with the set offsets of the description.
ReturnCode D3D12RHI::CreateDescriptorHeap(DescriptorHeapType, const DescriptorHeapDesc&, const char*,
                                          DescriptorHeap**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::CloneDescriptorHeap(const DescriptorHeap*, const char*, DescriptorHeap**)
{
    return VRHI_NOT_SUPPORTED;
}

// Both heaps go through EnqueueRelease; the handle is deleted at once.
ReturnCode D3D12RHI::ReleaseDescriptorHeap(DescriptorHeap*)
{
    return VRHI_SUCCESS;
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
