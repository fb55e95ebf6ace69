// A Vulkan runtime on lavapipe for the resource, descriptor and command tests: either on the standalone
// device, or on a host core of the test's own that wraps that device, answers for buffers and images
// the test made itself, and can pretend that host-visible memory is not coherent.
#pragma once

#include "VulkanTesting/VulkanValidationLog.h"
#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanRHI.h"
#include "Vulkan/VulkanResources.h"
#include "Vulkan/VulkanStandaloneGFXCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Velmar::RHI::Tests {

// Host core over a standalone device. Host resources are created through the runtime's entry points,
// so they exist only after the runtime's Initialize.
class ShimmedHostCore final : public Integration::VulkanGFXCore {
public:
    explicit ShimmedHostCore(Standalone::Vulkan::VulkanStandaloneGFXCore* device, bool nonCoherentShim);

    GFXAPI GetGFXAPI() override { return GFXAPI::Vulkan; }
    VkInstance_T* GetInstance() override { return m_Device->GetInstance(); }
    VkDevice_T* GetDevice() override { return m_Device->GetDevice(); }
    VkPhysicalDevice_T* GetPhysicalDevice() override { return m_Device->GetPhysicalDevice(); }
    VkCommandBuffer_T* GetCommandBuffer() override { return m_Device->GetCommandBuffer(); }
    VelmarVkVoidFunction GetInstanceProcAddr(const char* name) override;
    uint64_t GetCurrentFenceValue() override { return m_Device->GetCurrentFenceValue(); }
    uint64_t GetCompletedFenceValue() override { return m_Device->GetCompletedFenceValue(); }
    ReturnCode GetBufferInfo(uint64_t resourceHandle, VulkanBufferInfo* info) override;
    ReturnCode GetTextureInfo(uint64_t resourceHandle, uint32_t layout, VulkanTextureInfo* info) override;
    ReturnCode StartRecording() override { return m_Device->StartRecording(); }
    ReturnCode StopRecording(VkFence_T** fence) override { return m_Device->StopRecording(fence); }

    // A buffer placed memoryOffset bytes into a host-visible allocation, mapped persistently when mapped.
    uint64_t CreateHostBuffer(uint64_t size, uint64_t memoryOffset, bool mapped);
    // A 3D single-channel float image that can be sampled and uploaded to.
    uint64_t CreateHostImage3D(uint32_t width, uint32_t height, uint32_t depth);
    void DestroyHostResources();
    void* GetMapping(uint64_t handle) const { return m_Buffers.at(handle).info.mappedData; }

    // Layouts the runtime reported for a handle through GetTextureInfo, in call order.
    std::vector<uint32_t> reportedLayouts;

    struct Range {
        uint64_t offset;
        uint64_t size;
        uint64_t memorySize;
    };
    // Ranges flushed and invalidated while the shim was on, with the size of their allocation.
    static inline std::vector<Range> ms_FlushedRanges;
    static inline std::vector<Range> ms_InvalidatedRanges;
    static inline std::map<VkDeviceMemory, uint64_t> ms_MemorySizes;

private:
    struct HostBuffer {
        VulkanBufferInfo info;
    };
    struct HostImage {
        VulkanTextureInfo info;
    };
    Standalone::Vulkan::VulkanStandaloneGFXCore* m_Device;
    bool m_Shim;
    uint64_t m_NextHandle = 1;
    std::map<uint64_t, HostBuffer> m_Buffers;
    std::map<uint64_t, HostImage> m_Images;
};

// The one-triangle pipeline of the draw tests (Triangle.vert, Green.frag), for an RGBA8 target and
// optionally a D32FloatS8Uint depth buffer. Entry points are left to the default.
GraphicsPSODesc TriangleDesc(bool depth);

class VulkanCommandsTest : public VulkanValidatedTest {
protected:
    // Runtime on the standalone device, or on a ShimmedHostCore over it.
    void StartRuntime(bool hostCore = false, bool nonCoherentShim = false);
    void TearDown() override;

    APIVulkan::VulkanRHI& RHI() { return *m_RHI; }
    Integration::VulkanGFXCore& Core() { return *m_RHI->GetGFXCore(); }

    Buffer* MakeBuffer(uint64_t size, ResourceHeapType heap, ResourceUsage usage);
    std::vector<uint32_t> ReadWords(Buffer* buffer, uint64_t size, uint64_t offset = 0);

    // Heap for ScaleValues.comp: set 0 {0: CBV}, set 1 {0: BufferSRV, 1: BufferUAV}.
    static DescriptorHeapDesc ScaleHeapDesc();
    ComputePSO* MakeScalePSO();
    // Writes constant buffer, source and destination views into the heap.
    void BindScale(DescriptorHeap* heap, Buffer* constants, Buffer* source, Buffer* destination);
    void DispatchScale(DescriptorHeap* heap, ComputePSO* pso, Buffer* constants, Buffer* source, Buffer* destination,
                       uint32_t count);

    APIVulkan::VulkanRHI* m_RHI = nullptr;
    ShimmedHostCore* m_HostCore = nullptr;
    // The host keeps its core alive beyond the runtime, to destroy its own resources last.
    std::shared_ptr<Integration::VulkanGFXCore> m_HostCoreOwner;
    static inline Standalone::Vulkan::VulkanStandaloneGFXCore* ms_Device = nullptr;
};

} // namespace Velmar::RHI::Tests
