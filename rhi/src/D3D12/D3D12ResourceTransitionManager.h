// Resource states of the Direct3D 12 runtime: the barriers one recording operation needs, and the
// per-recording table of the resources whose state only the recording knows (host resources and host
// textures), which the runtime hands to the GFX core when the recording stops.
#pragma once

#include "D3D12/D3D12Include.h"

#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Velmar::RHI::APID3D12 {

// The states each use asks for.
inline constexpr uint32_t D3D12_STATE_CONSTANT_BUFFER = D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
inline constexpr uint32_t D3D12_STATE_DISPATCH_SHADER_RESOURCE = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
inline constexpr uint32_t D3D12_STATE_DRAW_SHADER_RESOURCE =
    static_cast<uint32_t>(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE) |
    static_cast<uint32_t>(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
inline constexpr uint32_t D3D12_STATE_UNORDERED_ACCESS = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;

// The barriers of one operation, recorded with one ResourceBarrier call just before its command.
class D3D12BarrierBatch {
public:
    void Add(const D3D12_RESOURCE_BARRIER& barrier) { m_Barriers.push_back(barrier); }
    bool Empty() const { return m_Barriers.empty(); }
    const std::vector<D3D12_RESOURCE_BARRIER>& GetBarriers() const { return m_Barriers; }
    // Keeps the storage: a batch reused for every command allocates nothing once warm.
    void Clear() { m_Barriers.clear(); }

private:
    std::vector<D3D12_RESOURCE_BARRIER> m_Barriers;
};

// Adds what moving a resource from `before` to `after` needs: a UAV barrier between two unordered-access
// uses, nothing when `before` already holds every bit of `after`, a whole-resource transition otherwise.
// Returns the state the resource is in afterwards: `after` when a barrier was added, `before` when none
// was (a tracked state never narrows without a barrier, or a later transition would name a wrong source).
uint32_t AddTransitionBarrier(D3D12BarrierBatch& batch, ID3D12Resource* resource, uint32_t before, uint32_t after);

// Records the batch on the list and empties it; an empty batch records nothing.
void FlushBarriers(D3D12BarrierBatch& batch, ID3D12GraphicsCommandList* commandList);

// States of the resources tracked in the open recording, keyed by the native resource (so the records
// come out in ascending address order).
class D3D12ResourceStateTable {
public:
    // The first use of a resource defines the state the recording expects it in and adds no barrier;
    // later uses transition from the state the recording left it in.
    void Transition(D3D12BarrierBatch& batch, ID3D12Resource* resource, uint32_t state);

    // One record per resource, in ascending order of the resource's address.
    std::vector<D3D12ResourceStateRecord> BuildRecords() const;
    const D3D12ResourceStateRecord* Find(ID3D12Resource* resource) const;
    size_t Size() const { return m_States.size(); }
    void Clear() { m_States.clear(); }

private:
    std::map<ID3D12Resource*, D3D12ResourceStateRecord> m_States;
};

} // namespace Velmar::RHI::APID3D12
