// Creates what the caches lack: the step between the runtime and the caches.
#pragma once

#include "kernix/KernixCachedAllocators.h"

#include <cstdint>

namespace Velmar::QM::Compression::KernixResourceAllocator {

// A free cached buffer of `size` bytes, else a new one (heap type Default whatever `heapType` asks);
// null when the runtime creates none. The key is the size alone: a cached buffer serves any request of
// its size, whatever its usage, stride or name.
RHI::Buffer* AllocateBuffer(BufferCachedAllocator& cache, uint64_t size, RHI::ResourceHeapType heapType,
                            RHI::ResourceUsage usage, uint32_t structuredStride, const char* name);

// A free cached heap with one constant-buffer slot (set 0) and `storageBufferCount` storage-buffer slots
// (set 1), else a new one named "Heap"; null when the runtime creates none.
RHI::DescriptorHeap* AllocateDescriptorHeap(DescriptorHeapCachedAllocator& cache, uint64_t storageBufferCount);

} // namespace Velmar::QM::Compression::KernixResourceAllocator
