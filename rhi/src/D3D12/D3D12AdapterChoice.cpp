#include "D3D12/D3D12AdapterChoice.h"

namespace Velmar::RHI::Standalone::D3D12 {

std::optional<AdapterPick> ChooseAdapter(bool forceSoftwareDevice, uint32_t adapterIndex,
                                         const std::function<AdapterEnumeration(uint32_t index)>& enumAdapter,
                                         const std::function<AdapterEnumeration()>& enumWarpAdapter)
{
    if (forceSoftwareDevice) {
        if (enumWarpAdapter() == AdapterEnumeration::Found) {
            return AdapterPick{true, 0};
        }
        return std::nullopt;
    }
    const AdapterEnumeration first = enumAdapter(adapterIndex);
    if (first == AdapterEnumeration::Found) {
        return AdapterPick{false, adapterIndex};
    }
    if (first == AdapterEnumeration::NotFound && adapterIndex != 0 && enumAdapter(0) == AdapterEnumeration::Found) {
        return AdapterPick{false, 0};
    }
    return std::nullopt;
}

} // namespace Velmar::RHI::Standalone::D3D12
