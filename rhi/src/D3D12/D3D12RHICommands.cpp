// Dispatches, draws and clears; uploads, read-backs, copies and queries.
//
// Every recording operation takes the open list from GetRecordingCommandList, fills m_BarrierBatch
// through BindResourceStates / TransitionBuffer / TransitionTexture*, flushes it with FlushBarriers and
// then records its command.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Clock.h"
#include "D3D12/D3D12RHIStatic.h"
#include "D3D12/D3D12Resources.h"

#include "Core/Alignment.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

namespace Velmar::RHI::APID3D12 {

// Commands. The indirect ones use m_DispatchSignature, m_DrawSignature and m_DrawIndexedSignature.
namespace {

// Kept as uint32_t because TransitionBuffer and TransitionTexture* take the target state in that
// width.
constexpr uint32_t INDIRECT_ARGUMENT = D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT;
// One D3D12_DISPATCH_ARGUMENTS record: three UINT group counts of 4 bytes each.
constexpr uint64_t DISPATCH_ARGUMENTS_SIZE = 12;
// One D3D12_DRAW_ARGUMENTS record: vertex count, instance count, start vertex and start instance,
// four UINTs.
constexpr uint64_t DRAW_ARGUMENTS_SIZE = 16;
// One D3D12_DRAW_INDEXED_ARGUMENTS record: five 4-byte values, one of which is the signed base
// vertex.
constexpr uint64_t DRAW_INDEXED_ARGUMENTS_SIZE = 20;

// The shader-visible heap a command binds: a created CBV_SRV_UAV heap, or none (null) for a pipeline
// without descriptors.
bool UsableHeap(const DescriptorHeap* heap)
{
    // A null heap passes, and the binding code then sets no heap and no root table.
    if (!heap) {
        return true;
    }
    const auto* d3dHeap = static_cast<const D3D12DescriptorHeap*>(heap);
    // The shader-visible copy must exist because only GPUHeap is bound and its start becomes root
    // table 0; a sampler or other heap type is refused here rather than bound.
    return d3dHeap->GPUHeap && d3dHeap->heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
}

bool ValidBindings(const D3D12Bindings& bindings)
{
    // A zero count accepts a null array. A non-zero count needs a non-null array, though single
    // entries inside it may still be null.
    return (bindings.CBVsCount == 0 || bindings.CBVs) && (bindings.SRVsCount == 0 || bindings.SRVs) &&
           (bindings.UAVsCount == 0 || bindings.UAVs);
}

// Arguments of `size` bytes at `offset` lie inside the buffer, on a 4-byte boundary.
bool ValidArguments(const Buffer* buffer, uint32_t offset, uint64_t size)
{
    // A missing arguments buffer is rejected here, so callers may dereference it afterwards.
    if (!buffer) {
        return false;
    }
    const uint64_t width = static_cast<const D3D12Buffer*>(buffer)->desc.Width;
    // size is compared with the width first so that width - size cannot wrap. With a 16-byte
    // buffer and 12-byte arguments, offsets 0 and 4 pass, while offset 8 fails because 8 > 16 -
    // 12.
    return offset % 4 == 0 && size <= width && offset <= width - size;
}

void BindComputePipeline(ID3D12GraphicsCommandList* list, ComputePSO& pso, DescriptorHeap* heap)
{
    // The cast assumes the pipeline was compiled by this runtime.
    const auto& d3dPSO = static_cast<const D3D12ComputePSO&>(pso);
    list->SetComputeRootSignature(d3dPSO.rootSignature);
    list->SetPipelineState(d3dPSO.pipelineState);
    if (heap) {
        auto* d3dHeap = static_cast<D3D12DescriptorHeap*>(heap);
        // The heap must be bound before the root table that points into it is set.
        list->SetDescriptorHeaps(1, &d3dHeap->GPUHeap);
        // The table always starts at index 0 of the heap.
        list->SetComputeRootDescriptorTable(0, d3dHeap->GPUHeapGPUStartHandle);
    }
}

// A scissor edge from a viewport coordinate, truncated; out-of-range and NaN coordinates are clamped
// instead of overflowing the conversion.
LONG ToScissorEdge(double coordinate)
{
    // The negated comparison also catches NaN, since every comparison with NaN is false. NaN
    // becomes 0, and anything at or below INT32_MIN (say -3e9) becomes INT32_MIN.
    if (!(coordinate > double(INT32_MIN))) {
        return coordinate != coordinate ? 0 : INT32_MIN;
    }
    // The cast truncates toward zero: 10.7 gives 10, -10.7 gives -10, and 5e9 is clamped to
    // INT32_MAX.
    return coordinate >= double(INT32_MAX) ? INT32_MAX : static_cast<LONG>(coordinate);
}

} // namespace

ReturnCode D3D12RHI::Dispatch(const DispatchDesc& desc)
{
    // A missing recording is reported as VRHI_FAILED before any argument is looked at.
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    const D3D12Bindings bindings = BindingsOf(desc);
    if (!desc.pso || !UsableHeap(desc.heap) || !ValidBindings(bindings)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // true selects the non-pixel shader-resource state of a compute dispatch. The barriers are
    // flushed before the pipeline and the dispatch, so the resources are in those states when the
    // dispatch runs.
    BindResourceStates(m_BarrierBatch, bindings, true);
    FlushBarriers(m_BarrierBatch, list);
    BindComputePipeline(list, *desc.pso, desc.heap);
    // The group counts are passed through unchecked.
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
    // The arguments buffer joins the same batch as the bindings, so a single flush covers all of
    // them.
    TransitionBuffer(m_BarrierBatch, desc.indirectArgumentsBuffer, INDIRECT_ARGUMENT);
    FlushBarriers(m_BarrierBatch, list);
    BindComputePipeline(list, *desc.pso, desc.heap);
    // Maximum command count 1 and no count buffer: the GPU reads exactly one argument record at
    // the offset.
    list->ExecuteIndirect(m_DispatchSignature, 1, static_cast<D3D12Buffer*>(desc.indirectArgumentsBuffer)->resource,
                          desc.indirectArgumentsOffset, nullptr, 0);
    return VRHI_SUCCESS;
}

namespace {

// What the four draws share, checked before anything is recorded.
template <class TDesc> bool ValidDraw(const TDesc& desc)
{
    // The vertex buffer limit matters because BeginDraw fills a fixed array of
    // D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT views indexed by slot. Strides are required
    // whenever there are buffers.
    if (!desc.pso || !desc.framebuffer || !UsableHeap(desc.heap) || !ValidBindings(BindingsOf(desc)) ||
        (desc.vertexBuffersCount != 0 && (!desc.vertexBuffers || !desc.vertexStrides)) ||
        desc.vertexBuffersCount > D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
        (desc.rtClearValuesCount != 0 && !desc.rtClearValues)) {
        return false;
    }
    // Unlike binding entries, which BindResourceStates skips when null, every vertex buffer entry
    // is dereferenced later for its transition and its GPU address.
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
    // Callers have already checked IsRecording and ValidDraw, so pso and framebuffer are non-null
    // here.
    ID3D12GraphicsCommandList* list = rhi.GetRecordingCommandList();
    auto& framebuffer = *static_cast<D3D12Framebuffer*>(desc.framebuffer);
    const auto& pso = *static_cast<const D3D12GraphicsPSO*>(desc.pso);

    // false selects the shader-resource state used by draws, which covers pixel-shader reads.
    rhi.BindResourceStates(batch, BindingsOf(desc), false);
    // Direct draws pass null and leave the arguments buffer untouched.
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
    // Targets are moved into their writable states before the single flush, because the clears
    // below are recorded after it.
    for (Texture2D* target : framebuffer.renderTargets) {
        rhi.TransitionTexture2D(batch, target, D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
    if (framebuffer.depthStencil) {
        rhi.TransitionTexture2D(batch, framebuffer.depthStencil, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    }
    // One flush for all the transitions, recorded ahead of the viewport, the clears and the draw.
    FlushBarriers(batch, list);

    D3D12_VIEWPORT viewport{};
    viewport.TopLeftX = desc.viewport.x;
    viewport.TopLeftY = desc.viewport.y;
    viewport.Width = desc.viewport.width;
    viewport.Height = desc.viewport.height;
    viewport.MinDepth = 0.0f;
    // The depth range is always 0 to 1 and does not come from the description.
    viewport.MaxDepth = 1.0f;
    list->RSSetViewports(1, &viewport);
    D3D12_RECT scissor{};
    // The scissor covers the viewport. Its right and bottom edges are summed in double, so x 10.5
    // with width 100 gives left 10 and right 110, with 110.5 truncated.
    scissor.left = ToScissorEdge(desc.viewport.x);
    scissor.top = ToScissorEdge(desc.viewport.y);
    scissor.right = ToScissorEdge(double(desc.viewport.x) + desc.viewport.width);
    scissor.bottom = ToScissorEdge(double(desc.viewport.y) + desc.viewport.height);
    list->RSSetScissorRects(1, &scissor);

    const auto targetCount = static_cast<UINT>(framebuffer.renderTargets.size());
    // GetRTVHandle(0) is only called when a target exists. An empty framebuffer binds no targets,
    // and a null pointer is passed for them.
    const D3D12_CPU_DESCRIPTOR_HANDLE firstTarget =
        targetCount != 0 ? framebuffer.GetRTVHandle(0) : D3D12_CPU_DESCRIPTOR_HANDLE{};
    const D3D12_CPU_DESCRIPTOR_HANDLE depthStencil = framebuffer.DSVHeapCPUStartHandle;
    // TRUE means the target descriptors are contiguous from the first handle, so one handle stands
    // for all of them. The depth view is the DSV heap's start and is bound only if the framebuffer
    // has a depth stencil.
    list->OMSetRenderTargets(targetCount, targetCount != 0 ? &firstTarget : nullptr, TRUE,
                             framebuffer.depthStencil ? &depthStencil : nullptr);
    // Clears pair clear values with targets by index up to the smaller count. With 3 targets and 2
    // values, only targets 0 and 1 can be cleared, and an extra value beyond the target count is
    // ignored.
    for (uint64_t i = 0; i < targetCount && i < desc.rtClearValuesCount; ++i) {
        if (desc.rtClearValues[i].clear) {
            list->ClearRenderTargetView(framebuffer.GetRTVHandle(static_cast<uint32_t>(i)), desc.rtClearValues[i].color,
                                        0, nullptr);
        }
    }
    // Depth and stencil clears are skipped on a framebuffer without a depth stencil. With only
    // clearDepth set, the flags come to D3D12_CLEAR_FLAG_DEPTH alone.
    if (framebuffer.depthStencil && (desc.dsClearValues.clearDepth || desc.dsClearValues.clearStencil)) {
        UINT flags = 0;
        flags |= desc.dsClearValues.clearDepth ? D3D12_CLEAR_FLAG_DEPTH : 0;
        flags |= desc.dsClearValues.clearStencil ? D3D12_CLEAR_FLAG_STENCIL : 0;
        list->ClearDepthStencilView(depthStencil, static_cast<D3D12_CLEAR_FLAGS>(flags), desc.dsClearValues.depth,
                                    desc.dsClearValues.stencil, 0, nullptr);
    }

    // The pipeline is set up after the clears. The table layout matches compute: root parameter 0
    // starts at the heap's first descriptor.
    list->SetGraphicsRootSignature(pso.rootSignature);
    list->SetPipelineState(pso.pipelineState);
    if (desc.heap) {
        auto* heap = static_cast<D3D12DescriptorHeap*>(desc.heap);
        list->SetDescriptorHeaps(1, &heap->GPUHeap);
        list->SetGraphicsRootDescriptorTable(0, heap->GPUHeapGPUStartHandle);
    }
    // The primitive topology comes from the pipeline, not from the draw description.
    list->IASetPrimitiveTopology(pso.primitiveTopology);

    // The array has one view per input slot; ValidDraw's count limit keeps i inside it.
    std::array<D3D12_VERTEX_BUFFER_VIEW, D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> views{};
    for (uint64_t i = 0; i < desc.vertexBuffersCount; ++i) {
        const auto* buffer = static_cast<const D3D12Buffer*>(desc.vertexBuffers[i]);
        views[i].BufferLocation = buffer->resource->GetGPUVirtualAddress();
        // Each view spans the whole buffer from its start, with the size clamped to what a UINT
        // holds. A 5 GiB buffer therefore gets a view of 4 GiB minus one byte.
        views[i].SizeInBytes = static_cast<UINT>(std::min<uint64_t>(buffer->desc.Width, UINT32_MAX));
        views[i].StrideInBytes = desc.vertexStrides[i];
    }
    // Slots are filled from 0, and the call is skipped when there are no vertex buffers.
    if (desc.vertexBuffersCount != 0) {
        list->IASetVertexBuffers(0, static_cast<UINT>(desc.vertexBuffersCount), views.data());
    }
    if (indexBuffer) {
        const auto* buffer = static_cast<const D3D12Buffer*>(indexBuffer);
        D3D12_INDEX_BUFFER_VIEW view{};
        view.BufferLocation = buffer->resource->GetGPUVirtualAddress();
        view.SizeInBytes = static_cast<UINT>(std::min<uint64_t>(buffer->desc.Width, UINT32_MAX));
        // Indices are always read as 32-bit values.
        view.Format = DXGI_FORMAT_R32_UINT;
        list->IASetIndexBuffer(&view);
    }
    return list;
}

} // namespace

ReturnCode D3D12RHI::DrawInstanced(const DrawInstancedDesc& desc)
{
    // These draws check IsRecording up front, so a missing recording is VRHI_FAILED rather than an
    // argument error.
    if (!IsRecording()) {
        return VRHI_FAILED;
    }
    if (!ValidDraw(desc)) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12GraphicsCommandList* list = BeginDraw(*this, m_BarrierBatch, desc, nullptr, nullptr);
    // The start instance location is always 0.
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
    // The arguments check uses the 16-byte size of one non-indexed draw record.
    if (!ValidDraw(desc) ||
        !ValidArguments(desc.indirectArgumentsBuffer, desc.indirectArgumentsOffset, DRAW_ARGUMENTS_SIZE)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The arguments buffer goes to BeginDraw, so its indirect-argument transition is flushed
    // together with the other barriers.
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
    // An indexed indirect draw needs both the index buffer and a 20-byte argument record inside
    // the arguments buffer.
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
    // As with the commands, no recording gives VRHI_FAILED before the arguments are checked.
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    auto* d3dBuffer = static_cast<D3D12Buffer*>(buffer);
    auto* heap = static_cast<D3D12DescriptorHeap*>(descriptorLocation.heap);
    // Both heap copies are needed because ClearUnorderedAccessViewUint takes a shader-visible GPU
    // handle as well as a CPU handle to the same descriptor.
    if (!d3dBuffer || !heap || !heap->GPUHeap || !heap->CPUHeap ||
        heap->heapType != D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV ||
        descriptorLocation.descriptorSet >= heap->setOffsets.size() || bufferSize > d3dBuffer->desc.Width) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The location resolves to an absolute descriptor index. setOffsets[1] = 8 with offsetInSet 3
    // gives 11, which must be below descriptorCount.
    const uint64_t index = heap->setOffsets[descriptorLocation.descriptorSet] + descriptorLocation.offsetInSet;
    if (index >= heap->descriptorCount) {
        return VRHI_INVALID_ARGUMENT;
    }
    // A zero size succeeds once the location has been checked, and records nothing.
    if (bufferSize == 0) {
        return VRHI_SUCCESS;
    }
    // The element count rounds up and is then capped to whole elements of the buffer. Clearing 10
    // bytes of a 10-byte buffer with 4-byte elements gives min(3, 2) = 2, so 8 bytes are cleared;
    // with R16_FLOAT it gives 5.
    const uint64_t elementSize = d3dBuffer->clearFormat == DXGI_FORMAT_R16_FLOAT ? 2 : 4;
    const uint64_t elements =
        std::min<uint64_t>((uint64_t(bufferSize) + elementSize - 1) / elementSize, d3dBuffer->desc.Width / elementSize);

    TransitionBuffer(m_BarrierBatch, buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    FlushBarriers(m_BarrierBatch, list);
    // The GPU handle passed to the clear must come from the heap bound on the list, so the
    // descriptor's heap is bound here.
    list->SetDescriptorHeaps(1, &heap->GPUHeap);
    // The byte value is widened to UINT and repeated in all four channels, whatever channels the
    // view's format uses.
    const UINT values[4] = {clearValue, clearValue, clearValue, clearValue};
    // A buffer view's clear rectangle counts elements along x.
    const D3D12_RECT range{0, 0, static_cast<LONG>(std::min<uint64_t>(elements, INT32_MAX)), 1};
    const auto descriptor = static_cast<uint32_t>(index);
    list->ClearUnorderedAccessViewUint(heap->GetGPUHeapGPUHandle(descriptor), heap->GetCPUHeapHandle(descriptor),
                                       d3dBuffer->resource, values, 1, &range);
    return VRHI_SUCCESS;
}

// Transfers. Small uploads go through m_UploadRingBuffer; temporary buffers are made with CreateBuffer
// and released with ReleaseBuffer (deferred) or DestroyBufferImmediately. Offsets and sizes are checked
// in 64 bits against the buffers before anything is written or recorded.
namespace {

D3D12Buffer* AsBuffer(Buffer* buffer)
{
    return static_cast<D3D12Buffer*>(buffer);
}

bool InRange(uint64_t offset, uint64_t size, uint64_t total)
{
    // offset is compared with total first so that total - offset cannot wrap. With total 100,
    // offset 90 and size 20, 20 > 10 fails, while offset 100 and size 0 passes.
    return offset <= total && size <= total - offset;
}

uint64_t SizeOf(const D3D12Buffer& buffer)
{
    return buffer.desc.Width;
}

// An upload into buffer needs an open recording (VRHI_FAILED) and a destination range inside it.
ReturnCode CheckBufferUpload(ID3D12GraphicsCommandList* list, Buffer* buffer, const void* data, uint64_t size,
                             uint64_t offset)
{
    if (!list) {
        return VRHI_FAILED;
    }
    // data may be null only when nothing is copied.
    if (!buffer || (!data && size != 0) || !InRange(offset, size, SizeOf(*AsBuffer(buffer)))) {
        return VRHI_INVALID_ARGUMENT;
    }
    return VRHI_SUCCESS;
}

// Copies size bytes into a freshly made upload buffer.
ReturnCode FillUploadBuffer(D3D12Buffer& buffer, const void* data, size_t size)
{
    // An empty read range tells the driver the CPU reads nothing through this mapping.
    const D3D12_RANGE nothingRead{0, 0};
    void* mapping = nullptr;
    // Both a failed Map and a null pointer count as failure; nothing is written then.
    if (FAILED(buffer.resource->Map(0, &nothingRead, &mapping)) || !mapping) {
        return VRHI_FAILED;
    }
    std::memcpy(mapping, data, size);
    // A null written range means the whole subresource may have been written.
    buffer.resource->Unmap(0, nullptr);
    return VRHI_SUCCESS;
}

} // namespace

void D3D12RHI::RecordBufferCopy(ID3D12GraphicsCommandList* list, Buffer* dstBuffer, uint64_t dstOffset,
                                Buffer* srcBuffer, uint64_t srcOffset, uint64_t size)
{
    // Source and destination are transitioned in one batch, and the copy follows the flush. No
    // range checks happen here: every caller has already checked the ranges.
    TransitionBuffer(m_BarrierBatch, srcBuffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
    TransitionBuffer(m_BarrierBatch, dstBuffer, D3D12_RESOURCE_STATE_COPY_DEST);
    FlushBarriers(m_BarrierBatch, list);
    list->CopyBufferRegion(AsBuffer(dstBuffer)->resource, dstOffset, AsBuffer(srcBuffer)->resource, srcOffset, size);
}

ReturnCode D3D12RHI::SubmitAndWait(bool& submitted)
{
    void* event = nullptr;
    const ReturnCode status = SubmitRecording(&event);
    // submitted is set before any wait, so callers know whether a new recording must be opened
    // even when the wait fails.
    submitted = status == VRHI_SUCCESS;
    if (!submitted) {
        return status;
    }
    // If the event cannot be waited on, the code falls through to the fence wait below rather than
    // failing.
    if (event) {
        const DWORD waited = WaitForSingleObject(event, INFINITE);
        CloseHandle(event);
        if (waited == WAIT_OBJECT_0) {
            return VRHI_SUCCESS;
        }
    }
    // No event to wait on: wait on the fence for the value the core gave the submission.
    ID3D12Fence* fence = m_GFXCore->GetFence();
    // The core's current value is one past the submission's. If the counter reads 8 after the
    // submit, the wait is for 7.
    const uint64_t value = m_GFXCore->GetCurrentFenceValue() - 1;
    // When the GPU has already passed the value, no event is created.
    if (fence->GetCompletedValue() >= value) {
        return VRHI_SUCCESS;
    }
    HANDLE fenceEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    // Short-circuiting makes any failure, whether creating the event, arming it or waiting, come
    // out as VRHI_FAILED, and the event is closed either way.
    const bool waited = fenceEvent && SUCCEEDED(fence->SetEventOnCompletion(value, fenceEvent)) &&
                        WaitForSingleObject(fenceEvent, INFINITE) == WAIT_OBJECT_0;
    if (fenceEvent) {
        CloseHandle(fenceEvent);
    }
    return waited ? VRHI_SUCCESS : VRHI_FAILED;
}

ReturnCode D3D12RHI::UploadBuffer(Buffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (const ReturnCode status = CheckBufferUpload(list, buffer, data, size, offset);
        status != VRHI_SUCCESS || size == 0) {
        return status;
    }
    // A full ring, or a block as large as the ring, goes through a buffer of its own.
    const std::optional<uint64_t> ringOffset = m_UploadRingBuffer.Allocate(
        data, size, m_GFXCore->GetCurrentFenceValue(), m_GFXCore->GetFence()->GetCompletedValue());
    if (!ringOffset) {
        return UploadBufferSlow(buffer, data, size, offset);
    }
    // The ring's buffer is the copy source, read at the offset the ring returned.
    RecordBufferCopy(list, buffer, offset, m_UploadRingBuffer.GetBuffer(), *ringOffset, size);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::UploadBufferSlow(Buffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (const ReturnCode status = CheckBufferUpload(list, buffer, data, size, offset);
        status != VRHI_SUCCESS || size == 0) {
        return status;
    }
    Buffer* staging = nullptr;
    const ReturnCode status =
        CreateBuffer(size, ResourceHeapType::Upload, ResourceUsage::CopySource, 0, "UploadBuffer", &staging);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    if (const ReturnCode filled = FillUploadBuffer(*AsBuffer(staging), data, size); filled != VRHI_SUCCESS) {
        DestroyBufferImmediately(staging); // nothing refers to it yet
        return filled;
    }
    // The GPU reads the staging buffer only when the recording runs, so it cannot be destroyed
    // immediately like on the fill failure above.
    RecordBufferCopy(list, buffer, offset, staging, 0, size);
    // Released once this recording has completed.
    return ReleaseBuffer(staging);
}

ReturnCode D3D12RHI::UploadTextureSlow(Texture3D* texture, const UploadData& uploadData)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    auto* d3dTexture = static_cast<D3D12Texture3D*>(texture);
    // The upload always starts at the texture's origin on subresource 0, so each dimension must be
    // non-zero and fit the texture.
    if (!d3dTexture || !uploadData.data || uploadData.dimensionX == 0 || uploadData.dimensionY == 0 ||
        uploadData.dimensionZ == 0 || uploadData.dimensionX > d3dTexture->desc.Width ||
        uploadData.dimensionY > d3dTexture->desc.Height || uploadData.dimensionZ > d3dTexture->desc.DepthOrArraySize) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Bytes of one row of dimensionX texels, from the layout Direct3D 12 gives a whole row of the texture.
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
    UINT rowCount = 0;
    UINT64 fullRowSize = 0;
    UINT64 totalSize = 0;
    // The footprint is taken for subresource 0 of the whole texture, and fullRowSize is the
    // unpadded byte size of one full-width row.
    m_Device->GetCopyableFootprints(&d3dTexture->desc, 0, 1, 0, &layout, &rowCount, &fullRowSize, &totalSize);
    // A byte size per texel exists only if a full row divides evenly by the width. For example 256
    // texels in 1024 bytes give 4, and dimensionX 100 then gives a rowSize of 400.
    if (fullRowSize == 0 || fullRowSize % d3dTexture->desc.Width != 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    const uint64_t rowSize = fullRowSize / d3dTexture->desc.Width * uploadData.dimensionX;
    const uint64_t rowPitch = uploadData.rowPitch;
    // Depth slices are treated as consecutive runs of rows, rowPitch apart in the caller's data
    // and pitch apart in staging, with no separate slice pitch.
    const uint64_t rows = uint64_t{uploadData.dimensionY} * uploadData.dimensionZ;
    // Every row must be whole in the caller's data, and the staging pitch must fit a footprint.
    const std::optional<uint64_t> pitch = AlignUp(rowPitch, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
    if (rowPitch < rowSize || !pitch || *pitch > UINT32_MAX ||
        rowPitch * (rows - 1) + rowSize > uploadData.dataSize) {
        return VRHI_INVALID_ARGUMENT;
    }

    Buffer* staging = nullptr;
    // The staging buffer holds every row at the aligned pitch: 8 rows at 512 bytes take 4096.
    const ReturnCode status = CreateBuffer(*pitch * rows, ResourceHeapType::Upload, ResourceUsage::CopySource, 0,
                                           "UploadTextureBuffer", &staging);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    const D3D12_RANGE nothingRead{0, 0};
    void* mapping = nullptr;
    if (FAILED(AsBuffer(staging)->resource->Map(0, &nothingRead, &mapping)) || !mapping) {
        // Nothing has been recorded yet that refers to the staging buffer, so it is destroyed at
        // once.
        DestroyBufferImmediately(staging);
        return VRHI_FAILED;
    }
    const auto* source = static_cast<const uint8_t*>(uploadData.data);
    for (uint64_t row = 0; row < rows; ++row) {
        // The caller's padding is copied too, except past the end of the last row.
        const uint64_t bytes = row + 1 < rows ? rowPitch : rowSize;
        // Copying rowPitch bytes never overruns a staging row, since pitch is rowPitch rounded up.
        std::memcpy(static_cast<uint8_t*>(mapping) + row * *pitch, source + row * rowPitch, bytes);
    }
    AsBuffer(staging)->resource->Unmap(0, nullptr);

    // Only the texture is transitioned; the upload-heap staging buffer stays in its state.
    TransitionTexture3D(m_BarrierBatch, texture, D3D12_RESOURCE_STATE_COPY_DEST);
    FlushBarriers(m_BarrierBatch, list);
    D3D12_TEXTURE_COPY_LOCATION destination{};
    destination.pResource = d3dTexture->resource;
    destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    destination.SubresourceIndex = 0;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = AsBuffer(staging)->resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Offset = 0;
    from.PlacedFootprint.Footprint.Format = d3dTexture->desc.Format;
    // The footprint has the uploaded dimensions, so Height rows per slice match the staging layout
    // written above.
    from.PlacedFootprint.Footprint.Width = uploadData.dimensionX;
    from.PlacedFootprint.Footprint.Height = uploadData.dimensionY;
    from.PlacedFootprint.Footprint.Depth = uploadData.dimensionZ;
    from.PlacedFootprint.Footprint.RowPitch = static_cast<UINT>(*pitch);
    // With a null source box the whole footprint is copied, landing at (0, 0, 0) of subresource 0.
    list->CopyTextureRegion(&destination, 0, 0, 0, &from, nullptr);
    // The release waits until the recorded copy has completed.
    return ReleaseBuffer(staging);
}

ReturnCode D3D12RHI::GetBufferData(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    D3D12Buffer* d3dBuffer = AsBuffer(buffer);
    // Runtime-created default-heap buffers are refused here. Nothing below waits for the GPU: the
    // bytes are whatever the memory holds at the time of the call.
    if (!d3dBuffer || (!destination && size != 0) || !InRange(offset, size, SizeOf(*d3dBuffer)) ||
        (d3dBuffer->isInternal && d3dBuffer->heapType == ResourceHeapType::Default)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // A zero size succeeds once the checks have passed, without mapping.
    if (size == 0) {
        return VRHI_SUCCESS;
    }
    // A buffer that is kept mapped is read directly at the offset.
    if (d3dBuffer->mappedPointer) {
        std::memcpy(destination, static_cast<const uint8_t*>(d3dBuffer->mappedPointer) + offset, size);
        return VRHI_SUCCESS;
    }
    // The range tells the driver which bytes the CPU reads. Map still returns the start of the
    // subresource, so the offset is added again on the copy.
    const D3D12_RANGE read{static_cast<SIZE_T>(offset), static_cast<SIZE_T>(offset + size)};
    void* mapping = nullptr;
    if (FAILED(d3dBuffer->resource->Map(0, &read, &mapping)) || !mapping) {
        return VRHI_FAILED;
    }
    std::memcpy(destination, static_cast<const uint8_t*>(mapping) + offset, size);
    // The empty written range tells the driver the CPU changed nothing.
    const D3D12_RANGE nothingWritten{0, 0};
    d3dBuffer->resource->Unmap(0, &nothingWritten);
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::GetBufferDataImmediately(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    // Unlike GetBufferData, a zero size or a null destination is an error here.
    if (!buffer || !destination || size == 0 || !InRange(offset, size, SizeOf(*AsBuffer(buffer)))) {
        return VRHI_INVALID_ARGUMENT;
    }
    Buffer* readback = nullptr;
    ReturnCode status = CreateBuffer(size, ResourceHeapType::Readback, ResourceUsage::CopyDest, 0,
                                     "ImmediateReadbackBuffer", &readback);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    // The whole open recording is submitted, not only this copy: everything recorded before it
    // runs too, and a new recording is opened afterwards.
    RecordBufferCopy(list, readback, 0, buffer, offset, size);
    bool submitted = false;
    status = SubmitAndWait(submitted);
    if (status != VRHI_SUCCESS) {
        // Submitted work may still write it. A submission the core refused leaves no recording to reopen.
        ReleaseBuffer(readback);
        if (submitted) {
            StartRecording();
        }
        return status;
    }
    // The copy placed the data at offset 0 of the read-back buffer. The GPU has finished, so the
    // buffer is destroyed at once afterwards.
    status = GetBufferData(readback, destination, size, 0);
    DestroyBufferImmediately(readback);
    StartRecording();
    return status;
}

ReturnCode D3D12RHI::CopyBufferRegion(Buffer* dstBuffer, uint32_t dstOffset, Buffer* srcBuffer, uint32_t srcOffset,
                                      uint32_t size)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    // A zero size is rejected, and both ranges are checked in 64 bits before anything is recorded.
    if (!dstBuffer || !srcBuffer || size == 0 || !InRange(dstOffset, size, SizeOf(*AsBuffer(dstBuffer))) ||
        !InRange(srcOffset, size, SizeOf(*AsBuffer(srcBuffer)))) {
        return VRHI_INVALID_ARGUMENT;
    }
    RecordBufferCopy(list, dstBuffer, dstOffset, srcBuffer, srcOffset, size);
    return VRHI_SUCCESS;
}

// Queries: timestamp heaps, resolved into a "ResolveQueryBuffer" that is read once the GPU is done.
ReturnCode D3D12RHI::CreateQueryHeap(QueryHeapType heapType, uint64_t queryCount, const char*, QueryHeap** heap)
{
    // m_Device is still null before Initialize.
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    // desc.Count is a UINT, so the count must lie between 1 and UINT32_MAX. The name is not used.
    if (!heap || heapType >= QueryHeapType::Count || queryCount == 0 || queryCount > UINT32_MAX) {
        return VRHI_INVALID_ARGUMENT;
    }
    D3D12_QUERY_HEAP_DESC desc{};
    desc.Type = ToD3D12QueryHeapType(heapType);
    desc.Count = static_cast<UINT>(queryCount);
    desc.NodeMask = 0;
    // A failed host allocation returns an error instead of throwing.
    auto* handle = new (std::nothrow) D3D12QueryHeap();
    if (!handle) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    const HRESULT created = m_Device->CreateQueryHeap(&desc, IID_PPV_ARGS(&handle->queryHeap));
    if (FAILED(created) || !handle->queryHeap) {
        delete handle;
        return ToReturnCode(created);
    }
    // The count is kept for the index checks in SubmitQuery and ResolveQuery.
    handle->queryCount = desc.Count;
    *heap = handle;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseQueryHeap(QueryHeap* heap)
{
    auto* d3dHeap = static_cast<D3D12QueryHeap*>(heap);
    // Releasing a null heap succeeds and does nothing.
    if (!d3dHeap) {
        return VRHI_SUCCESS;
    }
    // The native heap waits for the open or next recording to complete. The wrapper is deleted
    // only once that queueing has succeeded and stays untouched otherwise.
    const ReturnCode status = EnqueueRelease(d3dHeap->queryHeap);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    delete d3dHeap;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::SubmitQuery(QueryHeap* queryHeap, uint64_t queryIndex, const QueryDesc* queryDesc)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    auto* d3dHeap = static_cast<D3D12QueryHeap*>(queryHeap);
    // queryIndex must be below the heap's stored count.
    if (!d3dHeap || !queryDesc || queryDesc->type >= QueryType::Count || queryIndex >= d3dHeap->queryCount) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The GPU writes the timestamp when it reaches this point of the list.
    list->EndQuery(d3dHeap->queryHeap, ToD3D12QueryType(queryDesc->type), static_cast<UINT>(queryIndex));
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ResolveQuery(QueryHeap* queryHeap, QueryType queryType, uint64_t firstQuery, uint64_t count,
                                  void* result, uint64_t size)
{
    ID3D12GraphicsCommandList* list = GetRecordingCommandList();
    if (!list) {
        return VRHI_FAILED;
    }
    auto* d3dHeap = static_cast<D3D12QueryHeap*>(queryHeap);
    // Each query resolves to one u64: the destination must hold them all.
    if (!d3dHeap || !result || queryType >= QueryType::Count || count == 0 ||
        !InRange(firstQuery, count, d3dHeap->queryCount) || size / sizeof(uint64_t) < count) {
        return VRHI_INVALID_ARGUMENT;
    }
    // count is at most the heap's query count, which itself is at most UINT32_MAX, so this product
    // cannot overflow.
    const uint64_t resultSize = count * sizeof(uint64_t);
    Buffer* readback = nullptr;
    ReturnCode status = CreateBuffer(resultSize, ResourceHeapType::Readback, ResourceUsage::CopyDest, 0,
                                     "ResolveQueryBuffer", &readback);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    // The results are resolved to offset 0 of the read-back buffer, which is never transitioned.
    list->ResolveQueryData(d3dHeap->queryHeap, ToD3D12QueryType(queryType), static_cast<UINT>(firstQuery),
                           static_cast<UINT>(count), AsBuffer(readback)->resource, 0);
    bool submitted = false;
    // As in GetBufferDataImmediately, all work recorded so far is submitted and waited for before
    // the results are read.
    status = SubmitAndWait(submitted);
    if (status == VRHI_SUCCESS) {
        status = GetBufferData(readback, result, resultSize, 0);
    }
    // The read-back buffer is released through the deferred queue on every path, successful or
    // not.
    ReleaseBuffer(readback);
    if (submitted) {
        // A new recording is opened only when the core took the submission.
        StartRecording();
    }
    return status;
}

uint64_t D3D12RHI::GetTimestampFrequency()
{
    UINT64 frequency = 0;
    // 0 stands for an unknown frequency: no queue yet, or a failed query.
    if (!m_Queue || FAILED(m_Queue->GetTimestampFrequency(&frequency))) {
        return 0;
    }
    return frequency;
}

TimestampCalibrationInfo D3D12RHI::GetTimestampCalibration()
{
    UINT64 gpuTimestamp = 0;
    UINT64 cpuTimestamp = 0;
    // On failure all three fields are 0.
    if (!m_Queue || FAILED(m_Queue->GetClockCalibration(&gpuTimestamp, &cpuTimestamp))) {
        return TimestampCalibrationInfo{0, 0, 0};
    }
    // GetClockCalibration writes the GPU value first, while the info takes the CPU value first,
    // followed by the CPU counter's frequency.
    return TimestampCalibrationInfo{cpuTimestamp, gpuTimestamp, GetCPUCounterFrequency()};
}

uint64_t D3D12RHI::GetCPUTimestamp()
{
    return ReadCPUCounter();
}

} // namespace Velmar::RHI::APID3D12
