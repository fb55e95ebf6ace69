/*
 * Hosts a D3D12 device, a direct queue and a fence for tests, and exposes them to the library
 * through a table of captureless callbacks whose user_data is the core. Host resources are kept by
 * handle, with the core holding a reference to each. Each recording gets a fresh allocator and
 * command list. StopRecording closes, executes and signals them, then parks them in a pending list
 * until the fence passes their value and CollectFinished releases them. WaitIdle, StopRecording
 * and the stall handler all take fence values from one shared counter. D3D12RuntimeTest builds a
 * runtime on the table in SetUp and releases it before the core in TearDown.
 */
#include "D3D12Testing/D3D12HostCore.h"
#include "D3D12Testing/D3D12ResourceDescs.h"

#include "D3D12/D3D12Loader.h"

#include <gtest/gtest.h>

namespace Velmar::RHI::Tests {

namespace {

// Nulls the pointer after releasing it, so calling this again on the same member does nothing.
template <class T> void ReleaseCOM(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Valid only for the user_data set in Table, which is the core itself.
D3D12HostCore& CoreOf(void* userData)
{
    return *static_cast<D3D12HostCore*>(userData);
}

} // namespace

ID3D12Device* CreateD3D12TestDevice()
{
    ID3D12Device* device = nullptr;
    // A null adapter asks D3D12CreateDevice for the default adapter. The function is obtained
    // through the loader rather than linked directly.
    const HRESULT result = APID3D12::GetD3D12CreateDevice()(nullptr, D3D12_TEST_FEATURE_LEVEL, IID_PPV_ARGS(&device));
    if (FAILED(result) || !device) {
        ADD_FAILURE() << "D3D12CreateDevice at feature level 11_0 failed: 0x" << std::hex
                      << static_cast<uint32_t>(result);
        return nullptr;
    }
    return device;
}

// The order matters. A list left open by an unstopped recording is closed and dropped, then
// WaitIdle lets queued work finish, so that pending allocators and lists can be freed before the
// queue, fence and device go.
D3D12HostCore::~D3D12HostCore()
{
    if (m_Device) {
        if (m_CommandList) {
            m_CommandList->Close();
        }
        ReleaseCOM(m_CommandList);
        ReleaseCOM(m_Allocator);
        WaitIdle();
    }
    // When Create failed before the fence existed, CollectFinished treats every pending value as
    // completed.
    CollectFinished();
    // The stall handler uses m_Queue and m_Fence, so it is removed before either is released.
    APID3D12::SetNativeWaitStallHandler(nullptr, this);
    for (auto& [handle, resource] : m_HostResources) {
        resource->Release();
    }
    ReleaseCOM(m_Fence);
    ReleaseCOM(m_Queue);
    ReleaseCOM(m_Device);
}

// Each failure records a test failure and returns false. Objects already made are released by the
// destructor.
bool D3D12HostCore::Create()
{
    m_Device = CreateD3D12TestDevice();
    if (!m_Device) {
        return false;
    }
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    if (FAILED(m_Device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&m_Queue)))) {
        ADD_FAILURE() << "CreateCommandQueue failed";
        return false;
    }
    if (FAILED(m_Device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&m_Fence)))) {
        ADD_FAILURE() << "CreateFence failed";
        return false;
    }
    // A signal of its own wakes a fence whose completion libvkd3d has missed.
    APID3D12::SetNativeWaitStallHandler(
        [](void* self) {
            D3D12HostCore& core = *static_cast<D3D12HostCore*>(self);
            // Takes the next value from the shared counter, so it never repeats a value that
            // WaitIdle or StopRecording has signalled.
            core.m_Queue->Signal(core.m_Fence, core.m_NextFenceValue++);
        },
        this);
    return true;
}

