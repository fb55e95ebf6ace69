/*
 * Wraps a host's C callback table in a Vulkan or Direct3D 12 GFX core: each method calls the
 * matching table entry with the table's user_data and hands back the answer unchanged.
 * CreateGFXCoreProxy copies the host table by value, first reading only its common head to learn
 * the API and then the whole API-specific table, so a proxy keeps no pointer into host memory.
 */
#include "Core/GFXCoreVTProxies.h"

#include <cstring>

#include "Core/NeutralResult.h"

namespace Velmar::RHI::CAPI {

namespace {

// Hosts leave entries they do not implement empty: those are never called.
template <class Ret, class Entry, class... Args>
Ret Call(Entry entry, void* userData, Args... args)
{
    // NeutralResult answers VRHI_NOT_SUPPORTED for status entries, a null handle for pointer
    // entries, 0 for fence values and the zero GFXAPI value for GetGFXAPI.
    if (entry == nullptr) {
        return NeutralResult<Ret>(VRHI_NOT_SUPPORTED);
    }
    // user_data always goes first, so the host gets back the context it stored in its table; the
    // remaining arguments, out pointers included, pass through as given.
    return entry(userData, args...);
}

} // namespace

GFXAPI VulkanGFXCoreVTProxy::GetGFXAPI() { return Call<GFXAPI>(m_Table.GetGFXAPI, m_Table.user_data); }
VkInstance_T* VulkanGFXCoreVTProxy::GetInstance()
{
    return Call<VkInstance_T*>(m_Table.GetInstance, m_Table.user_data);
}
VkDevice_T* VulkanGFXCoreVTProxy::GetDevice() { return Call<VkDevice_T*>(m_Table.GetDevice, m_Table.user_data); }
VkPhysicalDevice_T* VulkanGFXCoreVTProxy::GetPhysicalDevice()
{
    return Call<VkPhysicalDevice_T*>(m_Table.GetPhysicalDevice, m_Table.user_data);
}
VkCommandBuffer_T* VulkanGFXCoreVTProxy::GetCommandBuffer()
{
    return Call<VkCommandBuffer_T*>(m_Table.GetCommandBuffer, m_Table.user_data);
}
VelmarVkVoidFunction VulkanGFXCoreVTProxy::GetInstanceProcAddr(const char* name)
{
    return Call<VelmarVkVoidFunction>(m_Table.GetInstanceProcAddr, m_Table.user_data, name);
}
uint64_t VulkanGFXCoreVTProxy::GetCurrentFenceValue()
{
    // An empty entry answers 0 for either fence value.
    return Call<uint64_t>(m_Table.GetCurrentFenceValue, m_Table.user_data);
}
uint64_t VulkanGFXCoreVTProxy::GetCompletedFenceValue()
{
    return Call<uint64_t>(m_Table.GetCompletedFenceValue, m_Table.user_data);
}
ReturnCode VulkanGFXCoreVTProxy::GetBufferInfo(uint64_t resourceHandle, VulkanBufferInfo* info)
{
    return Call<ReturnCode>(m_Table.GetBufferInfo, m_Table.user_data, resourceHandle, info);
}
ReturnCode VulkanGFXCoreVTProxy::GetTextureInfo(uint64_t resourceHandle, uint32_t layout, VulkanTextureInfo* info)
{
    return Call<ReturnCode>(m_Table.GetTextureInfo, m_Table.user_data, resourceHandle, layout, info);
}
ReturnCode VulkanGFXCoreVTProxy::StartRecording()
{
    return Call<ReturnCode>(m_Table.StartRecording, m_Table.user_data);
}
ReturnCode VulkanGFXCoreVTProxy::StopRecording(VkFence_T** fence)
{
    // The host fills fence; the proxy neither checks nor writes it.
    return Call<ReturnCode>(m_Table.StopRecording, m_Table.user_data, fence);
}

GFXAPI D3D12GFXCoreVTProxy::GetGFXAPI() { return Call<GFXAPI>(m_Table.GetGFXAPI, m_Table.user_data); }
ID3D12Device* D3D12GFXCoreVTProxy::GetDevice() { return Call<ID3D12Device*>(m_Table.GetDevice, m_Table.user_data); }
ID3D12GraphicsCommandList* D3D12GFXCoreVTProxy::GetCommandList()
{
    return Call<ID3D12GraphicsCommandList*>(m_Table.GetCommandList, m_Table.user_data);
}
ID3D12Fence* D3D12GFXCoreVTProxy::GetFence() { return Call<ID3D12Fence*>(m_Table.GetFence, m_Table.user_data); }
uint64_t D3D12GFXCoreVTProxy::GetCurrentFenceValue()
{
    return Call<uint64_t>(m_Table.GetCurrentFenceValue, m_Table.user_data);
}
ID3D12CommandQueue* D3D12GFXCoreVTProxy::GetCommandQueue()
{
    return Call<ID3D12CommandQueue*>(m_Table.GetCommandQueue, m_Table.user_data);
}
ReturnCode D3D12GFXCoreVTProxy::GetBufferResource(uint64_t resourceHandle, ID3D12Resource** resource)
{
    return Call<ReturnCode>(m_Table.GetBufferResource, m_Table.user_data, resourceHandle, resource);
}
ReturnCode D3D12GFXCoreVTProxy::GetTexture2DResource(uint64_t resourceHandle, ID3D12Resource** resource)
{
    return Call<ReturnCode>(m_Table.GetTexture2DResource, m_Table.user_data, resourceHandle, resource);
}
ReturnCode D3D12GFXCoreVTProxy::GetTexture3DResource(uint64_t resourceHandle, ID3D12Resource** resource)
{
    return Call<ReturnCode>(m_Table.GetTexture3DResource, m_Table.user_data, resourceHandle, resource);
}
ReturnCode D3D12GFXCoreVTProxy::StartRecording()
{
    return Call<ReturnCode>(m_Table.StartRecording, m_Table.user_data);
}
ReturnCode D3D12GFXCoreVTProxy::StopRecording(uint64_t recordsCount, const D3D12ResourceStateRecord* records,
                                              void** completionEvent)
{
    // The records array, its count and completionEvent reach the host as given; the proxy does not
    // read or copy them.
    return Call<ReturnCode>(m_Table.StopRecording, m_Table.user_data, recordsCount, records, completionEvent);
}

ReturnCode CreateGFXCoreProxy(const void* gfxCoreTable, std::shared_ptr<Integration::GFXCore>* core)
{
    // Nothing is written to core on any failure path below.
    if (gfxCoreTable == nullptr || core == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    GFXCoreVTHead head;
    // Only the head is copied here, so every host table must begin with the head's layout,
    // whatever API it serves.
    std::memcpy(&head, gfxCoreTable, sizeof(head));
    if (head.GetGFXAPI == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The API is asked of the host once, here at creation; the proxy's own GetGFXAPI asks again on
    // each call.
    const GFXAPI api = head.GetGFXAPI(head.user_data);
    switch (static_cast<uint8_t>(api)) {
    case static_cast<uint8_t>(GFXAPI::Vulkan): {
        VulkanGFXCoreVT table;
        // This copies sizeof(VulkanGFXCoreVT) bytes from the host pointer, so the host's table
        // must be at least that large.
        std::memcpy(&table, gfxCoreTable, sizeof(table));
        *core = std::make_shared<VulkanGFXCoreVTProxy>(table);
        return VRHI_SUCCESS;
    }
#if VELMAR_RHI_D3D12
    // This case exists only in builds with VELMAR_RHI_D3D12; in other builds a Direct3D 12 table
    // reaches default and answers VRHI_NOT_SUPPORTED.
    case static_cast<uint8_t>(GFXAPI::D3D12): {
        D3D12GFXCoreVT table;
        std::memcpy(&table, gfxCoreTable, sizeof(table));
        *core = std::make_shared<D3D12GFXCoreVTProxy>(table);
        return VRHI_SUCCESS;
    }
#endif
    // These two numbers are refused as invalid, the same pair the factory's Create refuses.
    case 100:
    case 255:
        return VRHI_INVALID_ARGUMENT;
    default:
        return VRHI_NOT_SUPPORTED;
    }
}

} // namespace Velmar::RHI::CAPI
