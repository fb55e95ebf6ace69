// Resources, registration of host resources, views, samplers and framebuffers.
//
// Not built yet: every operation below answers VRHI_NOT_SUPPORTED (the releases VRHI_SUCCESS) until
// its native implementation lands here.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

namespace Velmar::RHI::APID3D12 {

// Host buffer from the core's GetBufferResource; tracked per recording in the state table.
ReturnCode D3D12RHI::RegisterBuffer(uint64_t, const char*, Buffer**)
{
    return VRHI_NOT_SUPPORTED;
}

// Host textures from GetTexture2DResource / GetTexture3DResource.
ReturnCode D3D12RHI::RegisterTexture2D(uint64_t, const char*, Texture2D**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::RegisterTexture3D(uint64_t, const char*, Texture3D**)
{
    return VRHI_NOT_SUPPORTED;
}

// Committed buffer on the heap asked for; its creation state is kept in the handle (D3D12Buffer).
ReturnCode D3D12RHI::CreateBuffer(uint64_t, ResourceHeapType, ResourceUsage, uint32_t, const char*, Buffer**)
{
    return VRHI_NOT_SUPPORTED;
}

// Committed textures; their state is kept in the handle like a buffer's.
ReturnCode D3D12RHI::CreateTexture2D(uint64_t, uint64_t, uint64_t, TextureFormat, ResourceUsage, const char*,
                                     Texture2D**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::CreateTexture3D(uint64_t, uint64_t, uint64_t, uint64_t, TextureFormat, ResourceUsage,
                                     const char*, Texture3D**)
{
    return VRHI_NOT_SUPPORTED;
}

// Samplers are static in the root signatures: the handle carries nothing native.
ReturnCode D3D12RHI::CreateSampler(SamplerAddressMode, SamplerFilter, uint64_t, const DescriptorLocation*,
                                   const char*, Sampler**)
{
    return VRHI_NOT_SUPPORTED;
}

// Runtime-created resources: EnqueueRelease of the native resource, then delete the handle; host
// resources: delete the handle only.
ReturnCode D3D12RHI::ReleaseBuffer(Buffer*)
{
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseTexture2D(Texture2D*)
{
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseTexture3D(Texture3D*)
{
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::ReleaseSampler(Sampler*)
{
    return VRHI_SUCCESS;
}

// RTV/DSV heaps of the framebuffer; their release goes through EnqueueRelease.
ReturnCode D3D12RHI::CreateFramebuffer(uint64_t, Texture2D**, Texture2D*, const char*, Framebuffer**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::ReleaseFramebuffer(Framebuffer*)
{
    return VRHI_SUCCESS;
}

// Views are written into the CPU heap and the shader-visible heap at each location.
ReturnCode D3D12RHI::InitializeSRV(Buffer*, BufferViewDesc, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::InitializeSRV(Texture2D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::InitializeSRV(Texture3D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::InitializeUAV(Buffer*, BufferViewDesc, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::InitializeUAV(Texture2D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::InitializeUAV(Texture3D*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12RHI::InitializeCBV(Buffer*, uint64_t, const DescriptorLocation*)
{
    return VRHI_NOT_SUPPORTED;
}

// Releases a runtime-created buffer's native resource at once (temporary buffers whose work is known to
// have completed) and deletes the handle.
void D3D12RHI::DestroyBufferImmediately(Buffer*) {}

} // namespace Velmar::RHI::APID3D12
