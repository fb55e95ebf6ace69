// Descriptor-set arithmetic that every runtime and the validation layer share.
#pragma once

#include <cstdint>

#include <Velmar/VelmarRHI.h>

namespace Velmar::RHI {

// Number of slots an offsetInSet may address: the largest binding number plus one (0 for no bindings).
inline uint64_t DescriptorSetSize(const DescriptorSetDesc& set)
{
    if (set.bindings == nullptr) {
        return 0;
    }
    uint64_t size = 0;
    for (uint64_t i = 0; i < set.bindingsCount; ++i) {
        const uint64_t slots = uint64_t(set.bindings[i].binding) + 1;
        size = slots > size ? slots : size;
    }
    return size;
}

} // namespace Velmar::RHI
