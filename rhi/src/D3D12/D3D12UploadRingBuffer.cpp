/*
 * Keeps the runtime's upload ring buffer. Initialize creates an upload-heap buffer through the
 * runtime, maps it once and sets up an UploadRingAllocator over its whole size. Allocate asks that
 * allocator for a region tied to a fence value and copies the caller's bytes into the mapping.
 * Release unmaps the buffer and hands it back. Before a successful Initialize, or after Release,
 * Allocate returns nothing because m_Buffer is null.
 */
#include "D3D12/D3D12UploadRingBuffer.h"

#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

#include <cstring>

namespace Velmar::RHI::APID3D12 {

ReturnCode D3D12UploadRingBuffer::Initialize(D3D12RHI& runtime)
{
    Buffer* buffer = nullptr;
    const ReturnCode status = runtime.CreateBuffer(ms_BufferSize, ResourceHeapType::Upload, ResourceUsage::CopySource,
                                                   0, "UploadRingBuffer", &buffer);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    auto* d3dBuffer = static_cast<D3D12Buffer*>(buffer);
    // The empty read range tells the runtime the CPU reads nothing through this mapping; it only
    // writes.
    const D3D12_RANGE nothingRead{0, 0};
    void* mapping = nullptr;
    if (FAILED(d3dBuffer->resource->Map(0, &nothingRead, &mapping)) || mapping == nullptr) {
        // The ring stays without a buffer, so every later Allocate returns nothing.
        runtime.DestroyBufferImmediately(buffer);
        return VRHI_FAILED;
    }
    d3dBuffer->mappedPointer = mapping;
    m_Buffer = d3dBuffer;
    // Copies between buffers take any byte offset: no rounding.
    m_Allocator.emplace(ms_BufferSize, 1);
    return VRHI_SUCCESS;
}

std::optional<uint64_t> D3D12UploadRingBuffer::Allocate(const void* data, uint64_t size, uint64_t fenceValue,
                                                        uint64_t completedFenceValue)
{
    if (m_Buffer == nullptr || data == nullptr) {
        return std::nullopt;
    }
    // The allocator decides, from fenceValue and completedFenceValue, which regions are free
    // again; a size it cannot place yields no offset.
    const std::optional<uint64_t> offset = m_Allocator->Allocate(size, fenceValue, completedFenceValue);
    if (offset) {
        // The copy goes straight into mapped upload memory. For example, offset 4096 with size 256
        // fills bytes 4096 to 4351 of the buffer.
        std::memcpy(static_cast<uint8_t*>(m_Buffer->mappedPointer) + *offset, data, size);
    }
    return offset;
}

void D3D12UploadRingBuffer::Release(D3D12RHI& runtime)
{
    if (m_Buffer) {
        // Unmapped and cleared before the buffer leaves the ring's hands, so no stale mapped
        // pointer stays in the buffer object.
        m_Buffer->resource->Unmap(0, nullptr);
        m_Buffer->mappedPointer = nullptr;
        runtime.ReleaseBuffer(m_Buffer);
        m_Buffer = nullptr;
    }
    // Dropping the allocator makes GetCurrentOffset report 0.
    m_Allocator.reset();
}

} // namespace Velmar::RHI::APID3D12
