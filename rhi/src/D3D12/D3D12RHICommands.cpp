// Dispatches, draws and clears; uploads, read-backs, copies and queries.
//
// Every recording operation takes the open list from GetRecordingCommandList, fills m_BarrierBatch
// through BindResourceStates / TransitionBuffer / TransitionTexture*, flushes it with FlushBarriers and
// then records its command. Not built yet: the operations answer VRHI_NOT_SUPPORTED (the release
// VRHI_SUCCESS, the timestamp queries 0) until their native implementation lands here.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

namespace Velmar::RHI::APID3D12 {

// Commands. The indirect ones use m_DispatchSignature, m_DrawSignature and m_DrawIndexedSignature.
ReturnCode D3D12RHI::Dispatch(const DispatchDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::DispatchIndirect(const DispatchIndirectDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::DrawInstanced(const DrawInstancedDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::DrawIndexedInstanced(const DrawIndexedInstancedDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::DrawInstancedIndirect(const DrawInstancedIndirectDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::ClearFormattedBuffer(Buffer*, uint32_t, uint8_t, const DescriptorLocation&)
{
    return VRHI_NOT_SUPPORTED;
}

// Transfers. Small uploads go through m_UploadRingBuffer; temporary buffers are made with CreateBuffer
// and released with ReleaseBuffer (deferred) or DestroyBufferImmediately. An internal submission
// (GetBufferDataImmediately) stops the open recording with SubmitRecording, so the core gets its state
// records, waits on the event, and reopens a recording.
ReturnCode D3D12RHI::UploadBuffer(Buffer*, const void*, uint32_t, uint32_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::UploadBufferSlow(Buffer*, const void*, uint32_t, uint32_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::UploadTextureSlow(Texture3D*, const UploadData&)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::GetBufferData(Buffer*, void*, uint64_t, uint64_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::GetBufferDataImmediately(Buffer*, void*, uint64_t, uint64_t)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::CopyBufferRegion(Buffer*, uint32_t, Buffer*, uint32_t, uint32_t)
{
    return VRHI_NOT_SUPPORTED;
}

// Queries: timestamp heaps (D3D12QueryHeap), resolved into a "ResolveQueryBuffer".
ReturnCode D3D12RHI::CreateQueryHeap(QueryHeapType, uint64_t, const char*, QueryHeap**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::ReleaseQueryHeap(QueryHeap*)
{
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::SubmitQuery(QueryHeap*, uint64_t, const QueryDesc*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::ResolveQuery(QueryHeap*, QueryType, uint64_t, uint64_t, void*, uint64_t)
{
    return VRHI_NOT_SUPPORTED;
}

uint64_t D3D12RHI::GetTimestampFrequency()
{
    return 0;
}

TimestampCalibrationInfo D3D12RHI::GetTimestampCalibration()
{
    return TimestampCalibrationInfo{0, 0, 0};
}

uint64_t D3D12RHI::GetCPUTimestamp()
{
    return 0;
}

} // namespace Velmar::RHI::APID3D12
