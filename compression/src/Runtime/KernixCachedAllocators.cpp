/*
 * Size-keyed caches of GPU buffers and descriptor heaps, built on one least-recently-used list.
 * Insert adds a newly made resource in use, Acquire reuses a free one of the same key and Release
 * frees it, and each of these moves the entry to the front. Two maps find entries by key and by
 * resource, and a running sum of idle keys lets the buffer cache bound its idle bytes. Insert and
 * TrimIdle evict idle entries from the back. Released descriptor heaps wait in a pending list
 * until ReleasePending hands them to the base cache.
 */
#include "Runtime/KernixCachedAllocators.h"

#include <algorithm>

namespace Velmar::QM::Compression {

template <class TKey, class TResource> void BaseCachedAllocator<TKey, TResource>::Release(TResource* resource)
{
    const auto found = m_ByResource.find(resource);
    if (found == m_ByResource.end()) {
        return;
    }
    const auto entry = found->second;
    MarkInUse(entry, false);
    // At the front it is last in line for eviction.
    m_Entries.splice(m_Entries.begin(), m_Entries, entry);
}

template <class TKey, class TResource> TResource* BaseCachedAllocator<TKey, TResource>::FindFree(TKey key)
{
    const auto found = m_ByKey.find(key);
    if (found == m_ByKey.end()) {
        return nullptr;
    }
    for (const auto& entry : found->second) {
        if (!entry->inUse) {
            return entry->resource;
        }
    }
    return nullptr;
}

template <class TKey, class TResource> TResource* BaseCachedAllocator<TKey, TResource>::Acquire(TKey key)
{
    TResource* resource = FindFree(key);
    if (resource == nullptr) {
        return nullptr;
    }
    // at cannot throw here: FindFree found the resource through m_ByKey, and Insert, Evict and
    // ReleaseAll always change both maps together.
    const auto entry = m_ByResource.at(resource);
    MarkInUse(entry, true);
    m_Entries.splice(m_Entries.begin(), m_Entries, entry);
    return resource;
}

template <class TKey, class TResource> void BaseCachedAllocator<TKey, TResource>::Insert(TKey key, TResource* resource)
{
    // When every entry is in use nothing is evicted, and the list grows past the capacity.
    if (m_Entries.size() >= m_Capacity) {
        // Each entry is looked at once, from the least recently used; those in use are passed over.
        auto entry = m_Entries.end();
        while (entry != m_Entries.begin() && m_Entries.size() >= m_Capacity) {
            --entry;
            if (!entry->inUse) {
                const auto victim = entry;
                // Steps past the victim before erasing it, since list::erase invalidates only the
                // erased iterator; the next --entry then reaches the entry in front of it.
                ++entry;
                Evict(victim);
            }
        }
    }
    m_Entries.push_front(Entry{key, resource, true});
    m_ByKey[key].push_back(m_Entries.begin());
    m_ByResource[resource] = m_Entries.begin();
}

template <class TKey, class TResource> void BaseCachedAllocator<TKey, TResource>::Evict(typename EntryList::iterator entry)
{
    DestroyResource(entry->resource);
    if (!entry->inUse) {
        m_IdleKeySum -= uint64_t(entry->key);
    }
    m_ByResource.erase(entry->resource);
    const auto positions = m_ByKey.find(entry->key);
    if (positions != m_ByKey.end()) {
        auto& list = positions->second;
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
        if (list.empty()) {
            m_ByKey.erase(positions);
        }
    }
    m_Entries.erase(entry);
}

template <class TKey, class TResource> void BaseCachedAllocator<TKey, TResource>::EvictIfFreeAndAbove(TResource* resource, uint64_t limit)
{
    const auto found = m_ByResource.find(resource);
    if (found != m_ByResource.end() && !found->second->inUse && uint64_t(found->second->key) > limit) {
        Evict(found->second);
    }
}

template <class TKey, class TResource> void BaseCachedAllocator<TKey, TResource>::TrimIdle(uint64_t budget)
{
    auto entry = m_Entries.end();
    while (entry != m_Entries.begin() && m_IdleKeySum > budget) {
        --entry;
        if (!entry->inUse) {
            const auto victim = entry;
            ++entry;
            Evict(victim);
        }
    }
}

template <class TKey, class TResource> void BaseCachedAllocator<TKey, TResource>::ReleaseAll()
{
    for (const Entry& entry : m_Entries) {
        DestroyResource(entry.resource);
    }
    m_Entries.clear();
    m_ByKey.clear();
    m_ByResource.clear();
    m_IdleKeySum = 0;
}

template <class TKey, class TResource> uint64_t BaseCachedAllocator<TKey, TResource>::InUseCount() const
{
    return uint64_t(std::count_if(m_Entries.begin(), m_Entries.end(), [](const Entry& e) { return e.inUse; }));
}

template <class TKey, class TResource> bool BaseCachedAllocator<TKey, TResource>::IsInUse(const TResource* resource) const
{
    const auto found = m_ByResource.find(resource);
    return found != m_ByResource.end() && found->second->inUse;
}

template <class TKey, class TResource>
void BaseCachedAllocator<TKey, TResource>::MarkInUse(typename EntryList::iterator entry, bool inUse)
{
    // Acting only on a change keeps the idle sum exact: releasing a 4096-byte buffer adds 4096
    // once, however often it is released.
    if (entry->inUse == inUse) {
        return;
    }
    entry->inUse = inUse;
    if (inUse) {
        m_IdleKeySum -= uint64_t(entry->key);
    } else {
        m_IdleKeySum += uint64_t(entry->key);
    }
}

// The members are defined in this file, so only these two instantiations exist for other files to
// link against.
template class BaseCachedAllocator<uint64_t, RHI::Buffer>;
template class BaseCachedAllocator<uint64_t, RHI::DescriptorHeap>;

void BufferCachedAllocator::Release(RHI::Buffer* buffer)
{
    BaseCachedAllocator::Release(buffer);
    // With a 1 GiB budget, a released 1.5 GiB buffer is evicted directly, because it now sits at
    // the front and TrimIdle, walking from the back, would first evict every other idle buffer.
    // Releasing 800 MiB while 600 MiB is idle instead evicts the oldest idle buffers.
    if (IdleKeySum() > m_IdleByteBudget) {
        EvictIfFreeAndAbove(buffer, m_IdleByteBudget);
        TrimIdle(m_IdleByteBudget);
    }
}

void BufferCachedAllocator::DestroyResource(RHI::Buffer* buffer)
{
    if (m_RHI != nullptr) {
        m_RHI->ReleaseBuffer(buffer);
    }
}

DescriptorHeapCachedAllocator::~DescriptorHeapCachedAllocator()
{
    // Empties the pending list first; ReleaseAll then destroys every heap, in use or not.
    ReleasePending();
    ReleaseAll();
}

void DescriptorHeapCachedAllocator::Release(RHI::DescriptorHeap* heap)
{
    // A heap queued twice is harmless: the second base Release finds it already free.
    m_Pending.push_back(heap);
}

void DescriptorHeapCachedAllocator::DestroyResource(RHI::DescriptorHeap* heap)
{
    if (m_RHI != nullptr) {
        m_RHI->ReleaseDescriptorHeap(heap);
    }
}

void DescriptorHeapCachedAllocator::ReleasePending()
{
    for (RHI::DescriptorHeap* heap : m_Pending) {
        // The qualified call avoids this class's Release, which would append to m_Pending during
        // this loop.
        BaseCachedAllocator::Release(heap);
    }
    m_Pending.clear();
}

} // namespace Velmar::QM::Compression
