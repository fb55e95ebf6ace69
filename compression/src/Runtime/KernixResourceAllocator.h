// Creates what the caches lack: the step between the runtime and the caches.
#pragma once

#include "Runtime/KernixCachedAllocators.h"

#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression {

// The descriptor layout of every kernel, from which both its pipeline and the heaps its dispatches use
// are made: set 0 holds the constant buffer at binding 0, set 1 the kernel's storage buffers at bindings
// 0 to n - 1. Its sets point into the object itself, which therefore stays where it was made.
class KXDescriptorLayout {
public:
    explicit KXDescriptorLayout(uint64_t storageBufferCount);
    KXDescriptorLayout(const KXDescriptorLayout&) = delete;
    KXDescriptorLayout& operator=(const KXDescriptorLayout&) = delete;

    static constexpr uint64_t SET_COUNT = 2;
    const RHI::DescriptorSetDesc* Sets() const { return m_Sets; }
    RHI::DescriptorHeapDesc HeapDesc() const;

private:
    RHI::DescriptorBinding m_ConstantBinding{};
    std::vector<RHI::DescriptorBinding> m_StorageBindings;
    RHI::DescriptorSetDesc m_Sets[SET_COUNT]{};
};

} // namespace Velmar::QM::Compression

namespace Velmar::QM::Compression::KernixResourceAllocator {

// A free cached buffer of `size` bytes, else a new one (heap type Default whatever `heapType` asks);
// null when the runtime creates none. The key is the size alone: a cached buffer serves any request of
// its size, whatever its usage, stride or name.
RHI::Buffer* AllocateBuffer(BufferCachedAllocator& cache, uint64_t size, RHI::ResourceHeapType heapType,
                            RHI::ResourceUsage usage, uint32_t structuredStride, const char* name);

// A free cached heap of the kernel layout with `storageBufferCount` storage buffers (KXDescriptorLayout),
// else a new one named "Heap"; null when the runtime creates none.
RHI::DescriptorHeap* AllocateDescriptorHeap(DescriptorHeapCachedAllocator& cache, uint64_t storageBufferCount);

} // namespace Velmar::QM::Compression::KernixResourceAllocator
