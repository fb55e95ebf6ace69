// The runtime's 1 MiB upload ring: a persistently mapped upload-heap buffer from which small uploads
// are copied.
#pragma once

#include <Velmar/VelmarRHI.h>

#include <cstdint>

namespace Velmar::RHI::APID3D12 {

class D3D12Buffer;
class D3D12RHI;

class D3D12UploadRingBuffer {
public:
    static constexpr uint64_t ms_BufferSize = 0x100000;

    // Makes the ring's buffer ("UploadRingBuffer", upload heap, copy source) through the runtime.
    ReturnCode Initialize(D3D12RHI& runtime);
    // Hands the ring's buffer to the runtime's ReleaseBuffer (deferred release) and forgets it.
    void Release(D3D12RHI& runtime);

    D3D12Buffer* GetBuffer() const { return m_Buffer; }
    uint64_t GetCurrentOffset() const { return m_CurrentOffset; }

private:
    D3D12Buffer* m_Buffer = nullptr;
    uint64_t m_CurrentOffset = 0;
};

} // namespace Velmar::RHI::APID3D12
