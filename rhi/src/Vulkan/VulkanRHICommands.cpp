// Uploads, read-backs, copies, clears, dispatches and draws, each preceded by the barriers it needs.
#include "Vulkan/VulkanRHI.h"

#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanMemory.h"
#include "Vulkan/VulkanRHIInternal.h"
#include "Vulkan/VulkanResources.h"
#include "Vulkan/VulkanResult.h"
#include "Vulkan/VulkanUploadRingBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace Velmar::RHI::APIVulkan {

namespace {

// Records the GPU work of a Vulkan backend: buffer uploads through an upload ring or a temporary
// staging buffer, 3D texture uploads, host read-backs, buffer copies and fills, compute dispatches
// and draws. Each recording method first checks that a command buffer is open and validates its
// arguments. It then gathers every resource it touches into a TransitionRequests, records their
// transitions into the shared m_BarrierBatch, emits its command, and adds host-read barriers for
// host-readable buffers it wrote. GetBufferDataImmediately is the one method here that submits,
// waits on a fence and reopens recording. Staging buffers go to ReleaseBuffer once their copy is
// recorded, or to DestroyNow when the device has not used them or is done with them.
constexpr uint32_t STAGE_DRAW = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
// Depth attachments are used by both fragment-test stages, so their transition must wait for both.
constexpr uint32_t STAGE_DEPTH =
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;

// Unchecked downcast: every Buffer reaching this backend is treated as a VulkanBuffer, and a null
// pointer stays null.
VulkanBuffer* AsBuffer(Buffer* buffer) { return static_cast<VulkanBuffer*>(buffer); }

// Subtracts instead of adding, so offset + size cannot wrap: offset 8, size 8, total 16 passes (8
// <= 16 - 8); offset 12, size 8 fails; a huge offset fails the first test before the subtraction.
// Size 0 at offset == total passes.
bool InRange(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Commands need an open recording; after a failed submission inside GetBufferDataImmediately none is.
bool IsRecording(Integration::VulkanGFXCore& core) { return core.GetCommandBuffer() != VK_NULL_HANDLE; }

// A list that keeps its first N entries inline: the usual command touches a handful of resources.
template <typename T, size_t N>
class SmallList {
public:
    // The inline array fills first. The (N+1)-th value and later ones go to the vector, so index N
    // maps to m_Overflow[0].
    void push_back(const T& value)
    {
        if (m_Size < N) {
            m_Inline[m_Size] = value;
        } else {
            m_Overflow.push_back(value);
        }
        ++m_Size;
    }
    size_t size() const { return m_Size; }
    // No bounds check: callers index only below size().
    T& operator[](size_t i) { return i < N ? m_Inline[i] : m_Overflow[i - N]; }
    const T& operator[](size_t i) const { return i < N ? m_Inline[i] : m_Overflow[i - N]; }

private:
    // Value-initialized, so T must be default-constructible and copy-assignable; unused slots hold
    // zeroed entries.
    std::array<T, N> m_Inline{};
    std::vector<T> m_Overflow;
    // Counts inline and overflow entries together.
    size_t m_Size = 0;
};

// Requests of one recording operation: every resource is transitioned once, with the union of what
// the command does with it.
class TransitionRequests {
public:
    // Repeated uses of one buffer share an entry whose access flags are OR-ed. For example, a
    // buffer bound as CBV and as read-only SRV gets UNIFORM_READ|SHADER_READ. Only entries without
    // stages of their own merge, so an AddBufferAt entry is never widened. The scan is linear.
    void AddBuffer(Buffer* buffer, uint32_t access)
    {
        if (buffer == nullptr) {
            return;
        }
        VulkanBuffer* vk = AsBuffer(buffer);
        for (size_t i = 0; i < m_Buffers.size(); ++i) {
            if (m_Buffers[i].buffer == vk && m_Buffers[i].stages == 0) {
                m_Buffers[i].access |= access;
                return;
            }
        }
        m_Buffers.push_back({vk, access, 0});
    }

    // Repeated uses of one texture at the command's own stages share an entry. Two SRV uses keep
    // SHADER_READ_ONLY_OPTIMAL, while an SRV plus a UAV ends in GENERAL.
    void AddTexture(VulkanTextureData* texture, VkImageLayout layout)
    {
        if (texture == nullptr) {
            return;
        }
        for (size_t i = 0; i < m_Textures.size(); ++i) {
            TextureUse& use = m_Textures[i];
            if (use.texture == texture && use.stages == 0) {
                // Read and written by one command: only GENERAL serves both.
                if (use.layout != layout) {
                    use.layout = VK_IMAGE_LAYOUT_GENERAL;
                }
                return;
            }
        }
        m_Textures.push_back({texture, layout, 0});
    }

    // A UAV buffer gets shader read and write and a UAV texture gets GENERAL; an SRV gets read
    // only. Resource types other than Buffer, Texture2D and Texture3D add nothing.
    void AddResource(Resource* resource, bool unorderedAccess)
    {
        if (resource == nullptr) {
            return;
        }
        const VkImageLayout layout =
            unorderedAccess ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        switch (resource->GetResourceType()) {
        case ResourceType::Buffer:
            AddBuffer(static_cast<Buffer*>(resource),
                      unorderedAccess ? uint32_t{VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT}
                                      : uint32_t{VK_ACCESS_SHADER_READ_BIT});
            break;
        case ResourceType::Texture2D:
            // Casts down through Texture2D to the Vulkan type, which converts implicitly to the
            // VulkanTextureData that AddTexture takes.
            AddTexture(static_cast<VulkanTexture2D*>(static_cast<Texture2D*>(resource)), layout);
            break;
        case ResourceType::Texture3D:
            AddTexture(static_cast<VulkanTexture3D*>(static_cast<Texture3D*>(resource)), layout);
            break;
        default:
            break;
        }
    }

    // A null array is skipped whatever its count says, and null entries are dropped by AddBuffer
    // and AddResource. Because of the merging, the order of CBVs, SRVs and UAVs changes only entry
    // order, not the access or layout that results.
    template <typename Desc>
    void AddBindings(const Desc& desc)
    {
        for (uint64_t i = 0; desc.CBVs != nullptr && i < desc.CBVsCount; ++i) {
            AddBuffer(desc.CBVs[i], VK_ACCESS_UNIFORM_READ_BIT);
        }
        for (uint64_t i = 0; desc.SRVs != nullptr && i < desc.SRVsCount; ++i) {
            AddResource(desc.SRVs[i], false);
        }
        for (uint64_t i = 0; desc.UAVs != nullptr && i < desc.UAVsCount; ++i) {
            AddResource(desc.UAVs[i], true);
        }
    }

    // Transitions everything for stages (buffers) and its own stage for textures; records the batch.
    void Record(Integration::VulkanGFXCore& core, BarrierBatch& batch, uint32_t stages)
    {
        // Every transition recorded here is tagged with the fence value of the recording in
        // progress.
        const uint64_t fence = core.GetCurrentFenceValue();
        for (size_t i = 0; i < m_Buffers.size(); ++i) {
            const BufferUse& use = m_Buffers[i];
            // An entry added with stages of its own keeps them; merged binding entries take the
            // command's stages.
            TransitionTrackedBuffer(batch, *use.buffer, fence, use.stages != 0 ? use.stages : stages, use.access);
        }
        for (size_t i = 0; i < m_Textures.size(); ++i) {
            const TextureUse& use = m_Textures[i];
            TransitionTrackedTexture(batch, *use.texture, fence, use.layout, use.stages != 0 ? use.stages : stages);
        }
        // Flushed before the caller records its command, which every caller here does after
        // Record, so the command runs after the barriers.
        FlushBarriers(batch, core.GetCommandBuffer(), vkCmdPipelineBarrier);
    }

    // A buffer used at stages of its own (vertex input, indirect arguments).
    void AddBufferAt(Buffer* buffer, uint32_t stages, uint32_t access)
    {
        if (buffer == nullptr) {
            return;
        }
        // Always appended, never merged, so a buffer also bound as a CBV, SRV or UAV gets a second
        // entry and a second transition.
        m_Buffers.push_back({AsBuffer(buffer), access, stages});
    }

    // Used for render targets: color at the color-output stage, depth at the fragment-test stages.
    // A null depth-stencil texture adds nothing.
    void AddTextureAt(VulkanTextureData* texture, VkImageLayout layout, uint32_t stages)
    {
        if (texture != nullptr) {
            m_Textures.push_back({texture, layout, stages});
        }
    }

    // Buffers the command writes that the host reads back: their writes are made visible to the host.
    void RecordHostReads(Integration::VulkanGFXCore& core, BarrierBatch& batch) const
    {
        const uint64_t fence = core.GetCurrentFenceValue();
        for (size_t i = 0; i < m_Buffers.size(); ++i) {
            const BufferUse& use = m_Buffers[i];
            // Only written buffers qualify. Vertex, index and indirect entries carry read access
            // only, so they never get a host barrier.
            if (use.buffer->hostReadable && (use.access & VULKAN_WRITE_ACCESS_MASK) != 0) {
                TransitionTrackedBuffer(batch, *use.buffer, fence, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
            }
        }
        // Recorded after the command, so the host barrier orders the command's writes before host
        // reads.
        FlushBarriers(batch, core.GetCommandBuffer(), vkCmdPipelineBarrier);
    }

private:
    // access holds the OR of every request merged into the entry.
    struct BufferUse {
        VulkanBuffer* buffer;
        uint32_t access;
        uint32_t stages; // 0: the command's own stages
    };
    struct TextureUse {
        VulkanTextureData* texture;
        VkImageLayout layout;
        uint32_t stages; // 0: the command's own stages
    };
    // Eight buffer entries and four texture entries stay inline; more spill into the vectors.
    SmallList<BufferUse, 8> m_Buffers;
    SmallList<TextureUse, 4> m_Textures;
};

// One region per call. Offsets and size are checked by the callers with InRange, not here.
void CopyBuffer(VkCommandBuffer commandBuffer, VkBuffer src, uint64_t srcOffset, VkBuffer dst, uint64_t dstOffset,
                uint64_t size)
{
    const VkBufferCopy region{srcOffset, dstOffset, size};
    vkCmdCopyBuffer(commandBuffer, src, dst, 1, &region);
}

// Frees at once, with no fence wait. It is called only on a staging buffer whose fill failed, or
// on a read-back buffer after its fence has been waited on.
void DestroyNow(VulkanBuffer* buffer)
{
    buffer->Release();
    delete buffer;
}

// Copies bytes into a freshly created host-visible buffer.
ReturnCode FillUploadBuffer(VulkanBuffer& buffer, const void* data, uint64_t size)
{
    // Maps from offset 0, widened to whole non-coherent atoms within the allocation, so that the
    // flush of bytes [0, size) lies inside the mapping.
    const MappedRange range = AlignMappedRange(0, size, buffer.nonCoherentAtomSize, buffer.allocation.size);
    void* mapping = nullptr;
    const VkResult mapped = vkMapMemory(buffer.device, buffer.allocation.memory, range.offset, range.size, 0, &mapping);
    // On failure the converted Vulkan result is returned and the caller destroys the buffer.
    if (mapped != VK_SUCCESS || mapping == nullptr) {
        return ToFailureCode(mapped);
    }
    std::memcpy(mapping, data, size);
    // Flushed while still mapped, so host writes reach non-coherent memory before the recorded
    // copy reads them.
    FlushBufferRange(buffer, 0, size);
    vkUnmapMemory(buffer.device, buffer.allocation.memory);
    return VRHI_SUCCESS;
}

// Shared by both upload paths; an empty upload passes and records nothing.
ReturnCode CheckBufferUpload(Integration::VulkanGFXCore& core, Buffer* buffer, const void* data, uint32_t size,
                             uint32_t offset)
{
    if (!IsRecording(core)) {
        return VRHI_FAILED;
    }
    // Null data is allowed only with size 0. The range is checked against the destination buffer's
    // size; for example, offset 12 and size 8 into a 16-byte buffer fail.
    if (buffer == nullptr || (data == nullptr && size != 0) || !InRange(offset, size, AsBuffer(buffer)->size)) {
        return VRHI_INVALID_ARGUMENT;
    }
    return VRHI_SUCCESS;
}

} // namespace

ReturnCode VulkanRHI::InitializeUploadRingBuffer()
{
    // A nothrow allocation, so an exhausted heap becomes VRHI_OUT_OF_HOST_MEMORY instead of an
    // exception.
    auto* ring = new (std::nothrow) VulkanUploadRingBuffer();
    if (ring == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    const ReturnCode status = ring->Initialize(m_GFXCore.get(), this);
    if (status != VRHI_SUCCESS) {
        // A ring that failed to initialize is deleted and not kept. UploadBuffer then finds
        // m_UploadRingBuffer null and takes UploadBufferSlow.
        delete ring;
        return status;
    }
    m_UploadRingBuffer = ring;
    return VRHI_SUCCESS;
}

void VulkanRHI::DestroyUploadRingBuffer()
{
    if (m_UploadRingBuffer != nullptr) {
        m_UploadRingBuffer->Release();
        delete m_UploadRingBuffer;
        // Reset so that a second call does nothing.
        m_UploadRingBuffer = nullptr;
    }
}

ReturnCode VulkanRHI::UploadBuffer(Buffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    if (const ReturnCode status = CheckBufferUpload(*m_GFXCore, buffer, data, size, offset);
        status != VRHI_SUCCESS || size == 0) {
        return status;
    }
    // A full ring, or an upload as large as the ring, goes through a buffer of its own.
    const std::optional<uint64_t> ringOffset =
        m_UploadRingBuffer != nullptr ? m_UploadRingBuffer->Allocate(m_GFXCore.get(), data, size) : std::nullopt;
    if (!ringOffset) {
        return UploadBufferSlow(buffer, data, size, offset);
    }
    // Only the destination gets a transfer-write transition; no barrier is recorded for the ring
    // buffer here.
    TransitionRequests requests;
    requests.AddBuffer(buffer, VK_ACCESS_TRANSFER_WRITE_BIT);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Copies size bytes from the ring buffer at the offset Allocate returned into the destination
    // at offset.
    CopyBuffer(m_GFXCore->GetCommandBuffer(), m_UploadRingBuffer->GetBuffer()->buffer, *ringOffset,
               AsBuffer(buffer)->buffer, offset, size);
    // If the destination is host-readable, the copy's writes are made visible to host reads.
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::UploadBufferSlow(Buffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    if (const ReturnCode status = CheckBufferUpload(*m_GFXCore, buffer, data, size, offset);
        status != VRHI_SUCCESS || size == 0) {
        return status;
    }
    // The staging buffer holds exactly size bytes, and the copy reads it from byte 0.
    Buffer* temporary = nullptr;
    const ReturnCode status =
        CreateBuffer(size, ResourceHeapType::Upload, ResourceUsage::CopySource, 0, "UploadBuffer", &temporary);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    if (const ReturnCode filled = FillUploadBuffer(*AsBuffer(temporary), data, size); filled != VRHI_SUCCESS) {
        // Nothing refers to it yet.
        DestroyNow(AsBuffer(temporary));
        return filled;
    }
    TransitionRequests requests;
    requests.AddBuffer(buffer, VK_ACCESS_TRANSFER_WRITE_BIT);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_TRANSFER_BIT);
    CopyBuffer(m_GFXCore->GetCommandBuffer(), AsBuffer(temporary)->buffer, 0, AsBuffer(buffer)->buffer, offset, size);
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);
    // Destroyed once this recording has completed.
    return ReleaseBuffer(temporary);
}

ReturnCode VulkanRHI::UploadTextureSlow(Texture3D* texture, const UploadData& uploadData)
{
    if (!IsRecording(*m_GFXCore)) {
        return VRHI_FAILED;
    }
    auto* vkTexture = static_cast<VulkanTexture3D*>(texture);
    // Every extent must be non-zero and fit the texture. The copy always starts at texel (0,0,0)
    // of mip 0, layer 0.
    if (vkTexture == nullptr || uploadData.data == nullptr || uploadData.dimensionX == 0 ||
        uploadData.dimensionY == 0 || uploadData.dimensionZ == 0 || uploadData.dimensionX > vkTexture->width ||
        uploadData.dimensionY > vkTexture->height || uploadData.dimensionZ > vkTexture->depth) {
        return VRHI_INVALID_ARGUMENT;
    }
    // A format with unknown texel size gives 0 and is rejected just below.
    const uint64_t texelSize = GetTexelSize(static_cast<VkFormat>(vkTexture->format));
    const uint64_t tightRow = texelSize * uploadData.dimensionX;
    const uint64_t rowPitch = uploadData.rowPitch != 0 ? uploadData.rowPitch : tightRow;
    // The data must hold whole texels per row and cover every row of every slice.
    if (texelSize == 0 || rowPitch < tightRow || rowPitch % texelSize != 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The last row of the last slice need only be tight. For example, texelSize 4, dimensionX 10,
    // dimensionY 3, dimensionZ 2 and rowPitch 64 give tightRow 40 and needed = 64*3*1 + 64*2 + 40
    // = 360 bytes. With rowPitch 0 the pitch is 40 and needed = 240.
    const uint64_t needed =
        rowPitch * uploadData.dimensionY * (uploadData.dimensionZ - 1) + rowPitch * (uploadData.dimensionY - 1) +
        tightRow;
    if (needed > uploadData.dataSize) {
        return VRHI_INVALID_ARGUMENT;
    }
    Buffer* temporary = nullptr;
    // The staging buffer takes all dataSize bytes, even past needed, and the fill copies them all.
    const ReturnCode status = CreateBuffer(uploadData.dataSize, ResourceHeapType::Upload, ResourceUsage::CopySource, 0,
                                           "UploadTextureBuffer", &temporary);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    if (const ReturnCode filled = FillUploadBuffer(*AsBuffer(temporary), uploadData.data, uploadData.dataSize);
        filled != VRHI_SUCCESS) {
        DestroyNow(AsBuffer(temporary));
        return filled;
    }

    TransitionRequests requests;
    // Only the texture is transitioned, to TRANSFER_DST_OPTIMAL, the same layout the copy names.
    requests.AddTexture(vkTexture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_TRANSFER_BIT);

    VkBufferImageCopy region{};
    region.bufferOffset = 0;
    // Vulkan counts the row length in texels: a 64-byte pitch with 4-byte texels is 16. The modulo
    // check above keeps this division exact.
    region.bufferRowLength = static_cast<uint32_t>(rowPitch / texelSize);
    // 0 makes each slice start dimensionY rows after the previous one, the spacing that needed
    // assumes.
    region.bufferImageHeight = 0;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, 0, 0};
    region.imageExtent = {uploadData.dimensionX, uploadData.dimensionY, uploadData.dimensionZ};
    vkCmdCopyBufferToImage(m_GFXCore->GetCommandBuffer(), AsBuffer(temporary)->buffer, vkTexture->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return ReleaseBuffer(temporary);
}

ReturnCode VulkanRHI::GetBufferData(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    // Neither records nor waits: the bytes are whatever the memory holds when it is called. Size 0
    // succeeds once the other checks pass.
    VulkanBuffer* vk = AsBuffer(buffer);
    if (vk == nullptr || (destination == nullptr && size != 0) || !vk->IsHostVisible() ||
        !InRange(offset, size, vk->size)) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (size == 0) {
        return VRHI_SUCCESS;
    }
    // The offset within the whole memory object, so it includes the buffer's place in its
    // allocation.
    const uint64_t memoryOffset = vk->allocation.offset + offset;
    if (vk->allocation.mapping != nullptr) {
        // Invalidated before reading so non-coherent memory shows the device's writes. The
        // persistent mapping is indexed from the start of the memory object.
        InvalidateBufferRange(*vk, offset, size);
        std::memcpy(destination, static_cast<const uint8_t*>(vk->allocation.mapping) + memoryOffset, size);
        return VRHI_SUCCESS;
    }
    // Map whole non-coherent atoms so that the invalidated range lies inside the mapping.
    const MappedRange range = AlignMappedRange(memoryOffset, size, vk->nonCoherentAtomSize, vk->allocation.size);
    void* mapping = nullptr;
    const VkResult mapped = vkMapMemory(vk->device, vk->allocation.memory, range.offset, range.size, 0, &mapping);
    if (mapped != VK_SUCCESS || mapping == nullptr) {
        return ToFailureCode(mapped);
    }
    InvalidateBufferRange(*vk, offset, size);
    // Indexes from the start of the mapped range. For example, allocation offset 256 and offset
    // 100 give memoryOffset 356; if the aligned range starts at 320, the bytes start 36 into the
    // mapping.
    std::memcpy(destination, static_cast<const uint8_t*>(mapping) + (memoryOffset - range.offset), size);
    vkUnmapMemory(vk->device, vk->allocation.memory);
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::GetBufferDataImmediately(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    if (!IsRecording(*m_GFXCore)) {
        return VRHI_FAILED;
    }
    VulkanBuffer* source = AsBuffer(buffer);
    // Unlike GetBufferData, a null destination or size 0 is rejected here, before anything is
    // recorded.
    if (source == nullptr || destination == nullptr || size == 0 || !InRange(offset, size, source->size)) {
        return VRHI_INVALID_ARGUMENT;
    }
    Buffer* temporaryHandle = nullptr;
    // A read-back buffer sized exactly to the request; the copy writes it from byte 0.
    ReturnCode status = CreateBuffer(size, ResourceHeapType::Readback, ResourceUsage::CopyDest, 0,
                                     "ImmediateReadbackBuffer", &temporaryHandle);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    VulkanBuffer* temporary = AsBuffer(temporaryHandle);

    TransitionRequests requests;
    // Two entries: the source for transfer read and the temporary for transfer write, both at the
    // transfer stage.
    requests.AddBuffer(source, VK_ACCESS_TRANSFER_READ_BIT);
    requests.AddBuffer(temporary, VK_ACCESS_TRANSFER_WRITE_BIT);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_TRANSFER_BIT);
    CopyBuffer(m_GFXCore->GetCommandBuffer(), source->buffer, offset, temporary->buffer, 0, size);
    // A fence wait alone does not make the copy's writes visible to the host.
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);

    VkFence fence = VK_NULL_HANDLE;
    // Submits everything recorded so far, this copy included. The fence, if any, signals when that
    // work completes.
    status = m_GFXCore->StopRecording(&fence);
    if (status != VRHI_SUCCESS) {
        // Whatever was submitted may still write it.
        ReleaseBuffer(temporary);
        // Recording is not reopened on this path, so the recording methods here return VRHI_FAILED
        // while no command buffer is open.
        return status;
    }
    // Without a completed wait the copy may not have run: nothing is read.
    if (fence == VK_NULL_HANDLE ||
        vkWaitForFences(m_GFXCore->GetDevice(), 1, &fence, VK_TRUE, UINT64_MAX) != VK_SUCCESS) {
        ReleaseBuffer(temporary);
        // Reopened so that later commands have a command buffer again, even though this read
        // failed.
        m_GFXCore->StartRecording();
        return VRHI_FAILED;
    }
    // The wait has returned, so the copy and its host-read barrier are done and GetBufferData sees
    // the copied bytes.
    status = GetBufferData(temporary, destination, size, 0);
    DestroyNow(temporary);
    // A fresh recording starts only after the read, for the commands that follow.
    m_GFXCore->StartRecording();
    return status;
}

ReturnCode VulkanRHI::CopyBufferRegion(Buffer* dstBuffer, uint32_t dstOffset, Buffer* srcBuffer, uint32_t srcOffset,
                                       uint32_t size)
{
    if (!IsRecording(*m_GFXCore)) {
        return VRHI_FAILED;
    }
    if (dstBuffer == nullptr || srcBuffer == nullptr || size == 0 ||
        !InRange(dstOffset, size, AsBuffer(dstBuffer)->size) || !InRange(srcOffset, size, AsBuffer(srcBuffer)->size)) {
        return VRHI_INVALID_ARGUMENT;
    }
    TransitionRequests requests;
    // If source and destination are one buffer, the two requests merge into one entry with
    // TRANSFER_READ|TRANSFER_WRITE.
    requests.AddBuffer(srcBuffer, VK_ACCESS_TRANSFER_READ_BIT);
    requests.AddBuffer(dstBuffer, VK_ACCESS_TRANSFER_WRITE_BIT);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_TRANSFER_BIT);
    CopyBuffer(m_GFXCore->GetCommandBuffer(), AsBuffer(srcBuffer)->buffer, srcOffset, AsBuffer(dstBuffer)->buffer,
               dstOffset, size);
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::ClearFormattedBuffer(Buffer* buffer, uint32_t bufferSize, uint8_t clearValue,
                                           const DescriptorLocation& /*descriptorLocation*/)
{
    if (!IsRecording(*m_GFXCore)) {
        return VRHI_FAILED;
    }
    VulkanBuffer* vk = AsBuffer(buffer);
    // A bufferSize larger than the buffer is rejected; 0 succeeds without recording anything.
    if (vk == nullptr || bufferSize > vk->size) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (bufferSize == 0) {
        return VRHI_SUCCESS;
    }
    // Fills write whole 32-bit words; the buffer's size is itself a multiple of 4 for every buffer the
    // runtime creates.
    const uint64_t fillSize = std::min<uint64_t>(AlignUp(bufferSize, 4).value_or(UINT64_MAX), AlignDown(vk->size, 4));
    // Only a buffer smaller than 4 bytes gets here: AlignDown gives 0.
    if (fillSize == 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Every element receives clearValue: 16-bit elements take it in both halves of the word.
    uint32_t word = clearValue;
    if (vk->clearFormat == VK_FORMAT_R16_SFLOAT) {
        // clearValue 1 gives word 0x00010001 for R16_SFLOAT and 0x00000001 for any other format,
        // where only the low byte of each word takes the value.
        word |= word << 16;
    }
    TransitionRequests requests;
    requests.AddBuffer(buffer, VK_ACCESS_TRANSFER_WRITE_BIT);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Fills from byte 0 for fillSize bytes, with every 32-bit word set to word.
    vkCmdFillBuffer(m_GFXCore->GetCommandBuffer(), vk->buffer, 0, fillSize, word);
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);
    return VRHI_SUCCESS;
}

namespace {

template <typename Desc>
void BindHeap(VkCommandBuffer commandBuffer, VkPipelineBindPoint bindPoint, VkPipelineLayout layout, const Desc& desc)
{
    // Unchecked cast of the descriptor's heap to the Vulkan heap type.
    const auto* heap = static_cast<const VulkanDescriptorHeap*>(desc.heap);
    if (heap != nullptr && !heap->sets.empty()) {
        // Binds all of the heap's sets starting at set 0, with no dynamic offsets. With no heap or
        // no sets nothing is bound.
        vkCmdBindDescriptorSets(commandBuffer, bindPoint, layout, 0, static_cast<uint32_t>(heap->sets.size()),
                                heap->sets.data(), 0, nullptr);
    }
}

} // namespace

ReturnCode VulkanRHI::Dispatch(const DispatchDesc& desc)
{
    if (!IsRecording(*m_GFXCore)) {
        return VRHI_FAILED;
    }
    const auto* pso = static_cast<const VulkanComputePSO*>(desc.pso);
    if (pso == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    TransitionRequests requests;
    // Bindings are transitioned at the compute-shader stage, the one stage that reads and writes
    // them here.
    requests.AddBindings(desc);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    const VkCommandBuffer commandBuffer = m_GFXCore->GetCommandBuffer();
    BindHeap(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pso->layout, desc);
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pso->pipeline);
    // Group counts are passed through unchanged; a zero count runs no groups.
    vkCmdDispatch(commandBuffer, desc.dimensions.groupCountX, desc.dimensions.groupCountY,
                  desc.dimensions.groupCountZ);
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::DispatchIndirect(const DispatchIndirectDesc& desc)
{
    if (!IsRecording(*m_GFXCore)) {
        return VRHI_FAILED;
    }
    const auto* pso = static_cast<const VulkanComputePSO*>(desc.pso);
    VulkanBuffer* arguments = AsBuffer(desc.indirectArgumentsBuffer);
    // The arguments must fit inside the buffer and start at a multiple of 4 bytes.
    if (pso == nullptr || arguments == nullptr ||
        !InRange(desc.indirectArgumentsOffset, sizeof(DispatchIndirectParams), arguments->size) ||
        desc.indirectArgumentsOffset % 4 != 0) {
        return VRHI_INVALID_ARGUMENT;
    }
    TransitionRequests requests;
    requests.AddBindings(desc);
    // Gets its own entry at the draw-indirect stage, even if it is also bound as an SRV or UAV,
    // since AddBufferAt never merges.
    requests.AddBufferAt(desc.indirectArgumentsBuffer, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT,
                         VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
    requests.Record(*m_GFXCore, m_BarrierBatch, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    const VkCommandBuffer commandBuffer = m_GFXCore->GetCommandBuffer();
    BindHeap(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pso->layout, desc);
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pso->pipeline);
    vkCmdDispatchIndirect(commandBuffer, arguments->buffer, desc.indirectArgumentsOffset);
    requests.RecordHostReads(*m_GFXCore, m_BarrierBatch);
    return VRHI_SUCCESS;
}

namespace {

// Everything a draw does before and after its draw command.
template <typename Desc, typename DrawCommand>
ReturnCode RecordDraw(Integration::VulkanGFXCore& core, BarrierBatch& batch, const Desc& desc, Buffer* indexBuffer,
                      Buffer* argumentsBuffer, DrawCommand&& draw)
{
    if (!IsRecording(core)) {
        return VRHI_FAILED;
    }
    const auto* pso = static_cast<const VulkanGraphicsPSO*>(desc.pso);
    const auto* framebuffer = static_cast<const VulkanFramebuffer*>(desc.framebuffer);
    // A count without an array is rejected, as is a framebuffer whose attachment was released.
    if (pso == nullptr || framebuffer == nullptr || (desc.vertexBuffersCount != 0 && desc.vertexBuffers == nullptr) ||
        (desc.rtClearValuesCount != 0 && desc.rtClearValues == nullptr) || framebuffer->attachmentReleased) {
        return VRHI_INVALID_ARGUMENT;
    }
    TransitionRequests requests;
    requests.AddBindings(desc);
    for (uint64_t i = 0; i < desc.vertexBuffersCount; ++i) {
        requests.AddBufferAt(desc.vertexBuffers[i], VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
                             VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT);
    }
    // A null index or arguments buffer adds nothing, so draws without them pass null.
    requests.AddBufferAt(indexBuffer, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_INDEX_READ_BIT);
    requests.AddBufferAt(argumentsBuffer, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
    for (VulkanTexture2D* target : framebuffer->colorTextures) {
        requests.AddTextureAt(target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    requests.AddTextureAt(framebuffer->depthStencilTexture, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                          STAGE_DEPTH);
    // STAGE_DRAW covers draw-indirect, vertex shader and fragment shader, so bound resources are
    // ready for whichever of them reads them. Targets and vertex input keep their own stages.
    requests.Record(core, batch, STAGE_DRAW);

    const VkCommandBuffer commandBuffer = core.GetCommandBuffer();
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pso->renderPass;
    begin.framebuffer = framebuffer->framebuffer;
    // The render pass always covers the whole framebuffer from (0,0), whatever the viewport.
    begin.renderArea = {{0, 0}, {framebuffer->width, framebuffer->height}};
    vkCmdBeginRenderPass(commandBuffer, &begin, VK_SUBPASS_CONTENTS_INLINE);

    std::vector<VkClearAttachment> clears;
    // Clear values past the framebuffer's color views are ignored. For example, three values and
    // two views clear at most attachments 0 and 1. The index of a value is its attachment slot.
    for (uint64_t i = 0; i < desc.rtClearValuesCount && i < framebuffer->colorViews.size(); ++i) {
        if (desc.rtClearValues[i].clear) {
            VkClearAttachment clear{};
            clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            clear.colorAttachment = static_cast<uint32_t>(i);
            // Four floats, one for each color channel, copied into the attachment's float clear
            // color.
            std::memcpy(clear.clearValue.color.float32, desc.rtClearValues[i].color, sizeof(float) * 4);
            clears.push_back(clear);
        }
    }
    // Depth and stencil clears need a depth-stencil view. One clear entry carries whichever
    // aspects were asked for.
    if (framebuffer->depthStencilView != VK_NULL_HANDLE &&
        (desc.dsClearValues.clearDepth || desc.dsClearValues.clearStencil)) {
        VkClearAttachment clear{};
        if (desc.dsClearValues.clearDepth) {
            clear.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
        }
        if (desc.dsClearValues.clearStencil) {
            clear.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
        }
        clear.clearValue.depthStencil = {desc.dsClearValues.depth, desc.dsClearValues.stencil};
        clears.push_back(clear);
    }
    if (!clears.empty()) {
        // Covers the full framebuffer, starting at layer 0, for one layer.
        const VkClearRect rect{{{0, 0}, {framebuffer->width, framebuffer->height}}, 0, 1};
        vkCmdClearAttachments(commandBuffer, static_cast<uint32_t>(clears.size()), clears.data(), 1, &rect);
    }

    BindHeap(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pso->layout, desc);
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pso->pipeline);
    // Flipped viewport: y grows upwards as in the other backend.
    const VkViewport viewport{desc.viewport.x, desc.viewport.height, desc.viewport.width, -desc.viewport.height,
                              0.0f, 1.0f};
    vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    // Negative origins and sizes are clamped to 0 before conversion. An x of -5 becomes offset 0,
    // and a negative width becomes extent 0.
    const VkRect2D scissor{{std::max(0, static_cast<int32_t>(desc.viewport.x)),
                            std::max(0, static_cast<int32_t>(desc.viewport.y))},
                           {static_cast<uint32_t>(std::max(0.0f, desc.viewport.width)),
                            static_cast<uint32_t>(std::max(0.0f, desc.viewport.height))}};
    vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
    if (desc.vertexBuffersCount != 0) {
        std::vector<VkBuffer> buffers;
        // Every vertex buffer is bound from byte 0, starting at binding 0 in array order.
        std::vector<VkDeviceSize> offsets(desc.vertexBuffersCount, 0);
        for (uint64_t i = 0; i < desc.vertexBuffersCount; ++i) {
            // A null entry is bound as VK_NULL_HANDLE, keeping the binding slots in order.
            buffers.push_back(desc.vertexBuffers[i] != nullptr ? AsBuffer(desc.vertexBuffers[i])->buffer
                                                               : VK_NULL_HANDLE);
        }
        vkCmdBindVertexBuffers(commandBuffer, 0, static_cast<uint32_t>(buffers.size()), buffers.data(),
                               offsets.data());
    }
    if (indexBuffer != nullptr) {
        // Indices are always read as 32-bit values from byte 0.
        vkCmdBindIndexBuffer(commandBuffer, AsBuffer(indexBuffer)->buffer, 0, VK_INDEX_TYPE_UINT32);
    }
    // Runs with the render pass open and pipeline, descriptors, viewport, scissor and buffers
    // bound. The lambdas capture desc by reference, which holds because they run before RecordDraw
    // returns.
    draw(commandBuffer);
    vkCmdEndRenderPass(commandBuffer);
    // Outside the render pass: a host dependency may not be recorded inside one.
    requests.RecordHostReads(core, batch);
    return VRHI_SUCCESS;
}

bool ValidIndirect(Buffer* buffer, uint32_t offset, uint64_t size)
{
    // The argument record must start at a multiple of 4 bytes and fit inside the buffer.
    return buffer != nullptr && offset % 4 == 0 && InRange(offset, size, AsBuffer(buffer)->size);
}

} // namespace

ReturnCode VulkanRHI::DrawInstanced(const DrawInstancedDesc& desc)
{
    return RecordDraw(*m_GFXCore, m_BarrierBatch, desc, nullptr, nullptr, [&desc](VkCommandBuffer commandBuffer) {
        // Counts and first vertex are cast to 32 bits; the first instance is always 0.
        vkCmdDraw(commandBuffer, static_cast<uint32_t>(desc.vertexCountPerInstance),
                  static_cast<uint32_t>(desc.instanceCount), static_cast<uint32_t>(desc.startVertexLocation), 0);
    });
}

ReturnCode VulkanRHI::DrawIndexedInstanced(const DrawIndexedInstancedDesc& desc)
{
    // Checked here because RecordDraw takes a null index buffer to mean a draw without one.
    if (desc.indexBuffer == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return RecordDraw(*m_GFXCore, m_BarrierBatch, desc, desc.indexBuffer, nullptr, [&desc](VkCommandBuffer commandBuffer) {
        vkCmdDrawIndexed(commandBuffer, static_cast<uint32_t>(desc.indexCountPerInstance),
                         static_cast<uint32_t>(desc.instanceCount), static_cast<uint32_t>(desc.startIndexLocation),
                         static_cast<int32_t>(static_cast<uint32_t>(desc.baseVertexLocation)), 0);
    });
}

ReturnCode VulkanRHI::DrawInstancedIndirect(const DrawInstancedIndirectDesc& desc)
{
    // 16 bytes is one VkDrawIndirectCommand, four 32-bit values. One draw is read at that stride.
    if (!ValidIndirect(desc.indirectArgumentsBuffer, desc.indirectArgumentsOffset, 16)) {
        return VRHI_INVALID_ARGUMENT;
    }
    return RecordDraw(*m_GFXCore, m_BarrierBatch, desc, nullptr, desc.indirectArgumentsBuffer, [&desc](VkCommandBuffer commandBuffer) {
        vkCmdDrawIndirect(commandBuffer, AsBuffer(desc.indirectArgumentsBuffer)->buffer, desc.indirectArgumentsOffset,
                          1, 16);
    });
}

ReturnCode VulkanRHI::DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc& desc)
{
    // 20 bytes is one VkDrawIndexedIndirectCommand, five 32-bit values. One draw is read at that
    // stride.
    if (desc.indexBuffer == nullptr || !ValidIndirect(desc.indirectArgumentsBuffer, desc.indirectArgumentsOffset, 20)) {
        return VRHI_INVALID_ARGUMENT;
    }
    return RecordDraw(*m_GFXCore, m_BarrierBatch, desc, desc.indexBuffer, desc.indirectArgumentsBuffer,
                      [&desc](VkCommandBuffer commandBuffer) {
                          vkCmdDrawIndexedIndirect(commandBuffer, AsBuffer(desc.indirectArgumentsBuffer)->buffer,
                                                   desc.indirectArgumentsOffset, 1, 20);
                      });
}

} // namespace Velmar::RHI::APIVulkan
