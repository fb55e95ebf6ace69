/*
 * Builds the descriptor layout shared by every kernel, and creates buffers and descriptor heaps
 * only when the cache has none to give. Each allocator asks its cache first, by byte size or by
 * storage-buffer count. On a miss it creates the resource through the cache's RHI runtime and
 * inserts it under that same key.
 */
#include "Runtime/KernixResourceAllocator.h"

namespace Velmar::QM::Compression {

KXDescriptorLayout::KXDescriptorLayout(uint64_t storageBufferCount) : m_StorageBindings(storageBufferCount)
{
    m_ConstantBinding.binding = 0;
    m_ConstantBinding.type = RHI::DescriptorType::CBV;
    for (uint64_t j = 0; j < storageBufferCount; ++j) {
        m_StorageBindings[j].binding = uint32_t(j);
        m_StorageBindings[j].type = RHI::DescriptorType::BufferUAV;
    }
    // Set 1 points into m_StorageBindings, which is sized once in the initialiser and never
    // resized, so the pointer stays valid for the layout's life.
    m_Sets[0].bindingsCount = 1;
    m_Sets[0].bindings = &m_ConstantBinding;
    m_Sets[1].bindingsCount = storageBufferCount;
    m_Sets[1].bindings = m_StorageBindings.data();
}

// The returned description points at m_Sets, so it is valid only while this layout lives;
// AllocateDescriptorHeap keeps its layout alive across CreateDescriptorHeap.
RHI::DescriptorHeapDesc KXDescriptorLayout::HeapDesc() const
{
    RHI::DescriptorHeapDesc desc{};
    desc.descriptorSetsCount = SET_COUNT;
    desc.descriptorSets = m_Sets;
    return desc;
}

} // namespace Velmar::QM::Compression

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
    // A success code with no buffer also yields null, so callers see either null or a created
    // buffer that is also in the cache.
    if (rc != VRHI_SUCCESS || buffer == nullptr) {
        return nullptr;
    }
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
    // The heap is built from the same layout as the kernels' pipelines, so a heap keyed by
    // storage-buffer count matches any kernel with that many storage buffers.
    const KXDescriptorLayout layout(storageBufferCount);
    RHI::DescriptorHeap* heap = nullptr;
    const ReturnCode rc = rhi->CreateDescriptorHeap(RHI::DescriptorHeapType::CBVSRVUAV, layout.HeapDesc(), "Heap", &heap);
    if (rc != VRHI_SUCCESS || heap == nullptr) {
        return nullptr;
    }
    cache.Insert(storageBufferCount, heap);
    return heap;
}

} // namespace Velmar::QM::Compression::KernixResourceAllocator
