// The Direct3D 12 and DXGI entry points that the backend calls. The Windows build links neither library:
// it binds D3D12CreateDevice by ordinal 101 and D3D12SerializeRootSignature by name in "d3d12.dll", and
// CreateDXGIFactory1 in "dxgi.dll", each loaded from the system folder on first use. The native build
// takes them from libvkd3d-utils (it has no DXGI).
#pragma once

#include "D3D12/D3D12Include.h"

namespace Velmar::RHI::APID3D12 {

using D3D12CreateDeviceProc = HRESULT(WINAPI*)(IUnknown* adapter, D3D_FEATURE_LEVEL minimumFeatureLevel,
                                               REFIID riid, void** device);
using D3D12SerializeRootSignatureProc = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                         D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                         ID3DBlob** errorBlob);
using CreateDXGIFactory1Proc = HRESULT(WINAPI*)(REFIID riid, void** factory);

// Bound once per process; null when the library or the entry point is missing.
D3D12CreateDeviceProc GetD3D12CreateDevice();
D3D12SerializeRootSignatureProc GetD3D12SerializeRootSignature();
CreateDXGIFactory1Proc GetCreateDXGIFactory1();

} // namespace Velmar::RHI::APID3D12
