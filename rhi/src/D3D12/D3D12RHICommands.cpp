// Dispatches, draws and clears; uploads, read-backs, copies and queries.
//
// Every recording operation takes the open list from GetRecordingCommandList, fills m_BarrierBatch
// through BindResourceStates / TransitionBuffer / TransitionTexture*, flushes it with FlushBarriers and
// then records its command. Not built yet: the operations answer VRHI_NOT_SUPPORTED (the release
// VRHI_SUCCESS, the timestamp queries 0) until their native implementation lands here.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Clock.h"
#include "D3D12/D3D12RHIStatic.h"
#include "D3D12/D3D12Resources.h"

#include "Core/Alignment.h"

#include <cstring>
#include <new>
#include <optional>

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
// and released with ReleaseBuffer (deferred) or DestroyBufferImmediately. Offsets and sizes are checked
// in 64 bits against the buffers before anything is written or recorded.
namespace {

D3D12Buffer* AsBuffer(Buffer* buffer)
{
    return static_cast<D3D12Buffer*>(buffer);
}

bool InRange(uint64_t offset, uint64_t size, uint64_t total)
{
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
    if (!buffer || (!data && size != 0) || !InRange(offset, size, SizeOf(*AsBuffer(buffer)))) {
        return VRHI_INVALID_ARGUMENT;
    }
    return VRHI_SUCCESS;
}

// Copies size bytes into a freshly made upload buffer.
ReturnCode FillUploadBuffer(D3D12Buffer& buffer, const void* data, size_t size)
{
    const D3D12_RANGE nothingRead{0, 0};
    void* mapping = nullptr;
    if (FAILED(buffer.resource->Map(0, &nothingRead, &mapping)) || !mapping) {
        return VRHI_FAILED;
    }
    std::memcpy(mapping, data, size);
    buffer.resource->Unmap(0, nullptr);
    return VRHI_SUCCESS;
}

} // namespace

