#include "Core/GarbageCollectionQueue.h"

#include "Core/GFXCore.h"

namespace Velmar::RHI {

void GarbageCollectionQueue::Enqueue(GarbageCollectableItem* item, uint64_t fenceValue)
{
    m_Entries.push_back({item, fenceValue});
}

bool GarbageCollectionQueue::Collect(bool force)
{
    // Read once: the GPU may move on while we release, but the stamps are in order anyway.
    const uint64_t completed = m_Core != nullptr ? m_Core->GetCompletedFenceValue() : 0;
    while (!m_Entries.empty()) {
        const Entry entry = m_Entries.front();
        if (!force && (m_Core == nullptr || completed < entry.fenceValue)) {
            break;
        }
        m_Entries.pop_front();
        entry.item->Release();
        delete entry.item;
    }
    return m_Entries.empty();
}

void GarbageCollectionQueue::CollectAll()
{
    Collect(true);
    m_Core = nullptr;
}

} // namespace Velmar::RHI
