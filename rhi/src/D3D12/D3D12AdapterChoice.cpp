/*
 * Picks the standalone Direct3D 12 adapter. When software is forced, only WARP is used and its
 * index stays 0. Otherwise the index comes from IndexedAdapterOrFirst. No adapter found yields
 * nothing.
 */
#include "D3D12/D3D12AdapterChoice.h"

namespace Velmar::RHI::Standalone::D3D12 {

std::optional<AdapterPick> ChooseAdapter(bool forceSoftwareDevice, uint32_t adapterIndex,
                                         const AdapterEnumerator& enumAdapter,
                                         const std::function<AdapterProbe()>& enumWarpAdapter)
{
    if (forceSoftwareDevice) {
        if (enumWarpAdapter() == AdapterProbe::Found) {
            return AdapterPick{true, 0};
        }
        return std::nullopt;
    }
    if (const std::optional<uint32_t> index = IndexedAdapterOrFirst(enumAdapter, adapterIndex)) {
        return AdapterPick{false, *index};
    }
    return std::nullopt;
}

} // namespace Velmar::RHI::Standalone::D3D12