// Each entry forwards to the matching member of the core. The runtime built on this table must
// therefore be released before the core, as TearDown does.
D3D12GFXCoreVT D3D12HostCore::Table()
{
    D3D12GFXCoreVT table{};
    table.user_data = this;
    table.GetGFXAPI = [](void* self) { return CoreOf(self).GetGFXAPI(); };
    table.GetDevice = [](void* self) { return CoreOf(self).GetDevice(); };
    table.GetCommandList = [](void* self) { return CoreOf(self).GetCommandList(); };
    table.GetFence = [](void* self) { return CoreOf(self).GetFence(); };
    table.GetCurrentFenceValue = [](void* self) { return CoreOf(self).GetCurrentFenceValue(); };
    table.GetCommandQueue = [](void* self) { return CoreOf(self).GetCommandQueue(); };
    table.GetBufferResource = [](void* self, uint64_t handle, ID3D12Resource** resource) {
        return CoreOf(self).GetBufferResource(handle, resource);
    };
    table.GetTexture2DResource = [](void* self, uint64_t handle, ID3D12Resource** resource) {
        return CoreOf(self).GetTexture2DResource(handle, resource);
    };
    table.GetTexture3DResource = [](void* self, uint64_t handle, ID3D12Resource** resource) {
        return CoreOf(self).GetTexture3DResource(handle, resource);
    };
    table.StartRecording = [](void* self) { return CoreOf(self).StartRecording(); };
    table.StopRecording = [](void* self, uint64_t count, const D3D12ResourceStateRecord* records, void** event) {
        return CoreOf(self).StopRecording(count, records, event);
    };
    return table;
}

// The core holds its own reference, and the caller keeps theirs. Adding the same resource twice
// under one handle leaves one held reference: AddRef raises the count to two extra, then releasing
// the old entry, the same object, brings it back to one.
void D3D12HostCore::AddHostResource(uint64_t handle, ID3D12Resource* resource)
{
    resource->AddRef();
    auto [entry, inserted] = m_HostResources.emplace(handle, resource);
    if (!inserted) {
        entry->second->Release();
        entry->second = resource;
    }
}

// A committed buffer on the default heap. The caller owns the returned reference, and the buffer
// is not registered as a host resource.
ID3D12Resource* D3D12HostCore::CreateBufferResource(uint64_t size, D3D12_RESOURCE_STATES state,
                                                    D3D12_RESOURCE_FLAGS flags)
{
    const D3D12_HEAP_PROPERTIES heap = D3D12Testing::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc = D3D12Testing::BufferResourceDesc(size, flags);
    ID3D12Resource* resource = nullptr;
    if (FAILED(m_Device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                 IID_PPV_ARGS(&resource)))) {
        ADD_FAILURE() << "CreateCommittedResource failed";
        return nullptr;
    }
    return resource;
}

// The value signalled here is the newest issued, so once it is reached every earlier pending
// submission has finished as well, and CollectFinished frees them all.
void D3D12HostCore::WaitIdle()
{
    const uint64_t value = m_NextFenceValue++;
    if (FAILED(m_Queue->Signal(m_Fence, value))) {
        ADD_FAILURE() << "Signal failed";
        return;
    }
    HANDLE event = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    if (event && SUCCEEDED(m_Fence->SetEventOnCompletion(value, event))) {
        WaitForSingleObject(event, INFINITE);
    } else {
        ADD_FAILURE() << "no event to wait on the fence with";
    }
    if (event) {
        CloseHandle(event);
    }
    CollectFinished();
}

// Returns the stored pointer without AddRef. An unknown handle or a null out pointer gives
// VRHI_INVALID_ARGUMENT. The three Get*Resource members share this lookup, so a handle resolves
// whatever kind of resource it names.
ReturnCode D3D12HostCore::LookUp(uint64_t resourceHandle, ID3D12Resource** resource)
{
    const auto entry = m_HostResources.find(resourceHandle);
    if (entry == m_HostResources.end() || !resource) {
        return VRHI_INVALID_ARGUMENT;
    }
    *resource = entry->second;
    return VRHI_SUCCESS;
}

ReturnCode D3D12HostCore::GetBufferResource(uint64_t resourceHandle, ID3D12Resource** resource)
{
    return LookUp(resourceHandle, resource);
}

ReturnCode D3D12HostCore::GetTexture2DResource(uint64_t resourceHandle, ID3D12Resource** resource)
{
    return LookUp(resourceHandle, resource);
}

ReturnCode D3D12HostCore::GetTexture3DResource(uint64_t resourceHandle, ID3D12Resource** resource)
{
    return LookUp(resourceHandle, resource);
}

