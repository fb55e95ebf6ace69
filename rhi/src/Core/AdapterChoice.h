// Adapter choice over an enumeration that answers, for an adapter index, whether a usable adapter is
// there. Both GPU backends choose through this shape; their rules differ: the Vulkan rule tests every
// adapter and takes the first usable one, the Direct3D 12 rule takes the requested index as enumerated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace Velmar::RHI {

enum class AdapterProbe : uint8_t {
    Found,    // a usable adapter has this index
    NotFound, // the index lies past the last adapter
    Failed,   // an adapter is there but unusable, or the enumeration itself failed
};

using AdapterEnumerator = std::function<AdapterProbe(uint32_t index)>;

// The lowest index found, passing over unusable adapters; nothing once the enumeration ends or when it
// never finds one.
std::optional<uint32_t> FirstFoundAdapter(const AdapterEnumerator& enumerate);

// The requested index when found there; an index past the last adapter (the automatic choice's all-ones
// included) falls back to adapter 0 once. Nothing when that fails too, or on any failure.
std::optional<uint32_t> IndexedAdapterOrFirst(const AdapterEnumerator& enumerate, uint32_t index);

} // namespace Velmar::RHI
