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

struct DebugMetadata {
    virtual ~DebugMetadata() = default;
    std::string name;
};

struct BufferDebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::Buffer;
    using Handle = Buffer;
    using InternalHandle = BufferInternal;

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

struct Texture2DDebugMetadata final : TextureDebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::Texture2D;
    using Handle = Texture2D;
    using InternalHandle = Texture2DInternal;
};

struct Texture3DDebugMetadata final : TextureDebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::Texture3D;
    using Handle = Texture3D;
    using InternalHandle = Texture3DInternal;
};

struct SamplerDebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::Sampler;
    using Handle = Sampler;
    using InternalHandle = SamplerInternal;
};

struct ComputePSODebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::ComputePSO;
    using Handle = ComputePSO;
    using InternalHandle = ComputePSOInternal;
};

struct GraphicsPSODebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::GraphicsPSO;
    using Handle = GraphicsPSO;
    using InternalHandle = GraphicsPSOInternal;
};

struct DescriptorHeapDebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::DescriptorHeap;
    using Handle = DescriptorHeap;
    using InternalHandle = DescriptorHeapInternal;

    // Slots addressable in each set (largest binding + 1). 64-bit: binding 0xFFFFFFFF must not wrap.
    std::vector<uint64_t> setSizes;
    // False for a clone of a heap the layer did not know: its sets are not checked.
    bool layoutKnown = true;
};

struct QueryHeapDebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::QueryHeap;
    using Handle = QueryHeap;
    using InternalHandle = QueryHeapInternal;

    uint64_t queryCount = 0;
    QueryHeapType heapType = QueryHeapType::Timestamp;
};

struct FramebufferDebugMetadata final : DebugMetadata {
    static constexpr RecordType RECORD_TYPE = RecordType::Framebuffer;
    using Handle = Framebuffer;
    using InternalHandle = FramebufferInternal;

    uint64_t renderTargetsCount = 0;
    bool depthStencilBound = false;
};

} // namespace Velmar::RHI::Layers
