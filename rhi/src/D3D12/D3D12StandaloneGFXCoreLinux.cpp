// The native build has no DXGI to choose an adapter with: the standalone device is never available.
#include "D3D12/D3D12StandaloneGFXCore.h"

namespace Velmar::RHI::Standalone::D3D12 {

ReturnCode D3D12StandaloneGFXCore::Initialize(bool, uint32_t)
{
    return VRHI_FAILED;
}

} // namespace Velmar::RHI::Standalone::D3D12
