// GFX cores made of a host's C callback table. An empty entry is never called: it answers
// VRHI_NOT_SUPPORTED, a null handle or 0.
#pragma once

#include <memory>

#include "Core/GFXCore.h"

namespace Velmar::RHI::CAPI {

class VulkanGFXCoreVTProxy final : public Integration::VulkanGFXCore {
public:
    explicit VulkanGFXCoreVTProxy(const VulkanGFXCoreVT& table) : m_Table(table) {}

    GFXAPI GetGFXAPI() override;
    VkInstance_T* GetInstance() override;
    VkDevice_T* GetDevice() override;
    VkPhysicalDevice_T* GetPhysicalDevice() override;
    VkCommandBuffer_T* GetCommandBuffer() override;
    VelmarVkVoidFunction GetInstanceProcAddr(const char* name) override;
    uint64_t GetCurrentFenceValue() override;
    uint64_t GetCompletedFenceValue() override;
    ReturnCode GetBufferInfo(uint64_t resourceHandle, VulkanBufferInfo* info) override;
    ReturnCode GetTextureInfo(uint64_t resourceHandle, uint32_t layout, VulkanTextureInfo* info) override;
    ReturnCode StartRecording() override;
    ReturnCode StopRecording(VkFence_T** fence) override;

    const VulkanGFXCoreVT& GetTable() const { return m_Table; }

private:
    VulkanGFXCoreVT m_Table;
};

class D3D12GFXCoreVTProxy final : public Integration::D3D12GFXCore {
public:
    explicit D3D12GFXCoreVTProxy(const D3D12GFXCoreVT& table) : m_Table(table) {}

    GFXAPI GetGFXAPI() override;
    ID3D12Device* GetDevice() override;
    ID3D12GraphicsCommandList* GetCommandList() override;
    ID3D12Fence* GetFence() override;
    uint64_t GetCurrentFenceValue() override;
    ID3D12CommandQueue* GetCommandQueue() override;
    ReturnCode GetBufferResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode GetTexture2DResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode GetTexture3DResource(uint64_t resourceHandle, ID3D12Resource** resource) override;
    ReturnCode StartRecording() override;
    ReturnCode StopRecording(uint64_t recordsCount, const D3D12ResourceStateRecord* records,
                             void** completionEvent) override;

    const D3D12GFXCoreVT& GetTable() const { return m_Table; }

private:
    D3D12GFXCoreVT m_Table;
};

// Makes the core proxy that a host table asks for by its GetGFXAPI entry. VRHI_INVALID_ARGUMENT for a
// null table, an empty GetGFXAPI entry or the API 100 or 255; VRHI_NOT_SUPPORTED for an API this build
// cannot proxy. Nothing is made on failure.
ReturnCode CreateGFXCoreProxy(const void* gfxCoreTable, std::shared_ptr<Integration::GFXCore>* core);

} // namespace Velmar::RHI::CAPI
