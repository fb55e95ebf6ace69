// Deferred release: objects a runtime released wait here, stamped with the core's current fence value,
// until the GPU has completed that value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Velmar::RHI {

namespace Integration {
class VulkanGFXCore;
}

class GarbageCollectableItem {
public:
    virtual ~GarbageCollectableItem() = default;
    // Destroys the item's native GPU objects now; deleting the item afterwards frees the wrapper.
    virtual void Release() = 0;
};

class GarbageCollectionQueue {
public:
    GarbageCollectionQueue() = default;
    GarbageCollectionQueue(const GarbageCollectionQueue&) = delete;
    GarbageCollectionQueue& operator=(const GarbageCollectionQueue&) = delete;
    // Frees the queue's storage only: the owner collects everything before.
    ~GarbageCollectionQueue() = default;

    void BindGFXCore(Integration::VulkanGFXCore* core) { m_Core = core; }
    // Takes ownership of item; fenceValue is the core's current fence value at release.
    void Enqueue(GarbageCollectableItem* item, uint64_t fenceValue);
    // Destroys, oldest first, every item whose stamp the GPU has completed (all of them when forced);
    // the first entry not yet reached holds back the younger ones. True when the queue is empty afterwards.
    bool Collect(bool force);
    // Collect with force, then forget the core.
    void CollectAll();

    bool IsEmpty() const { return m_Entries.empty(); }
    size_t Size() const { return m_Entries.size(); }

private:
    struct Entry {
        GarbageCollectableItem* item;
        uint64_t fenceValue;
    };
    Integration::VulkanGFXCore* m_Core = nullptr;
    std::deque<Entry> m_Entries;
};

} // namespace Velmar::RHI
