// The standalone device's DXGI half: only the Windows build has DXGI.
#include "D3D12/D3D12AdapterChoice.h"
#include "D3D12/D3D12Loader.h"
#include "D3D12/D3D12StandaloneGFXCore.h"

namespace Velmar::RHI::Standalone::D3D12 {

using namespace APID3D12;

// Fails when a device is already held, leaving the existing device, queue and fence untouched.
// Otherwise, when a loader entry point, the factory or the device is missing, every object made
// here is released before VRHI_FAILED is returned.
ReturnCode D3D12StandaloneGFXCore::Initialize(bool forceSoftwareDevice, uint32_t adapterIndex)
{
    if (m_Device) {
        return VRHI_FAILED;
    }
    const CreateDXGIFactory1Proc createFactory = GetCreateDXGIFactory1();
    const D3D12CreateDeviceProc createDevice = GetD3D12CreateDevice();
    if (!createFactory || !createDevice) {
        return VRHI_FAILED;
    }
    IDXGIFactory4* factory = nullptr;
    if (FAILED(createFactory(IID_PPV_ARGS(&factory))) || !factory) {
        return VRHI_FAILED;
    }

    // Both probes write the adapter they enumerate into this one variable. After ChooseAdapter
    // returns, it holds the last adapter probed, which is released once below.
    IUnknown* adapter = nullptr;
    auto classify = [&adapter](HRESULT result) {
        if (SUCCEEDED(result) && adapter) {
            return AdapterProbe::Found;
        }
        // DXGI_ERROR_NOT_FOUND means the index lies past the last adapter. It is kept apart from
        // other failures so ChooseAdapter can tell an absent adapter from a broken enumeration.
        return result == DXGI_ERROR_NOT_FOUND ? AdapterProbe::NotFound : AdapterProbe::Failed;
    };
    const auto enumAdapter = [&](uint32_t index) {
        IDXGIAdapter* found = nullptr;
        const HRESULT result = factory->EnumAdapters(index, &found);
        adapter = found;
        return classify(result);
    };
    const auto enumWarpAdapter = [&]() {
        IDXGIAdapter* found = nullptr;
        const HRESULT result = factory->EnumWarpAdapter(IID_PPV_ARGS(&found));
        adapter = found;
        return classify(result);
    };
    const bool chosen = ChooseAdapter(forceSoftwareDevice, adapterIndex, enumAdapter, enumWarpAdapter).has_value();

    ID3D12Device* device = nullptr;
    // With no adapter chosen, created is E_FAIL, so the release steps below and the single failure
    // check serve both cases.
    const HRESULT created =
        chosen ? createDevice(adapter, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&device)) : E_FAIL;
    if (adapter) {
        adapter->Release();
    }
    factory->Release();
    if (FAILED(created) || !device) {
        return VRHI_FAILED;
    }
    // InitializeWithDevice takes over this device reference and releases it itself if the queue or
    // fence cannot be made.
    return InitializeWithDevice(device);
}

} // namespace Velmar::RHI::Standalone::D3D12
