// The runtime's 1 MiB upload ring: a persistently mapped upload-heap buffer from which small uploads
// are copied. A region is handed out again only once the recording that reads it has completed.
#pragma once

#include "Core/UploadRingAllocator.h"

#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <optional>

namespace Velmar::RHI::APID3D12 {

class D3D12Buffer;
class D3D12RHI;

class D3D12UploadRingBuffer {
public:
    static constexpr uint64_t ms_BufferSize = 0x100000;

    // Makes the ring's buffer ("UploadRingBuffer", upload heap, copy source) through the runtime and maps
    // it for the runtime's lifetime.
    ReturnCode Initialize(D3D12RHI& runtime);
    // Copies data into the ring for the recording that completes at fenceValue; its offset there, or
    // nothing when the size is 0 or not below the ring's size, or when every free region is still read
    // by pending work (the caller then uploads through a buffer of its own).
    std::optional<uint64_t> Allocate(const void* data, uint64_t size, uint64_t fenceValue,
                                     uint64_t completedFenceValue);
    // Hands the ring's buffer to the runtime's ReleaseBuffer (deferred release) and forgets it.
    void Release(D3D12RHI& runtime);

    D3D12Buffer* GetBuffer() const { return m_Buffer; }
    // Where the next block goes if it fits before the end.
    uint64_t GetCurrentOffset() const { return m_Allocator ? m_Allocator->GetWriteOffset() : 0; }

private:
    D3D12Buffer* m_Buffer = nullptr;
    std::optional<UploadRingAllocator> m_Allocator;
};

} // namespace Velmar::RHI::APID3D12
