// Root signatures of the Direct3D 12 runtime's pipelines: one descriptor table over the whole descriptor
// heap of the pipeline's descriptor sets, so that a binding's place in the table is its descriptor's index
// in the heap, and one static linear clamping sampler.
#pragma once

#include "D3D12/D3D12Include.h"

#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <vector>

namespace Velmar::RHI::APID3D12 {

// Index of each set's first descriptor: the sizes of the sets before it (a set's size is its largest
// binding number plus one, one for a set without bindings), as the descriptor heap lays them out.
std::vector<uint64_t> ComputeSetOffsets(uint64_t setsCount, const DescriptorSetDesc* sets);

// One range per binding, set after set: register = binding number, space = set index, offset in the
// table = the set's offset plus the binding number. Samplers are static and get no range.
std::vector<D3D12_DESCRIPTOR_RANGE> BuildDescriptorRanges(uint64_t setsCount, const DescriptorSetDesc* sets);

// Serialises and creates the root signature of the sets. VRHI_INVALID_ARGUMENT when the description does
// not serialise, VRHI_NOT_SUPPORTED without the serialiser, the device's failure otherwise.
ReturnCode CreateRootSignature(ID3D12Device* device, uint64_t setsCount, const DescriptorSetDesc* sets,
                               ID3D12RootSignature** rootSignature);

} // namespace Velmar::RHI::APID3D12
