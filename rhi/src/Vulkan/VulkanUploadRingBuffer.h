// The runtime's 1 MiB upload ring: a persistently mapped upload buffer from which small uploads are
// copied. A region is reused only after the recording that reads it has completed.
#pragma once

#include "Core/GFXCore.h"
#include "Core/GarbageCollectionQueue.h"
#include "Core/UploadRingAllocator.h"

#include <cstdint>
#include <optional>

namespace Velmar::RHI::APIVulkan {

class VulkanBuffer;
class VulkanRHI;

class VulkanUploadRingBuffer final : public GarbageCollectableItem {
public:
    static constexpr uint64_t ms_BufferSize = 0x100000;

    ReturnCode Initialize(Integration::VulkanGFXCore* core, VulkanRHI* runtime);
    // Copies data into the ring and returns its offset there; nothing when the size is 0 or not below
    // the ring's size, or when every free region is still read by pending work.
    std::optional<uint64_t> Allocate(Integration::VulkanGFXCore* core, const void* data, uint64_t size);
    // Destroys the ring's buffer.
    void Release() override;

    VulkanBuffer* GetBuffer() const { return m_Buffer; }

private:
    VulkanBuffer* m_Buffer = nullptr;
    std::optional<UploadRingAllocator> m_Allocator;
};

} // namespace Velmar::RHI::APIVulkan