ReturnCode D3D12HostCore::StartRecording()
{
    // Counts every call, including refused ones. A start while a list is still open is refused.
    ++m_StartCount;
    if (m_CommandList) {
        return VRHI_FAILED;
    }
    if (FAILED(m_Device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&m_Allocator))) ||
        FAILED(m_Device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_Allocator, nullptr,
                                           IID_PPV_ARGS(&m_CommandList)))) {
        // Both are dropped on failure, so a later StartRecording can try again from nothing.
        ReleaseCOM(m_Allocator);
        ReleaseCOM(m_CommandList);
        return VRHI_FAILED;
    }
    return VRHI_SUCCESS;
}

ReturnCode D3D12HostCore::StopRecording(uint64_t recordsCount, const D3D12ResourceStateRecord* records,
                                        void** completionEvent)
{
    // Cleared first so that the caller sees a null event on every failure path.
    if (completionEvent) {
        *completionEvent = nullptr;
    }
    // An injected failure is used once and then cleared. It returns before the open list is
    // touched, so the recording stays open.
    if (m_FailNextStop != VRHI_SUCCESS) {
        const ReturnCode status = m_FailNextStop;
        m_FailNextStop = VRHI_SUCCESS;
        return status;
    }
    if (!m_CommandList) {
        return VRHI_FAILED;
    }
    // The records are kept for tests to inspect, even when closing the list then fails.
    m_Submissions.emplace_back(records, records + recordsCount);
    if (FAILED(m_CommandList->Close())) {
        ReleaseCOM(m_CommandList);
        ReleaseCOM(m_Allocator);
        return VRHI_FAILED;
    }
    ID3D12CommandList* lists[] = {m_CommandList};
    m_Queue->ExecuteCommandLists(1, lists);
    const uint64_t value = m_NextFenceValue++;
    if (FAILED(m_Queue->Signal(m_Fence, value))) {
        return VRHI_FAILED;
    }
    // Ownership moves to the pending list, and the members are nulled so the next StartRecording
    // can create new ones.
    m_Pending.push_back(Pending{value, m_Allocator, m_CommandList});
    m_Allocator = nullptr;
    m_CommandList = nullptr;
    CollectFinished();
    // The returned event is owned by the caller and is signalled when this submission's fence
    // value completes.
    if (completionEvent) {
        HANDLE event = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
        if (!event || FAILED(m_Fence->SetEventOnCompletion(value, event))) {
            if (event) {
                CloseHandle(event);
            }
            return VRHI_FAILED;
        }
        *completionEvent = event;
    }
    return VRHI_SUCCESS;
}

void D3D12HostCore::CollectFinished()
{
    // Without a fence, UINT64_MAX makes every pending entry count as finished.
    const uint64_t completed = m_Fence ? m_Fence->GetCompletedValue() : UINT64_MAX;
    for (auto pending = m_Pending.begin(); pending != m_Pending.end();) {
        if (pending->fenceValue <= completed) {
            pending->allocator->Release();
            pending->list->Release();
            pending = m_Pending.erase(pending);
        } else {
            ++pending;
        }
    }
}

// The factory is released as soon as the runtime exists; only the runtime is kept. A failed ASSERT
// ends SetUp early.
void D3D12RuntimeTest::SetUp()
{
    VulkanValidatedTest::SetUp();
    m_Core = std::make_unique<D3D12HostCore>();
    ASSERT_TRUE(m_Core->Create());
    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    const D3D12GFXCoreVT table = m_Core->Table();
    EXPECT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(factory, &table), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::D3D12), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIFactory_Create(factory, &m_Runtime), VRHI_SUCCESS);
    Velmar_RHI_RHIFactory_Release(factory);
    ASSERT_NE(m_Runtime, nullptr);
    ASSERT_EQ(m_Runtime->Initialize(), VRHI_SUCCESS);
}

// Nulling the pointer lets TearDown run safely after a test has already released the runtime
// through this member.
void D3D12RuntimeTest::ReleaseRuntime()
{
    if (m_Runtime) {
        m_Runtime->Release();
        m_Runtime = nullptr;
    }
}

void D3D12RuntimeTest::TearDown()
{
    // The runtime is released before the core because it calls into the core through the table.
    ReleaseRuntime();
    m_Core.reset();
    VulkanValidatedTest::TearDown();
}

} // namespace Velmar::RHI::Tests
