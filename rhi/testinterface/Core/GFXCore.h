// What a Vulkan or Direct3D 12 runtime needs from a device: the host's (through a callback table) or the
// library's standalone one. Native handles are spelled as Vulkan and Direct3D 12 declare them.
#pragma once

#include <Velmar/VelmarRHI.h>

namespace Velmar::RHI::Integration {

class GFXCore {
public:
    virtual ~GFXCore() = default;
    virtual GFXAPI GetGFXAPI() = 0;
};

class VulkanGFXCore : public GFXCore {
public:
    virtual VkInstance_T* GetInstance() = 0;
    virtual VkDevice_T* GetDevice() = 0;
    virtual VkPhysicalDevice_T* GetPhysicalDevice() = 0;
    // Command buffer of the open recording.
    virtual VkCommandBuffer_T* GetCommandBuffer() = 0;
    virtual VelmarVkVoidFunction GetInstanceProcAddr(const char* name) = 0;
    // Value the open recording (or the next one, when none is open) reaches on completion.
    virtual uint64_t GetCurrentFenceValue() = 0;
    // Highest value known to be reached.
    virtual uint64_t GetCompletedFenceValue() = 0;
    virtual ReturnCode GetBufferInfo(uint64_t resourceHandle, VulkanBufferInfo* info) = 0;
    // layout: the VkImageLayout in which the runtime will use the image or last left it.
    virtual ReturnCode GetTextureInfo(uint64_t resourceHandle, uint32_t layout, VulkanTextureInfo* info) = 0;
    virtual ReturnCode StartRecording() = 0;
    // Ends and submits the recording; fence receives a fence signalled on completion.
    virtual ReturnCode StopRecording(VkFence_T** fence) = 0;
};

class D3D12GFXCore : public GFXCore {
public:
    virtual ID3D12Device* GetDevice() = 0;
    virtual ID3D12GraphicsCommandList* GetCommandList() = 0;
    virtual ID3D12Fence* GetFence() = 0;
    virtual uint64_t GetCurrentFenceValue() = 0;
    virtual ID3D12CommandQueue* GetCommandQueue() = 0;
    virtual ReturnCode GetBufferResource(uint64_t resourceHandle, ID3D12Resource** resource) = 0;
    virtual ReturnCode GetTexture2DResource(uint64_t resourceHandle, ID3D12Resource** resource) = 0;
    virtual ReturnCode GetTexture3DResource(uint64_t resourceHandle, ID3D12Resource** resource) = 0;
    virtual ReturnCode StartRecording() = 0;
    // completionEvent receives an event (a HANDLE) set when the work completes; the caller closes it.
    virtual ReturnCode StopRecording(uint64_t recordsCount, const D3D12ResourceStateRecord* records,
                                     void** completionEvent) = 0;
};

} // namespace Velmar::RHI::Integration
