// Dispatches, draws and clears; uploads, read-backs, copies and queries.
//
// Every recording operation takes the open list from GetRecordingCommandList, fills m_BarrierBatch
// through BindResourceStates / TransitionBuffer / TransitionTexture*, flushes it with FlushBarriers and
// then records its command. Not built yet: the operations answer VRHI_NOT_SUPPORTED (the release
// VRHI_SUCCESS, the timestamp queries 0) until their native implementation lands here.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Velmar::RHI::APID3D12 {

// Commands. The indirect ones use m_DispatchSignature, m_DrawSignature and m_DrawIndexedSignature.
namespace {

constexpr uint32_t INDIRECT_ARGUMENT = D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT;
constexpr uint64_t DISPATCH_ARGUMENTS_SIZE = 12;
constexpr uint64_t DRAW_ARGUMENTS_SIZE = 16;
constexpr uint64_t DRAW_INDEXED_ARGUMENTS_SIZE = 20;

// The shader-visible heap a command binds: a created CBV_SRV_UAV heap, or none (null) for a pipeline
// without descriptors.
bool UsableHeap(const DescriptorHeap* heap)
{
    if (!heap) {
        return true;
    }
    const auto* d3dHeap = static_cast<const D3D12DescriptorHeap*>(heap);
    return d3dHeap->GPUHeap && d3dHeap->heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
}

bool ValidBindings(const D3D12Bindings& bindings)
{
    return (bindings.CBVsCount == 0 || bindings.CBVs) && (bindings.SRVsCount == 0 || bindings.SRVs) &&
           (bindings.UAVsCount == 0 || bindings.UAVs);
}

// Arguments of `size` bytes at `offset` lie inside the buffer, on a 4-byte boundary.
bool ValidArguments(const Buffer* buffer, uint32_t offset, uint64_t size)
{
    if (!buffer) {
        return false;
    }
    const uint64_t width = static_cast<const D3D12Buffer*>(buffer)->desc.Width;
    return offset % 4 == 0 && size <= width && offset <= width - size;
}

void BindComputePipeline(ID3D12GraphicsCommandList* list, ComputePSO& pso, DescriptorHeap* heap)
{
    const auto& d3dPSO = static_cast<const D3D12ComputePSO&>(pso);
    list->SetComputeRootSignature(d3dPSO.rootSignature);
    list->SetPipelineState(d3dPSO.pipelineState);
    if (heap) {
        auto* d3dHeap = static_cast<D3D12DescriptorHeap*>(heap);
        list->SetDescriptorHeaps(1, &d3dHeap->GPUHeap);
        // The table always starts at index 0 of the heap.
        list->SetComputeRootDescriptorTable(0, d3dHeap->GPUHeapGPUStartHandle);
    }
}

// A scissor edge from a viewport coordinate, truncated; out-of-range and NaN coordinates are clamped
// instead of overflowing the conversion.
LONG ToScissorEdge(double coordinate)
{
    if (!(coordinate > double(INT32_MIN))) {
        return coordinate != coordinate ? 0 : INT32_MIN;
    }
    return coordinate >= double(INT32_MAX) ? INT32_MAX : static_cast<LONG>(coordinate);
}

} // namespace

