/*
 * Builds the barriers one recorded operation needs. AddTransitionBarrier chooses, per resource,
 * between a UAV barrier, a transition and nothing, and queues the choice in a batch. FlushBarriers
 * submits the batch in one ResourceBarrier call. The state table feeds each tracked resource's
 * last state through AddTransitionBarrier across a recording.
 */
#include "D3D12/D3D12ResourceTransitionManager.h"

namespace Velmar::RHI::APID3D12 {

uint32_t AddTransitionBarrier(D3D12BarrierBatch& batch, ID3D12Resource* resource, uint32_t before, uint32_t after)
{
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    if (before == D3D12_RESOURCE_STATE_UNORDERED_ACCESS && after == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
        // Successive unordered-access uses are ordered.
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
        barrier.UAV.pResource = resource;
        batch.Add(barrier);
        return after;
    }
    // Example: before NON_PIXEL|PIXEL shader resource and after NON_PIXEL shader resource give
    // after & ~before == 0, so no barrier is added and the wider state is kept.
    if ((after & ~before) == 0) {
        return before;
    }
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(before);
    barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(after);
    batch.Add(barrier);
    return after;
}

void FlushBarriers(D3D12BarrierBatch& batch, ID3D12GraphicsCommandList* commandList)
{
    if (batch.Empty()) {
        return;
    }
    const std::vector<D3D12_RESOURCE_BARRIER>& barriers = batch.GetBarriers();
    commandList->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
    batch.Clear();
}

void D3D12ResourceStateTable::Transition(D3D12BarrierBatch& batch, ID3D12Resource* resource, uint32_t state)
{
    // try_emplace builds a record only for an unseen resource, seeding both state fields with the
    // requested state; for a seen resource it leaves the record as it is and returns it.
    auto [entry, inserted] = m_States.try_emplace(resource, D3D12ResourceStateRecord{state, state, resource});
    if (inserted) {
        return;
    }
    entry->second.finalState = AddTransitionBarrier(batch, resource, entry->second.finalState, state);
}

std::vector<D3D12ResourceStateRecord> D3D12ResourceStateTable::BuildRecords() const
{
    std::vector<D3D12ResourceStateRecord> records;
    records.reserve(m_States.size());
    for (const auto& [resource, record] : m_States) {
        records.push_back(record);
    }
    return records;
}

const D3D12ResourceStateRecord* D3D12ResourceStateTable::Find(ID3D12Resource* resource) const
{
    const auto entry = m_States.find(resource);
    return entry == m_States.end() ? nullptr : &entry->second;
}

} // namespace Velmar::RHI::APID3D12
