// Caches of GPU buffers and descriptor heaps, keyed by size, so that the many short-lived tensors and the
// per-dispatch heaps of a frame reuse GPU objects instead of creating them at that rate.
#pragma once

#include "Core/RHIRuntime.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace Velmar::QM::Compression {

// Every resource the cache made, in one least-recently-used list with an in-use flag; resources not in
// use are evicted from the back when an insertion finds the list full.
template <class TKey, class TResource> class BaseCachedAllocator {
public:
    explicit BaseCachedAllocator(uint64_t capacity) : m_Capacity(capacity) {}
    BaseCachedAllocator(const BaseCachedAllocator&) = delete;
    BaseCachedAllocator& operator=(const BaseCachedAllocator&) = delete;
    // Derived caches empty themselves in their destructors, while DestroyResource still exists.
    virtual ~BaseCachedAllocator() = default;

    // Marks a known resource not in use and moves it to the front; an unknown one is ignored.
    virtual void Release(TResource* resource);
    virtual void DestroyResource(TResource* resource) = 0;
    // The first entry of `key`, in insertion order, that is not in use; null when there is none.
    virtual TResource* FindFree(TKey key);

    void SetRHI(RHI::RHIRuntime* rhi) { m_RHI = rhi; }
    RHI::RHIRuntime* GetRHI() const { return m_RHI; }

    // A free resource of `key`, now marked in use; null when none is free.
    TResource* Acquire(TKey key);
    // Adds a newly created resource, in use.
    void Insert(TKey key, TResource* resource);
    // Destroys every resource, in use or not, and forgets them all.
    void ReleaseAll();

    uint64_t Capacity() const { return m_Capacity; }
    uint64_t Size() const { return uint64_t(m_Entries.size()); }
    uint64_t InUseCount() const;
    // Sum of the keys of the entries not in use (bytes, for the buffer cache).
    uint64_t IdleKeySum() const { return m_IdleKeySum; }
    bool Contains(const TResource* resource) const { return m_ByResource.count(resource) != 0; }
    bool IsInUse(const TResource* resource) const;

protected:
    struct Entry {
        TKey key;
        TResource* resource;
        bool inUse;
    };
    using EntryList = std::list<Entry>;

    void Evict(typename EntryList::iterator entry);
    // Evicts the resource's entry when it is known, not in use and its key is above `limit`.
    void EvictIfFreeAndAbove(TResource* resource, uint64_t limit);
    // Evicts entries not in use from the back until their keys sum to at most `budget`.
    void TrimIdle(uint64_t budget);

    RHI::RHIRuntime* m_RHI = nullptr;

private:
    void MarkInUse(typename EntryList::iterator entry, bool inUse);

    uint64_t m_Capacity;
    EntryList m_Entries; // front: most recently used
    std::unordered_map<TKey, std::vector<typename EntryList::iterator>> m_ByKey; // insertion order
    std::unordered_map<const TResource*, typename EntryList::iterator> m_ByResource;
    uint64_t m_IdleKeySum = 0;
};

// GPU buffers keyed by byte size. Besides the entry count, the bytes of idle buffers are bounded, so that
// frames of changing sizes do not pile up idle buffers of sizes never met again: a released buffer larger
// than the whole budget goes at once, otherwise the least recently used idle buffers go until the idle
// bytes fit.
class BufferCachedAllocator final : public BaseCachedAllocator<uint64_t, RHI::Buffer> {
public:
    static constexpr uint64_t DEFAULT_CAPACITY = 128;
    static constexpr uint64_t DEFAULT_IDLE_BYTE_BUDGET = uint64_t(1) << 30;

    explicit BufferCachedAllocator(uint64_t capacity = DEFAULT_CAPACITY,
                                   uint64_t idleByteBudget = DEFAULT_IDLE_BYTE_BUDGET)
        : BaseCachedAllocator(capacity), m_IdleByteBudget(idleByteBudget)
    {
    }
    ~BufferCachedAllocator() override { ReleaseAll(); }

    void Release(RHI::Buffer* buffer) override;
    void DestroyResource(RHI::Buffer* buffer) override;

    uint64_t IdleByteBudget() const { return m_IdleByteBudget; }

private:
    uint64_t m_IdleByteBudget;
};

// Descriptor heaps keyed by their number of storage-buffer slots. A released heap stays in use until
// ReleasePending, which the backend calls after each read-back, when the GPU has finished every dispatch
// recorded before it: a heap is never rewritten while submitted work may still read it.
class DescriptorHeapCachedAllocator final : public BaseCachedAllocator<uint64_t, RHI::DescriptorHeap> {
public:
    static constexpr uint64_t DEFAULT_CAPACITY = 64;

    explicit DescriptorHeapCachedAllocator(uint64_t capacity = DEFAULT_CAPACITY) : BaseCachedAllocator(capacity) {}
    ~DescriptorHeapCachedAllocator() override;

    // Defers: the heap joins the pending list.
    void Release(RHI::DescriptorHeap* heap) override;
    void DestroyResource(RHI::DescriptorHeap* heap) override;
    // Releases every pending heap, in order.
    void ReleasePending();

    uint64_t PendingCount() const { return uint64_t(m_Pending.size()); }

private:
    std::vector<RHI::DescriptorHeap*> m_Pending;
};

} // namespace Velmar::QM::Compression
