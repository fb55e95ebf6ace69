// What the validation layer remembers about each live object a runtime handed out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Handles.h"

namespace Velmar::RHI::Layers {

enum class RecordType : uint32_t {
    Buffer = 0,
    Texture2D = 1,
    Texture3D = 2,
    Sampler = 3,
    ComputePSO = 4,
    GraphicsPSO = 5,
    DescriptorHeap = 6,
    QueryHeap = 7,
    Framebuffer = 8,
    Count
};

// The kind as the leak and unknown-handle reports name it.
std::string_view GetRecordKindName(RecordType type);

// Stride of a registered buffer until its first view tells it.
inline constexpr uint32_t UNKNOWN_STRUCTURED_STRIDE = 0xFFFFFFFFu;
// Size of a registered buffer: the host's object is never asked.
inline constexpr uint64_t REGISTERED_BUFFER_SIZE = 0xFFFFFFFFu;

// Ties a metadata type to its record type and to the handle classes the layer casts to.
template <RecordType TYPE, class THandle, class TInternalHandle>
struct RecordKind {
    static constexpr RecordType RECORD_TYPE = TYPE;
    using Handle = THandle;
    using InternalHandle = TInternalHandle;
};

struct DebugMetadata {
    virtual ~DebugMetadata() = default;
    std::string name;
};

struct BufferDebugMetadata final : DebugMetadata, RecordKind<RecordType::Buffer, Buffer, BufferInternal> {
    ResourceHeapType heapType = ResourceHeapType::Default;
    ResourceUsage usage = ResourceUsage::None;
    uint64_t size = 0;
    uint32_t structuredStride = 0;
    bool structuredSRV = false;
    bool formattedSRV = false;
    bool structuredUAV = false;
    bool formattedUAV = false;
    bool CBVInitialized = false;
};

struct TextureDebugMetadata : DebugMetadata {
    bool SRVInitialized = false;
    bool UAVInitialized = false;
};

struct Texture2DDebugMetadata final : TextureDebugMetadata,
    RecordKind<RecordType::Texture2D, Texture2D, Texture2DInternal> {};

struct Texture3DDebugMetadata final : TextureDebugMetadata,
    RecordKind<RecordType::Texture3D, Texture3D, Texture3DInternal> {};

struct SamplerDebugMetadata final : DebugMetadata, RecordKind<RecordType::Sampler, Sampler, SamplerInternal> {};

struct ComputePSODebugMetadata final : DebugMetadata,
    RecordKind<RecordType::ComputePSO, ComputePSO, ComputePSOInternal> {};

struct GraphicsPSODebugMetadata final : DebugMetadata,
    RecordKind<RecordType::GraphicsPSO, GraphicsPSO, GraphicsPSOInternal> {};

struct DescriptorHeapDebugMetadata final : DebugMetadata,
    RecordKind<RecordType::DescriptorHeap, DescriptorHeap, DescriptorHeapInternal> {
    // Slots addressable in each set (largest binding + 1). 64-bit: binding 0xFFFFFFFF must not wrap.
    std::vector<uint64_t> setSizes;
    // False for a clone of a heap the layer did not know: its sets are not checked.
    bool layoutKnown = true;
};

struct QueryHeapDebugMetadata final : DebugMetadata, RecordKind<RecordType::QueryHeap, QueryHeap, QueryHeapInternal> {
    uint64_t queryCount = 0;
    QueryHeapType heapType = QueryHeapType::Timestamp;
};

struct FramebufferDebugMetadata final : DebugMetadata,
    RecordKind<RecordType::Framebuffer, Framebuffer, FramebufferInternal> {
    uint64_t renderTargetsCount = 0;
    bool depthStencilBound = false;
};

} // namespace Velmar::RHI::Layers
