#include "D3D12/D3D12UploadRingBuffer.h"

#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

namespace Velmar::RHI::APID3D12 {

// Not built yet: the ring makes no buffer, and UploadBuffer answers VRHI_NOT_SUPPORTED until it does.
ReturnCode D3D12UploadRingBuffer::Initialize(D3D12RHI&)
{
    m_CurrentOffset = 0;
    return VRHI_SUCCESS;
}

void D3D12UploadRingBuffer::Release(D3D12RHI& runtime)
{
    if (m_Buffer) {
        runtime.ReleaseBuffer(m_Buffer);
        m_Buffer = nullptr;
    }
    m_CurrentOffset = 0;
}

} // namespace Velmar::RHI::APID3D12