ReturnCode D3D12RHI::Dispatch(const DispatchDesc& desc)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    const D3D12Bindings bindings = BindingsOf(desc);
    if (!desc.pso || !UsableHeap(desc.heap) || !ValidBindings(bindings)) {
        return VRHI_INVALID_ARGUMENT;
    }
    BindResourceStates(m_BarrierBatch, bindings, true);
    FlushBarriers(m_BarrierBatch, list);
    BindComputePipeline(list, *desc.pso, desc.heap);
    list->Dispatch(desc.dimensions.groupCountX, desc.dimensions.groupCountY, desc.dimensions.groupCountZ);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::DispatchIndirect(const DispatchIndirectDesc& desc)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    const D3D12Bindings bindings = BindingsOf(desc);
    // The GPU reads the group counts where the offset points: they must lie inside the buffer.
    if (!desc.pso || !UsableHeap(desc.heap) || !ValidBindings(bindings) ||
        !ValidArguments(desc.indirectArgumentsBuffer, desc.indirectArgumentsOffset, DISPATCH_ARGUMENTS_SIZE)) {
        return VRHI_INVALID_ARGUMENT;
    }
    BindResourceStates(m_BarrierBatch, bindings, true);
    TransitionBuffer(m_BarrierBatch, desc.indirectArgumentsBuffer, INDIRECT_ARGUMENT);
    FlushBarriers(m_BarrierBatch, list);
    BindComputePipeline(list, *desc.pso, desc.heap);
    list->ExecuteIndirect(m_DispatchSignature, 1, static_cast<D3D12Buffer*>(desc.indirectArgumentsBuffer)->resource,
                          desc.indirectArgumentsOffset, nullptr, 0);
    return VRHI_SUCCESS;
}

