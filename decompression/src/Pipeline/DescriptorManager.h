/*
 * Declares the interface through which the pipeline asks where each buffer's descriptor lives and
 * which heap and layout a dispatch binds, together with a single-heap implementation. Lookups
 * return a vector of locations, and an empty vector means the resource has no descriptor of that
 * kind. Release deletes the object itself, so a manager must be heap-allocated and must not be
 * used after Release.
 */
#pragma once

#include "Pipeline/BindingTable.h"

#include <Velmar/VelmarRHI.h>

#include <vector>

namespace Velmar::RHI {
// A forward declaration is enough because the runtime only appears as a pointer parameter.
class RHIRuntime;
}

namespace Velmar::Autogen {

using DescriptorLocations = std::vector<RHI::DescriptorLocation>;

// The layout of the binding table shared by the five pipelines and the heap that their dispatches bind.
const RHI::DescriptorHeapDesc& GetMasterLayout();

// The lookups return every location a resource's descriptor must be written to. The heap and
// layout accessors take a pipeline ID, so an implementation answers per pipeline.
class IDescriptorManager {
public:
    virtual ~IDescriptorManager() = default;
    // The heap accessors return null until this succeeds.
    virtual ReturnCode Initialize(RHI::RHIRuntime* rhi) = 0;
    // Releases the heap through the runtime, then destroys the manager.
    virtual void Release(RHI::RHIRuntime* rhi) = 0;
    // A new manager whose heap starts as a copy of this one's.
    virtual ReturnCode Clone(RHI::RHIRuntime* rhi, IDescriptorManager** clone) = 0;
    // Returns an empty vector when the buffer has no constant-buffer view.
    virtual DescriptorLocations GetCBVLocations(BufID id) const = 0;
    virtual DescriptorLocations GetTexture3DSRVLocations(Tex3DID id) const = 0;
    virtual DescriptorLocations GetTexture2DSRVLocations(Tex2DID id) const = 0;
    virtual DescriptorLocations GetBufferSRVLocations(BufID id) const = 0;
    virtual DescriptorLocations GetTexture3DUAVLocations(Tex3DID id) const = 0;
    virtual DescriptorLocations GetTexture2DUAVLocations(Tex2DID id) const = 0;
    virtual DescriptorLocations GetBufferUAVLocations(BufID id) const = 0;
    virtual DescriptorLocations GetSamplerLocations(SamplerID id) const = 0;
    // The single-heap implementation has no graphics pipelines, and asserts here.
    virtual RHI::DescriptorHeap* GetGraphicsDescriptorHeap() const = 0;
    virtual RHI::DescriptorHeap* GetComputeDescriptorHeap(ComputePSOID id) const = 0;
    virtual const RHI::DescriptorHeapDesc& GetGraphicsDescriptorLayout() const = 0;
    virtual const RHI::DescriptorHeapDesc& GetComputeDescriptorLayout(ComputePSOID id) const = 0;
};

// One heap with the master layout for every pipeline.
class MonoheapDescriptorManger final : public IDescriptorManager {
public:
    ReturnCode Initialize(RHI::RHIRuntime* rhi) override;
    void Release(RHI::RHIRuntime* rhi) override;
    ReturnCode Clone(RHI::RHIRuntime* rhi, IDescriptorManager** clone) override;
    DescriptorLocations GetCBVLocations(BufID id) const override;
    DescriptorLocations GetTexture3DSRVLocations(Tex3DID id) const override;
    DescriptorLocations GetTexture2DSRVLocations(Tex2DID id) const override;
    DescriptorLocations GetBufferSRVLocations(BufID id) const override;
    DescriptorLocations GetTexture3DUAVLocations(Tex3DID id) const override;
    DescriptorLocations GetTexture2DUAVLocations(Tex2DID id) const override;
    DescriptorLocations GetBufferUAVLocations(BufID id) const override;
    DescriptorLocations GetSamplerLocations(SamplerID id) const override;
    RHI::DescriptorHeap* GetGraphicsDescriptorHeap() const override;
    RHI::DescriptorHeap* GetComputeDescriptorHeap(ComputePSOID id) const override;
    const RHI::DescriptorHeapDesc& GetGraphicsDescriptorLayout() const override;
    const RHI::DescriptorHeapDesc& GetComputeDescriptorLayout(ComputePSOID id) const override;

private:
    // Shared body of the three buffer lookups; only the view class differs between them.
    DescriptorLocations At(BufID id, QM::Decompression::ViewClass viewClass) const;

    // Owned by this manager; it is null until Initialize or Clone succeeds and is freed by
    // Release.
    RHI::DescriptorHeap* m_Heap = nullptr;
};

} // namespace Velmar::Autogen
