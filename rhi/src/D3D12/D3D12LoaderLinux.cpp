#include "D3D12/D3D12Loader.h"

// d3d12.h declares them; libvkd3d-utils defines them, in the convention of the Windows ones.

namespace Velmar::RHI::APID3D12 {

D3D12CreateDeviceProc GetD3D12CreateDevice()
{
    return &::D3D12CreateDevice;
}

D3D12SerializeRootSignatureProc GetD3D12SerializeRootSignature()
{
    return &::D3D12SerializeRootSignature;
}

CreateDXGIFactory1Proc GetCreateDXGIFactory1()
{
    return nullptr;
}

} // namespace Velmar::RHI::APID3D12