namespace {

// What the four draws share, checked before anything is recorded.
template <class TDesc> bool ValidDraw(const TDesc& desc)
{
    if (!desc.pso || !desc.framebuffer || !UsableHeap(desc.heap) || !ValidBindings(BindingsOf(desc)) ||
        (desc.vertexBuffersCount != 0 && (!desc.vertexBuffers || !desc.vertexStrides)) ||
        desc.vertexBuffersCount > D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
        (desc.rtClearValuesCount != 0 && !desc.rtClearValues)) {
        return false;
    }
    for (uint64_t i = 0; i < desc.vertexBuffersCount; ++i) {
        if (!desc.vertexBuffers[i]) {
            return false;
        }
    }
    return true;
}

// Everything a draw records before its draw command; returns the list to record it on.
template <class TDesc>
ID3D12GraphicsCommandList* BeginDraw(D3D12RHI& rhi, D3D12BarrierBatch& batch, const TDesc& desc, Buffer* indexBuffer,
                                     Buffer* argumentsBuffer)
{
    ID3D12GraphicsCommandList* list = rhi.GetRecordingCommandList();
    auto& framebuffer = *static_cast<D3D12Framebuffer*>(desc.framebuffer);
    const auto& pso = *static_cast<const D3D12GraphicsPSO*>(desc.pso);

    rhi.BindResourceStates(batch, BindingsOf(desc), false);
    if (argumentsBuffer) {
        rhi.TransitionBuffer(batch, argumentsBuffer, INDIRECT_ARGUMENT);
    }
    // The input assembler reads vertex and index buffers only in their own states.
    for (uint64_t i = 0; i < desc.vertexBuffersCount; ++i) {
        rhi.TransitionBuffer(batch, desc.vertexBuffers[i], D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
    }
    if (indexBuffer) {
        rhi.TransitionBuffer(batch, indexBuffer, D3D12_RESOURCE_STATE_INDEX_BUFFER);
    }
    for (Texture2D* target : framebuffer.renderTargets) {
        rhi.TransitionTexture2D(batch, target, D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
    if (framebuffer.depthStencil) {
        rhi.TransitionTexture2D(batch, framebuffer.depthStencil, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    }
    FlushBarriers(batch, list);

    D3D12_VIEWPORT viewport{};
    viewport.TopLeftX = desc.viewport.x;
    viewport.TopLeftY = desc.viewport.y;
    viewport.Width = desc.viewport.width;
    viewport.Height = desc.viewport.height;
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    list->RSSetViewports(1, &viewport);
    D3D12_RECT scissor{};
    scissor.left = ToScissorEdge(desc.viewport.x);
    scissor.top = ToScissorEdge(desc.viewport.y);
    scissor.right = ToScissorEdge(double(desc.viewport.x) + desc.viewport.width);
    scissor.bottom = ToScissorEdge(double(desc.viewport.y) + desc.viewport.height);
    list->RSSetScissorRects(1, &scissor);

    const auto targetCount = static_cast<UINT>(framebuffer.renderTargets.size());
    const D3D12_CPU_DESCRIPTOR_HANDLE firstTarget =
        targetCount != 0 ? framebuffer.GetRTVHandle(0) : D3D12_CPU_DESCRIPTOR_HANDLE{};
    const D3D12_CPU_DESCRIPTOR_HANDLE depthStencil = framebuffer.DSVHeapCPUStartHandle;
    list->OMSetRenderTargets(targetCount, targetCount != 0 ? &firstTarget : nullptr, TRUE,
                             framebuffer.depthStencil ? &depthStencil : nullptr);
    for (uint64_t i = 0; i < targetCount && i < desc.rtClearValuesCount; ++i) {
        if (desc.rtClearValues[i].clear) {
            list->ClearRenderTargetView(framebuffer.GetRTVHandle(static_cast<uint32_t>(i)), desc.rtClearValues[i].color,
                                        0, nullptr);
        }
    }
    if (framebuffer.depthStencil && (desc.dsClearValues.clearDepth || desc.dsClearValues.clearStencil)) {
        UINT flags = 0;
        flags |= desc.dsClearValues.clearDepth ? D3D12_CLEAR_FLAG_DEPTH : 0;
        flags |= desc.dsClearValues.clearStencil ? D3D12_CLEAR_FLAG_STENCIL : 0;
        list->ClearDepthStencilView(depthStencil, static_cast<D3D12_CLEAR_FLAGS>(flags), desc.dsClearValues.depth,
                                    desc.dsClearValues.stencil, 0, nullptr);
    }

    list->SetGraphicsRootSignature(pso.rootSignature);
    list->SetPipelineState(pso.pipelineState);
    if (desc.heap) {
        auto* heap = static_cast<D3D12DescriptorHeap*>(desc.heap);
        list->SetDescriptorHeaps(1, &heap->GPUHeap);
        list->SetGraphicsRootDescriptorTable(0, heap->GPUHeapGPUStartHandle);
    }
    list->IASetPrimitiveTopology(pso.primitiveTopology);

    std::array<D3D12_VERTEX_BUFFER_VIEW, D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> views{};
    for (uint64_t i = 0; i < desc.vertexBuffersCount; ++i) {
        const auto* buffer = static_cast<const D3D12Buffer*>(desc.vertexBuffers[i]);
        views[i].BufferLocation = buffer->resource->GetGPUVirtualAddress();
        views[i].SizeInBytes = static_cast<UINT>(std::min<uint64_t>(buffer->desc.Width, UINT32_MAX));
        views[i].StrideInBytes = desc.vertexStrides[i];
    }
    if (desc.vertexBuffersCount != 0) {
        list->IASetVertexBuffers(0, static_cast<UINT>(desc.vertexBuffersCount), views.data());
    }
    if (indexBuffer) {
        const auto* buffer = static_cast<const D3D12Buffer*>(indexBuffer);
        D3D12_INDEX_BUFFER_VIEW view{};
        view.BufferLocation = buffer->resource->GetGPUVirtualAddress();
        view.SizeInBytes = static_cast<UINT>(std::min<uint64_t>(buffer->desc.Width, UINT32_MAX));
        view.Format = DXGI_FORMAT_R32_UINT;
        list->IASetIndexBuffer(&view);
    }
    return list;
}

} // namespace

ReturnCode D3D12RHI::DrawInstanced(const DrawInstancedDesc& desc)
{
    if (!IsRecording()) {
        return VRHI_FAILED;
    }
    if (!ValidDraw(desc)) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12GraphicsCommandList* list = BeginDraw(*this, m_BarrierBatch, desc, nullptr, nullptr);
    list->DrawInstanced(static_cast<UINT>(desc.vertexCountPerInstance), static_cast<UINT>(desc.instanceCount),
                        static_cast<UINT>(desc.startVertexLocation), 0);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::DrawIndexedInstanced(const DrawIndexedInstancedDesc& desc)
{
    if (!IsRecording()) {
        return VRHI_FAILED;
    }
    if (!ValidDraw(desc) || !desc.indexBuffer) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12GraphicsCommandList* list = BeginDraw(*this, m_BarrierBatch, desc, desc.indexBuffer, nullptr);
    list->DrawIndexedInstanced(static_cast<UINT>(desc.indexCountPerInstance), static_cast<UINT>(desc.instanceCount),
                               static_cast<UINT>(desc.startIndexLocation),
                               static_cast<INT>(static_cast<uint32_t>(desc.baseVertexLocation)), 0);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::DrawInstancedIndirect(const DrawInstancedIndirectDesc& desc)
{
    if (!IsRecording()) {
        return VRHI_FAILED;
    }
    if (!ValidDraw(desc) ||
        !ValidArguments(desc.indirectArgumentsBuffer, desc.indirectArgumentsOffset, DRAW_ARGUMENTS_SIZE)) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12GraphicsCommandList* list = BeginDraw(*this, m_BarrierBatch, desc, nullptr, desc.indirectArgumentsBuffer);
    list->ExecuteIndirect(m_DrawSignature, 1, static_cast<D3D12Buffer*>(desc.indirectArgumentsBuffer)->resource,
                          desc.indirectArgumentsOffset, nullptr, 0);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc& desc)
{
    if (!IsRecording()) {
        return VRHI_FAILED;
    }
    if (!ValidDraw(desc) || !desc.indexBuffer ||
        !ValidArguments(desc.indirectArgumentsBuffer, desc.indirectArgumentsOffset, DRAW_INDEXED_ARGUMENTS_SIZE)) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12GraphicsCommandList* list = BeginDraw(*this, m_BarrierBatch, desc, desc.indexBuffer, desc.indirectArgumentsBuffer);
    list->ExecuteIndirect(m_DrawIndexedSignature, 1,
                          static_cast<D3D12Buffer*>(desc.indirectArgumentsBuffer)->resource,
                          desc.indirectArgumentsOffset, nullptr, 0);
    return VRHI_SUCCESS;
}

// Clears the first bufferSize bytes only, through the formatted UAV at the location: the view may span
// more of the resource (its whole width, or a host buffer's) than the caller asked to clear.
ReturnCode D3D12RHI::ClearFormattedBuffer(Buffer* buffer, uint32_t bufferSize, uint8_t clearValue,
                                          const DescriptorLocation& descriptorLocation)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    auto* d3dBuffer = static_cast<D3D12Buffer*>(buffer);
    auto* heap = static_cast<D3D12DescriptorHeap*>(descriptorLocation.heap);
    if (!d3dBuffer || !heap || !heap->GPUHeap || !heap->CPUHeap ||
        heap->heapType != D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV ||
        descriptorLocation.descriptorSet >= heap->setOffsets.size() || bufferSize > d3dBuffer->desc.Width) {
        return VRHI_INVALID_ARGUMENT;
    }
    const uint64_t index = heap->setOffsets[descriptorLocation.descriptorSet] + descriptorLocation.offsetInSet;
    if (index >= heap->descriptorCount) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (bufferSize == 0) {
        return VRHI_SUCCESS;
    }
    const uint64_t elementSize = d3dBuffer->clearFormat == DXGI_FORMAT_R16_FLOAT ? 2 : 4;
    const uint64_t elements =
        std::min<uint64_t>((uint64_t(bufferSize) + elementSize - 1) / elementSize, d3dBuffer->desc.Width / elementSize);

    TransitionBuffer(m_BarrierBatch, buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    FlushBarriers(m_BarrierBatch, list);
    list->SetDescriptorHeaps(1, &heap->GPUHeap);
    const UINT values[4] = {clearValue, clearValue, clearValue, clearValue};
    // A buffer view's clear rectangle counts elements along x.
    const D3D12_RECT range{0, 0, static_cast<LONG>(std::min<uint64_t>(elements, INT32_MAX)), 1};
    const auto descriptor = static_cast<uint32_t>(index);
    list->ClearUnorderedAccessViewUint(heap->GetGPUHeapGPUHandle(descriptor), heap->GetCPUHeapHandle(descriptor),
                                       d3dBuffer->resource, values, 1, &range);
    return VRHI_SUCCESS;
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