void D3D12RHI::RecordBufferCopy(ID3D12GraphicsCommandList* list, Buffer* dstBuffer, uint64_t dstOffset,
                                Buffer* srcBuffer, uint64_t srcOffset, uint64_t size)
{
    TransitionBuffer(m_BarrierBatch, srcBuffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
    TransitionBuffer(m_BarrierBatch, dstBuffer, D3D12_RESOURCE_STATE_COPY_DEST);
    FlushBarriers(m_BarrierBatch, list);
    list->CopyBufferRegion(AsBuffer(dstBuffer)->resource, dstOffset, AsBuffer(srcBuffer)->resource, srcOffset, size);
}

ReturnCode D3D12RHI::SubmitAndWait(bool& submitted)
{
    void* event = nullptr;
    const ReturnCode status = SubmitRecording(&event);
    submitted = status == VRHI_SUCCESS;
    if (!submitted) {
        return status;
    }
    if (event) {
        const DWORD waited = WaitForSingleObject(event, INFINITE);
        CloseHandle(event);
        if (waited == WAIT_OBJECT_0) {
            return VRHI_SUCCESS;
        }
    }
    // No event to wait on: wait on the fence for the value the core gave the submission.
    ID3D12Fence* fence = m_GFXCore->GetFence();
    const uint64_t value = m_GFXCore->GetCurrentFenceValue() - 1;
    if (fence->GetCompletedValue() >= value) {
        return VRHI_SUCCESS;
    }
    HANDLE fenceEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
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
    m_Device->GetCopyableFootprints(&d3dTexture->desc, 0, 1, 0, &layout, &rowCount, &fullRowSize, &totalSize);
    if (fullRowSize == 0 || fullRowSize % d3dTexture->desc.Width != 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    const uint64_t rowSize = fullRowSize / d3dTexture->desc.Width * uploadData.dimensionX;
    const uint64_t rowPitch = uploadData.rowPitch;
    const uint64_t rows = uint64_t{uploadData.dimensionY} * uploadData.dimensionZ;
    // Every row must be whole in the caller's data, and the staging pitch must fit a footprint.
    const std::optional<uint64_t> pitch = AlignUp(rowPitch, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
    if (rowPitch < rowSize || !pitch || *pitch > UINT32_MAX ||
        rowPitch * (rows - 1) + rowSize > uploadData.dataSize) {
        return VRHI_INVALID_ARGUMENT;
    }

    Buffer* staging = nullptr;
    const ReturnCode status = CreateBuffer(*pitch * rows, ResourceHeapType::Upload, ResourceUsage::CopySource, 0,
                                           "UploadTextureBuffer", &staging);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    const D3D12_RANGE nothingRead{0, 0};
    void* mapping = nullptr;
    if (FAILED(AsBuffer(staging)->resource->Map(0, &nothingRead, &mapping)) || !mapping) {
        DestroyBufferImmediately(staging);
        return VRHI_FAILED;
    }
    const auto* source = static_cast<const uint8_t*>(uploadData.data);
    for (uint64_t row = 0; row < rows; ++row) {
        // The caller's padding is copied too, except past the end of the last row.
        const uint64_t bytes = row + 1 < rows ? rowPitch : rowSize;
        std::memcpy(static_cast<uint8_t*>(mapping) + row * *pitch, source + row * rowPitch, bytes);
    }
    AsBuffer(staging)->resource->Unmap(0, nullptr);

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
    from.PlacedFootprint.Footprint.Width = uploadData.dimensionX;
    from.PlacedFootprint.Footprint.Height = uploadData.dimensionY;
    from.PlacedFootprint.Footprint.Depth = uploadData.dimensionZ;
    from.PlacedFootprint.Footprint.RowPitch = static_cast<UINT>(*pitch);
    list->CopyTextureRegion(&destination, 0, 0, 0, &from, nullptr);
    return ReleaseBuffer(staging);
}

ReturnCode D3D12RHI::GetBufferData(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    D3D12Buffer* d3dBuffer = AsBuffer(buffer);
    if (!d3dBuffer || (!destination && size != 0) || !InRange(offset, size, SizeOf(*d3dBuffer)) ||
        (d3dBuffer->isInternal && d3dBuffer->heapType == ResourceHeapType::Default)) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (size == 0) {
        return VRHI_SUCCESS;
    }
    if (d3dBuffer->mappedPointer) {
        std::memcpy(destination, static_cast<const uint8_t*>(d3dBuffer->mappedPointer) + offset, size);
        return VRHI_SUCCESS;
    }
    const D3D12_RANGE read{static_cast<SIZE_T>(offset), static_cast<SIZE_T>(offset + size)};
    void* mapping = nullptr;
    if (FAILED(d3dBuffer->resource->Map(0, &read, &mapping)) || !mapping) {
        return VRHI_FAILED;
    }
    std::memcpy(destination, static_cast<const uint8_t*>(mapping) + offset, size);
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
    if (!buffer || !destination || size == 0 || !InRange(offset, size, SizeOf(*AsBuffer(buffer)))) {
        return VRHI_INVALID_ARGUMENT;
    }
    Buffer* readback = nullptr;
    ReturnCode status = CreateBuffer(size, ResourceHeapType::Readback, ResourceUsage::CopyDest, 0,
                                     "ImmediateReadbackBuffer", &readback);
    if (status != VRHI_SUCCESS) {
        return status;
    }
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
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    if (!heap || heapType >= QueryHeapType::Count || queryCount == 0 || queryCount > UINT32_MAX) {
        return VRHI_INVALID_ARGUMENT;
    }
    D3D12_QUERY_HEAP_DESC desc{};
    desc.Type = ToD3D12QueryHeapType(heapType);
    desc.Count = static_cast<UINT>(queryCount);
    desc.NodeMask = 0;
    auto* handle = new (std::nothrow) D3D12QueryHeap();
    if (!handle) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    const HRESULT created = m_Device->CreateQueryHeap(&desc, IID_PPV_ARGS(&handle->queryHeap));
    if (FAILED(created) || !handle->queryHeap) {
        delete handle;
        return ToReturnCode(created);
    }
    handle->queryCount = desc.Count;
    *heap = handle;
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseQueryHeap(QueryHeap* heap)
{
    auto* d3dHeap = static_cast<D3D12QueryHeap*>(heap);
    if (!d3dHeap) {
        return VRHI_SUCCESS;
    }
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
    const uint64_t resultSize = count * sizeof(uint64_t);
    Buffer* readback = nullptr;
    ReturnCode status = CreateBuffer(resultSize, ResourceHeapType::Readback, ResourceUsage::CopyDest, 0,
                                     "ResolveQueryBuffer", &readback);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    list->ResolveQueryData(d3dHeap->queryHeap, ToD3D12QueryType(queryType), static_cast<UINT>(firstQuery),
                           static_cast<UINT>(count), AsBuffer(readback)->resource, 0);
    bool submitted = false;
    status = SubmitAndWait(submitted);
    if (status == VRHI_SUCCESS) {
        status = GetBufferData(readback, result, resultSize, 0);
    }
    ReleaseBuffer(readback);
    if (submitted) {
        StartRecording();
    }
    return status;
}

uint64_t D3D12RHI::GetTimestampFrequency()
{
    UINT64 frequency = 0;
    if (!m_Queue || FAILED(m_Queue->GetTimestampFrequency(&frequency))) {
        return 0;
    }
    return frequency;
}

TimestampCalibrationInfo D3D12RHI::GetTimestampCalibration()
{
    UINT64 gpuTimestamp = 0;
    UINT64 cpuTimestamp = 0;
    if (!m_Queue || FAILED(m_Queue->GetClockCalibration(&gpuTimestamp, &cpuTimestamp))) {
        return TimestampCalibrationInfo{0, 0, 0};
    }
    return TimestampCalibrationInfo{cpuTimestamp, gpuTimestamp, GetCPUCounterFrequency()};
}

uint64_t D3D12RHI::GetCPUTimestamp()
{
    return ReadCPUCounter();
}

} // namespace Velmar::RHI::APID3D12
