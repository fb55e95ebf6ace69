// Debug regions and frame captures through the PIX event runtime.
//
// Not built yet: the regions answer VRHI_NOT_SUPPORTED and the captures do nothing until the PIX
// binding lands here.
#include "D3D12/D3D12RHI.h"

namespace Velmar::RHI::APID3D12 {

ReturnCode D3D12RHI::StartDebugRegion(const char*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::EndDebugRegion()
{
    return VRHI_NOT_SUPPORTED;
}

void D3D12RHI::StartFrameCapture(const char*) {}

void D3D12RHI::StopFrameCapture() {}

} // namespace Velmar::RHI::APID3D12
