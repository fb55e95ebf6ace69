#include "D3D12/D3D12Loader.h"

namespace Velmar::RHI::APID3D12 {

namespace {

// Only the system folder: a d3d12.dll or dxgi.dll planted beside the application is never picked up.
// The module stays loaded for the process.
HMODULE LoadSystemLibrary(const char* name)
{
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <class TProc> TProc Bind(HMODULE module, const char* name)
{
    if (!module) {
        return nullptr;
    }
    return reinterpret_cast<TProc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE D3D12Module()
{
    static const HMODULE module = LoadSystemLibrary("d3d12.dll");
    return module;
}

} // namespace

D3D12CreateDeviceProc GetD3D12CreateDevice()
{
    constexpr uintptr_t CREATE_DEVICE_ORDINAL = 101;
    static const D3D12CreateDeviceProc proc =
        Bind<D3D12CreateDeviceProc>(D3D12Module(), reinterpret_cast<const char*>(CREATE_DEVICE_ORDINAL));
    return proc;
}

D3D12SerializeRootSignatureProc GetD3D12SerializeRootSignature()
{
    static const D3D12SerializeRootSignatureProc proc =
        Bind<D3D12SerializeRootSignatureProc>(D3D12Module(), "D3D12SerializeRootSignature");
    return proc;
}

CreateDXGIFactory1Proc GetCreateDXGIFactory1()
{
    static const CreateDXGIFactory1Proc proc =
        Bind<CreateDXGIFactory1Proc>(LoadSystemLibrary("dxgi.dll"), "CreateDXGIFactory1");
    return proc;
}

} // namespace Velmar::RHI::APID3D12
