// GFX core proxies call entry k of the host's table with its user_data and hand the answer back; an
// empty entry is never called.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/GFXCoreVTProxies.h"

namespace Velmar::RHI {
namespace {

using CAPI::D3D12GFXCoreVTProxy;
using CAPI::VulkanGFXCoreVTProxy;

// Shared recording target for the fake entries. Each fake reaches it through the table's user_data
// and appends its own entry number to entries, its integer arguments to values, and its last
// pointer argument to lastPointer. The tests can then check the call order and what was forwarded.
struct CoreHost {
    std::vector<int> entries;
    std::vector<uint64_t> values;  // integer arguments seen
    void* lastPointer = nullptr;
};

// Turns a small integer into a distinct pointer of any type, so a forwarded handle can be compared
// by value; these pointers are never dereferenced.
template <class T>
T* Fake(uintptr_t value)
{
    return reinterpret_cast<T*>(value);
}

// Recovers the CoreHost from the void* user_data that every table entry receives as its first
// argument.
CoreHost* Host(void* userData) { return static_cast<CoreHost*>(userData); }

// Fills every Vulkan entry with a captureless lambda, which converts to a plain function pointer.
// Each lambda logs its number from 1 to 12 and returns a value tied to that number (entry 7
// returns 70, for example), so a proxy that calls the wrong entry answers wrongly.
VulkanGFXCoreVT RecordingVulkanTable(CoreHost& host)
{
    VulkanGFXCoreVT t{};
    t.user_data = &host;
    t.GetGFXAPI = [](void* u) { Host(u)->entries.push_back(1); return GFXAPI::Vulkan; };
    t.GetInstance = [](void* u) { Host(u)->entries.push_back(2); return Fake<VkInstance_T>(0x20); };
    t.GetDevice = [](void* u) { Host(u)->entries.push_back(3); return Fake<VkDevice_T>(0x30); };
    t.GetPhysicalDevice = [](void* u) { Host(u)->entries.push_back(4); return Fake<VkPhysicalDevice_T>(0x40); };
    t.GetCommandBuffer = [](void* u) { Host(u)->entries.push_back(5); return Fake<VkCommandBuffer_T>(0x50); };
    t.GetInstanceProcAddr = [](void* u, const char* name) -> VelmarVkVoidFunction {
        Host(u)->entries.push_back(6);
        // The const_cast is there only so the name fits the void* slot; the test compares it as a
        // pointer and never writes through it.
        Host(u)->lastPointer = const_cast<char*>(name);
        return reinterpret_cast<VelmarVkVoidFunction>(uintptr_t(0x60));
    };
    t.GetCurrentFenceValue = [](void* u) { Host(u)->entries.push_back(7); return uint64_t(70); };
    t.GetCompletedFenceValue = [](void* u) { Host(u)->entries.push_back(8); return uint64_t(80); };
    t.GetBufferInfo = [](void* u, uint64_t handle, VulkanBufferInfo* info) {
        Host(u)->entries.push_back(9);
        Host(u)->values.push_back(handle);
        Host(u)->lastPointer = info;
        return ReturnCode(90);
    };
    t.GetTextureInfo = [](void* u, uint64_t handle, uint32_t layout, VulkanTextureInfo* info) {
        Host(u)->entries.push_back(10);
        Host(u)->values.push_back(handle);
        Host(u)->values.push_back(layout);
        Host(u)->lastPointer = info;
        return ReturnCode(100);
    };
    t.StartRecording = [](void* u) { Host(u)->entries.push_back(11); return ReturnCode(110); };
    t.StopRecording = [](void* u, VkFence_T** fence) {
        Host(u)->entries.push_back(12);
        Host(u)->lastPointer = fence;
        return ReturnCode(120);
    };
    return t;
}

// Each call below goes through the proxy, and each answer is compared with the value the matching
// fake returns. A proxy that called the wrong entry would give another entry's number: 70 where 80
// is expected, for example.
TEST(VulkanGFXCoreProxy, EachOperationCallsItsEntry)
{
    CoreHost host;
    VulkanGFXCoreVT table = RecordingVulkanTable(host);
    VulkanGFXCoreVTProxy proxy(table);
    // Zeroing the caller's table after construction means every answer below must come from the
    // proxy's own copy. If the proxy only kept a reference, every entry would now be null and the
    // calls would get the empty-entry answers instead.
    std::memset(&table, 0, sizeof(table));  // the proxy keeps its own copy
    VulkanBufferInfo bufferInfo{};
    VulkanTextureInfo textureInfo{};
    VkFence_T* fence = nullptr;
    const char* name = "vkCreateBuffer";

    EXPECT_EQ(proxy.GetGFXAPI(), GFXAPI::Vulkan);
    EXPECT_EQ(proxy.GetInstance(), Fake<VkInstance_T>(0x20));
    EXPECT_EQ(proxy.GetDevice(), Fake<VkDevice_T>(0x30));
    EXPECT_EQ(proxy.GetPhysicalDevice(), Fake<VkPhysicalDevice_T>(0x40));
    EXPECT_EQ(proxy.GetCommandBuffer(), Fake<VkCommandBuffer_T>(0x50));
    // The returned function pointer is compared as an integer because 0x60 is only a marker and no
    // function lives there.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(proxy.GetInstanceProcAddr(name)), 0x60u);
    EXPECT_EQ(host.lastPointer, name);
    EXPECT_EQ(proxy.GetCurrentFenceValue(), 70u);
    EXPECT_EQ(proxy.GetCompletedFenceValue(), 80u);
    EXPECT_EQ(proxy.GetBufferInfo(0xB0FF, &bufferInfo), 90u);
    EXPECT_EQ(host.lastPointer, &bufferInfo);
    EXPECT_EQ(proxy.GetTextureInfo(0x7E47, 1, &textureInfo), 100u);
    EXPECT_EQ(host.lastPointer, &textureInfo);
    EXPECT_EQ(proxy.StartRecording(), 110u);
    EXPECT_EQ(proxy.StopRecording(&fence), 120u);
    EXPECT_EQ(host.lastPointer, &fence);

    // Each entry must appear exactly once and in call order, which also shows that no proxy method
    // calls an extra entry.
    EXPECT_EQ(host.entries, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The buffer lookup records its handle, and the texture lookup records its handle and then its
    // layout, giving 0xB0FF, 0x7E47, 1.
    EXPECT_EQ(host.values, (std::vector<uint64_t>{0xB0FF, 0x7E47, 1}));
}

TEST(VulkanGFXCoreProxy, EmptyEntriesAnswerNothing)
{
    // A value-initialized table has every entry null, and so does its user_data. The proxy then
    // answers pointer getters with nullptr, counters with 0, and status operations with
    // VRHI_NOT_SUPPORTED.
    VulkanGFXCoreVTProxy proxy(VulkanGFXCoreVT{});
    VkFence_T* fence = Fake<VkFence_T>(0x99);
    EXPECT_EQ(proxy.GetInstance(), nullptr);
    EXPECT_EQ(proxy.GetCommandBuffer(), nullptr);
    EXPECT_EQ(proxy.GetInstanceProcAddr("x"), nullptr);
    EXPECT_EQ(proxy.GetCompletedFenceValue(), 0u);
    EXPECT_EQ(proxy.GetBufferInfo(1, nullptr), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(proxy.GetTextureInfo(1, 1, nullptr), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(proxy.StartRecording(), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(proxy.StopRecording(&fence), VRHI_NOT_SUPPORTED);
    // With an empty StopRecording entry, the caller's out-fence must be left alone, so the 0x99
    // sentinel survives.
    EXPECT_EQ(fence, Fake<VkFence_T>(0x99));
}

TEST(D3D12GFXCoreProxy, EachOperationCallsItsEntry)
{
    CoreHost host;
    // This table is built inline. The resource lookups ignore their out-pointer, so only the
    // handles are recorded.
    D3D12GFXCoreVT t{};
    t.user_data = &host;
    t.GetGFXAPI = [](void* u) { Host(u)->entries.push_back(1); return GFXAPI::D3D12; };
    t.GetDevice = [](void* u) { Host(u)->entries.push_back(2); return Fake<ID3D12Device>(0x20); };
    t.GetCommandList = [](void* u) { Host(u)->entries.push_back(3); return Fake<ID3D12GraphicsCommandList>(0x30); };
    t.GetFence = [](void* u) { Host(u)->entries.push_back(4); return Fake<ID3D12Fence>(0x40); };
    t.GetCurrentFenceValue = [](void* u) { Host(u)->entries.push_back(5); return uint64_t(50); };
    t.GetCommandQueue = [](void* u) { Host(u)->entries.push_back(6); return Fake<ID3D12CommandQueue>(0x60); };
    t.GetBufferResource = [](void* u, uint64_t h, ID3D12Resource**) {
        Host(u)->entries.push_back(7);
        Host(u)->values.push_back(h);
        return ReturnCode(70);
    };
    t.GetTexture2DResource = [](void* u, uint64_t h, ID3D12Resource**) {
        Host(u)->entries.push_back(8);
        Host(u)->values.push_back(h);
        return ReturnCode(80);
    };
    t.GetTexture3DResource = [](void* u, uint64_t h, ID3D12Resource**) {
        Host(u)->entries.push_back(9);
        Host(u)->values.push_back(h);
        return ReturnCode(90);
    };
    t.StartRecording = [](void* u) { Host(u)->entries.push_back(10); return ReturnCode(100); };
    // Logs the record count and the records pointer, then writes the event out-parameter. That
    // shows the proxy hands the caller's own event slot through to the entry.
    t.StopRecording = [](void* u, uint64_t count, const D3D12ResourceStateRecord* records, void** event) {
        Host(u)->entries.push_back(11);
        Host(u)->values.push_back(count);
        Host(u)->lastPointer = const_cast<D3D12ResourceStateRecord*>(records);
        *event = Fake<void>(0xE7);
        return ReturnCode(110);
    };
    D3D12GFXCoreVTProxy proxy(t);
    ID3D12Resource* resource = nullptr;
    D3D12ResourceStateRecord records[2]{};
    void* event = nullptr;

    EXPECT_EQ(proxy.GetGFXAPI(), GFXAPI::D3D12);
    EXPECT_EQ(proxy.GetDevice(), Fake<ID3D12Device>(0x20));
    EXPECT_EQ(proxy.GetCommandList(), Fake<ID3D12GraphicsCommandList>(0x30));
    EXPECT_EQ(proxy.GetFence(), Fake<ID3D12Fence>(0x40));
    EXPECT_EQ(proxy.GetCurrentFenceValue(), 50u);
    EXPECT_EQ(proxy.GetCommandQueue(), Fake<ID3D12CommandQueue>(0x60));
    EXPECT_EQ(proxy.GetBufferResource(7, &resource), 70u);
    EXPECT_EQ(proxy.GetTexture2DResource(8, &resource), 80u);
    EXPECT_EQ(proxy.GetTexture3DResource(9, &resource), 90u);
    EXPECT_EQ(proxy.StartRecording(), 100u);
    EXPECT_EQ(proxy.StopRecording(2, records, &event), 110u);
    EXPECT_EQ(host.lastPointer, records);
    EXPECT_EQ(event, Fake<void>(0xE7));

    EXPECT_EQ(host.entries, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The handles 7, 8 and 9 from the three resource lookups come first, then StopRecording's
    // record count of 2.
    EXPECT_EQ(host.values, (std::vector<uint64_t>{7, 8, 9, 2}));
}

} // namespace
} // namespace Velmar::RHI
