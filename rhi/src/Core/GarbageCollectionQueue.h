// Deferred release: objects a runtime released wait here, stamped with the fence value of the recording
// that may still use them, until the GPU has completed that value. The queue knows the GPU only through
// a fence source and frees an object only through its release action, so every backend plugs in its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace Velmar::RHI {

class FenceSource {
public:
    virtual ~FenceSource() = default;
    // Value the open recording (or the next one, when none is open) reaches on completion.
    virtual uint64_t GetCurrentFenceValue() = 0;
    // Highest value the GPU is known to have reached.
    virtual uint64_t GetCompletedFenceValue() = 0;
};

// The fence values of a GFX core that answers both questions itself.
template <typename Core>
class CoreFenceSource final : public FenceSource {
public:
    explicit CoreFenceSource(Core* core) : m_Core(core) {}
    uint64_t GetCurrentFenceValue() override { return m_Core->GetCurrentFenceValue(); }
    uint64_t GetCompletedFenceValue() override { return m_Core->GetCompletedFenceValue(); }

private:
    Core* m_Core;
};

template <typename Item, typename ReleaseAction>
class DeferredReleaseQueue {
public:
    explicit DeferredReleaseQueue(ReleaseAction release = {}) : m_Release(std::move(release)) {}
    DeferredReleaseQueue(const DeferredReleaseQueue&) = delete;
    DeferredReleaseQueue& operator=(const DeferredReleaseQueue&) = delete;
    // Frees the queue's storage only: the owner collects everything before.
    ~DeferredReleaseQueue() = default;

    // Until bound, only a forced collection releases anything.
    void Bind(FenceSource* source) { m_Source = source; }
    // Takes ownership of item; fenceValue is the source's current fence value at release.
    void Enqueue(Item item, uint64_t fenceValue) { m_Entries.push_back({std::move(item), fenceValue}); }
    // Releases, oldest first, every item whose stamp the GPU has completed (all of them when forced);
    // the first entry not yet reached holds back the younger ones. True when the queue is empty afterwards.
    bool Collect(bool force)
    {
        // Read once: the GPU may move on while we release, but the stamps are in order anyway.
        const uint64_t completed = m_Source != nullptr ? m_Source->GetCompletedFenceValue() : 0;
        while (!m_Entries.empty()) {
            if (!force && (m_Source == nullptr || completed < m_Entries.front().fenceValue)) {
                break;
            }
            Item item = std::move(m_Entries.front().item);
            m_Entries.pop_front();
            m_Release(item);
        }
        return m_Entries.empty();
    }
    // Collect with force, then forget the fence source.
    void CollectAll()
    {
        Collect(true);
        m_Source = nullptr;
    }

    bool IsEmpty() const { return m_Entries.empty(); }
    size_t Size() const { return m_Entries.size(); }

private:
    struct Entry {
        Item item;
        uint64_t fenceValue;
    };
    ReleaseAction m_Release;
    FenceSource* m_Source = nullptr;
    std::deque<Entry> m_Entries;
};

class GarbageCollectableItem {
public:
    virtual ~GarbageCollectableItem() = default;
    // Destroys the item's native GPU objects now; deleting the item afterwards frees the wrapper.
    virtual void Release() = 0;
};

struct ReleaseAndDelete {
    void operator()(GarbageCollectableItem* item) const
    {
        item->Release();
        delete item;
    }
};

using GarbageCollectionQueue = DeferredReleaseQueue<GarbageCollectableItem*, ReleaseAndDelete>;

} // namespace Velmar::RHI
