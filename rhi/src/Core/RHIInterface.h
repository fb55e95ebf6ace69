// The RHI factory: chooses the graphics API and the device and builds a runtime, optionally wrapped in
// the validation layer.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/GFXCore.h"
#include "Core/RHIRuntime.h"

namespace Velmar::RHI {

// Adapter index meaning "choose automatically"; forced indices keep their full u32 range.
inline constexpr int64_t AUTO_SELECTED_ADAPTER = -1;

class RHIFactory {
public:
    virtual ~RHIFactory() = default;
    virtual ReturnCode SetGFXAPI(GFXAPI api) = 0;
    // The factory does not own core; it must outlive the factory and every runtime built on it.
    virtual ReturnCode UseGFXCore(Integration::GFXCore* core) = 0;
    virtual ReturnCode UseForcedAdapter(uint32_t adapterIndex) = 0;
    virtual ReturnCode UseAutoSelectedAdapter() = 0;
    virtual ReturnCode ForceSoftwareDevice() = 0;
    virtual ReturnCode ForceEnableDebugLayer() = 0;
    // The runtime is not initialised; the caller owns it (its Release destroys it).
    virtual ReturnCode Create(RHIRuntime** runtime) = 0;
    // Destroys the factory.
    virtual void Release() = 0;
};

class RHIFactoryImpl final : public RHIFactory {
public:
    ReturnCode SetGFXAPI(GFXAPI api) override;
    ReturnCode UseGFXCore(Integration::GFXCore* core) override;
    ReturnCode UseForcedAdapter(uint32_t adapterIndex) override;
    ReturnCode UseAutoSelectedAdapter() override;
    ReturnCode ForceSoftwareDevice() override;
    ReturnCode ForceEnableDebugLayer() override;
    ReturnCode Create(RHIRuntime** runtime) override;
    void Release() override;

    // Uses a core that the factory shares with the runtimes it builds on it (a proxy made for a host table):
    // the core lives as long as the last of them.
    ReturnCode UseSharedGFXCore(std::shared_ptr<Integration::GFXCore> core);

    GFXAPI GetStoredGFXAPI() const { return m_API; }
    int64_t GetAdapterIndex() const { return m_AdapterIndex; }
    bool IsSoftwareDeviceForced() const { return m_SoftwareDevice; }
    const std::shared_ptr<Integration::GFXCore>& GetGFXCore() const { return m_Core; }
    // The factory's flag or the environment, read now.
    bool IsDebugLayerRequested() const;

private:
    ReturnCode CreateVulkan(RHIRuntime** runtime);
    // Builds with the Direct3D 12 backend only (the Windows DLL, and the native D3D12 tests).
    ReturnCode CreateD3D12(RHIRuntime** runtime);
    // Makes the process-wide standalone device on first use; the caller holds its lock.
    ReturnCode EnsureStandaloneVulkanCore();

    bool m_DebugLayer = false;
    bool m_SoftwareDevice = false;
    GFXAPI m_API = GFXAPI::Auto;
    std::shared_ptr<Integration::GFXCore> m_Core;
    int64_t m_AdapterIndex = AUTO_SELECTED_ADAPTER;
};

// True when VRHI_DEBUG_LAYER is set to exactly "ON" or "1".
bool IsEnvDebugLayerEnabled();

} // namespace Velmar::RHI
