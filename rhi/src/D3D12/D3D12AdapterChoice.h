// Which DXGI adapter the standalone Direct3D 12 device uses, as a pure rule over the enumeration.
#pragma once

#include "Core/AdapterChoice.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Velmar::RHI::Standalone::D3D12 {

struct AdapterPick {
    bool software = false; // the WARP adapter
    uint32_t index = 0;    // of EnumAdapters, when not software
};

// With forceSoftwareDevice only the WARP adapter, whatever the index. Otherwise the given index (-1, the
// automatic choice, arrives as 0xFFFFFFFF); when that one is not found and is not 0, adapter 0 once.
// Nothing when the enumeration that counts did not find an adapter. Found / NotFound / Failed stand for
// a success, DXGI_ERROR_NOT_FOUND and any other failure of EnumAdapters and EnumWarpAdapter.
std::optional<AdapterPick> ChooseAdapter(bool forceSoftwareDevice, uint32_t adapterIndex,
                                         const AdapterEnumerator& enumAdapter,
                                         const std::function<AdapterProbe()>& enumWarpAdapter);

} // namespace Velmar::RHI::Standalone::D3D12
