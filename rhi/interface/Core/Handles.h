// Opaque handles handed out by a runtime, and the internal classes every runtime derives its objects from.
#pragma once

#include <Velmar/VelmarRHI.h>

namespace Velmar::RHI {

// GetResourceType tells the three resource kinds apart behind a Resource pointer; the virtual
// destructor lets a runtime delete a derived object through this base.
class Resource {
public:
    virtual ~Resource() = default;
    virtual ResourceType GetResourceType() const = 0;
};

// Empty marker types: a handle's static type alone shows which kind it is.
class Buffer : public Resource {};
class Texture2D : public Resource {};
class Texture3D : public Resource {};

// The other handle kinds carry only a virtual destructor, so their internal objects can be deleted
// through the base pointer.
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
template <class THandle> class HandleInternal : public THandle {
public:
    // Null until the validation layer attaches its own data.
    void* debugMetadata = nullptr;
};
template <class TResource, ResourceType TYPE> class ResourceInternal : public HandleInternal<TResource> {
public:
    // The template argument fixes the answer, so BufferInternal, for example, always returns
    // ResourceType::Buffer.
    ResourceType GetResourceType() const override { return TYPE; }
};

using BufferInternal = ResourceInternal<Buffer, ResourceType::Buffer>;
using Texture2DInternal = ResourceInternal<Texture2D, ResourceType::Texture2D>;
using Texture3DInternal = ResourceInternal<Texture3D, ResourceType::Texture3D>;
using SamplerInternal = HandleInternal<Sampler>;
using DescriptorHeapInternal = HandleInternal<DescriptorHeap>;
using QueryHeapInternal = HandleInternal<QueryHeap>;
using FramebufferInternal = HandleInternal<Framebuffer>;
using ComputePSOInternal = HandleInternal<ComputePSO>;
using GraphicsPSOInternal = HandleInternal<GraphicsPSO>;

} // namespace Velmar::RHI
