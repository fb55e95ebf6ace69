/*
 * Both functions ask their cache first, keyed by a single number: the byte size, or the
 * storage-slot count. Only on a miss do they create the resource through the runtime the cache
 * holds, then register it under the same key before returning it. A missing runtime or a failed
 * creation returns null and leaves the cache as it was.
 */
#include "kernix/KernixResourceAllocator.h"

namespace Velmar::QM::Compression::KernixResourceAllocator {

RHI::Buffer* AllocateBuffer(BufferCachedAllocator& cache, uint64_t size, RHI::ResourceHeapType /*heapType*/,
                            RHI::ResourceUsage usage, uint32_t structuredStride, const char* name)
{
    if (RHI::Buffer* cached = cache.Acquire(size)) {
        return cached;
    }
    RHI::RHIRuntime* rhi = cache.GetRHI();
    if (rhi == nullptr) {
        return nullptr;
    }
    RHI::Buffer* buffer = nullptr;
    const ReturnCode rc = rhi->CreateBuffer(size, RHI::ResourceHeapType::Default, usage, structuredStride, name, &buffer);
    if (rc != VRHI_SUCCESS || buffer == nullptr) {
        return nullptr;
    }
    // Registered under the requested size, so a later Acquire of that size can find it.
    cache.Insert(size, buffer);
    return buffer;
}

RHI::DescriptorHeap* AllocateDescriptorHeap(DescriptorHeapCachedAllocator& cache, uint64_t storageBufferCount)
{
    if (RHI::DescriptorHeap* cached = cache.Acquire(storageBufferCount)) {
        return cached;
    }
    RHI::RHIRuntime* rhi = cache.GetRHI();
    if (rhi == nullptr) {
        return nullptr;
    }
    RHI::DescriptorBinding constantBinding{};
    constantBinding.binding = 0;
    constantBinding.type = RHI::DescriptorType::CBV;
    // Storage bindings are numbered from 0 within set 1, apart from the constant binding 0 of set
    // 0; a count of 3 gives bindings 0, 1 and 2.
    std::vector<RHI::DescriptorBinding> storageBindings(storageBufferCount);
    for (uint64_t j = 0; j < storageBufferCount; ++j) {
        storageBindings[j].binding = uint32_t(j);
        storageBindings[j].type = RHI::DescriptorType::BufferUAV;
    }
    RHI::DescriptorSetDesc sets[2]{};
    sets[0].bindingsCount = 1;
    sets[0].bindings = &constantBinding;
    sets[1].bindingsCount = storageBufferCount;
    // The set points into the local vector, which lives until CreateDescriptorHeap has returned.
    sets[1].bindings = storageBindings.data();
    RHI::DescriptorHeapDesc desc{};
    desc.descriptorSetsCount = 2;
    desc.descriptorSets = sets;

    RHI::DescriptorHeap* heap = nullptr;
    const ReturnCode rc = rhi->CreateDescriptorHeap(RHI::DescriptorHeapType::CBVSRVUAV, desc, "Heap", &heap);
    if (rc != VRHI_SUCCESS || heap == nullptr) {
        return nullptr;
    }
    // Keyed by slot count alone, so any later request for the same count can be served by this
    // heap.
    cache.Insert(storageBufferCount, heap);
    return heap;
}

} // namespace Velmar::QM::Compression::KernixResourceAllocator
