/*
 * Two adapter choosers over an enumerator: one walks the indices upward past unusable adapters,
 * the other tries the requested index and then adapter 0.
 */
#include "Core/AdapterChoice.h"

namespace Velmar::RHI {

std::optional<uint32_t> FirstFoundAdapter(const AdapterEnumerator& enumerate)
{
    for (uint32_t index = 0; index < UINT32_MAX; ++index) {
        switch (enumerate(index)) {
        case AdapterProbe::Found:
            return index;
        case AdapterProbe::NotFound:
            return std::nullopt;
        case AdapterProbe::Failed:
            // This breaks only out of the switch, so the loop goes on to the next index.
            break;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> IndexedAdapterOrFirst(const AdapterEnumerator& enumerate, uint32_t index)
{
    AdapterProbe probe = enumerate(index);
    // When the request was 0 itself, it is not probed a second time.
    if (probe == AdapterProbe::NotFound && index != 0) {
        index = 0;
        probe = enumerate(index);
    }
    return probe == AdapterProbe::Found ? std::optional<uint32_t>(index) : std::nullopt;
}

} // namespace Velmar::RHI
