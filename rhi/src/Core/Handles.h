// Opaque handles handed out by a runtime, and the internal classes every runtime derives its objects from.
#pragma once

#include <Velmar/VelmarRHI.h>

namespace Velmar::RHI {

// Root of the three resource handles: GetResourceType lets code that holds only a Resource tell a
// buffer from a texture before casting.
class Resource {
public:
    virtual ~Resource() = default;
    virtual ResourceType GetResourceType() const = 0;
};

// These classes are empty, but each kind is a distinct type, so a handle of one kind cannot be
// passed where another is expected.
class Buffer : public Resource {};
class Texture2D : public Resource {};
class Texture3D : public Resource {};

// Each non-resource handle has only a virtual destructor, so a runtime's derived object is
// destroyed fully through the handle pointer.
class Sampler {
public:
    virtual ~Sampler() = default;
};
class DescriptorHeap {
public:
    virtual ~DescriptorHeap() = default;
};
class QueryHeap {
public:
    virtual ~QueryHeap() = default;
};
class Framebuffer {
public:
    virtual ~Framebuffer() = default;
};
class ComputePSO {
public:
    virtual ~ComputePSO() = default;
};
class GraphicsPSO {
public:
    virtual ~GraphicsPSO() = default;
};

// debugMetadata belongs to the validation layer; the handle never frees it.
class BufferInternal : public Buffer {
public:
    // The Internal classes fix the kind by class, so a backend object derived from them never
    // answers it itself.
    ResourceType GetResourceType() const override { return ResourceType::Buffer; }
    void* debugMetadata = nullptr;
};
class Texture2DInternal : public Texture2D {
public:
    ResourceType GetResourceType() const override { return ResourceType::Texture2D; }
    void* debugMetadata = nullptr;
};
class Texture3DInternal : public Texture3D {
public:
    ResourceType GetResourceType() const override { return ResourceType::Texture3D; }
    void* debugMetadata = nullptr;
};
// The non-resource Internal classes add only the metadata slot and report no kind.
class SamplerInternal : public Sampler {
public:
    void* debugMetadata = nullptr;
};
class DescriptorHeapInternal : public DescriptorHeap {
public:
    void* debugMetadata = nullptr;
};
class QueryHeapInternal : public QueryHeap {
public:
    void* debugMetadata = nullptr;
};
class FramebufferInternal : public Framebuffer {
public:
    void* debugMetadata = nullptr;
};
class ComputePSOInternal : public ComputePSO {
public:
    void* debugMetadata = nullptr;
};
class GraphicsPSOInternal : public GraphicsPSO {
public:
    void* debugMetadata = nullptr;
};

} // namespace Velmar::RHI
