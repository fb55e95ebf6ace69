// Which DXGI adapter the standalone Direct3D 12 device uses, as a pure rule over the enumeration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace Velmar::RHI::Standalone::D3D12 {

// What one enumeration call answered: an adapter, DXGI_ERROR_NOT_FOUND, or any other failure.
enum class AdapterEnumeration : uint8_t { Found, NotFound, Failed };

struct AdapterPick {
    bool software = false; // the WARP adapter
    uint32_t index = 0;    // of EnumAdapters, when not software
};

// With forceSoftwareDevice only the WARP adapter, whatever the index. Otherwise the given index (-1, the
// automatic choice, arrives as 0xFFFFFFFF); when that one is not found and is not 0, adapter 0 once.
// Nothing when the enumeration that counts did not find an adapter.
std::optional<AdapterPick> ChooseAdapter(bool forceSoftwareDevice, uint32_t adapterIndex,
                                         const std::function<AdapterEnumeration(uint32_t index)>& enumAdapter,
                                         const std::function<AdapterEnumeration()>& enumWarpAdapter);

} // namespace Velmar::RHI::Standalone::D3D12
