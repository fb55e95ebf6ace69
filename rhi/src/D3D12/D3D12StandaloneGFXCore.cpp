#include "D3D12/D3D12StandaloneGFXCore.h"

#include "Core/BackendSeams.h"

#include <array>
#include <memory>
#include <new>

namespace Velmar::RHI::Standalone::D3D12 {

namespace {

template <class T> void ReleaseCOM(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

D3D12StandaloneGFXCore::D3D12StandaloneGFXCore() = default;

D3D12StandaloneGFXCore::~D3D12StandaloneGFXCore()
{
    DiscardRecording();
    CollectFinishedWork(true);
    ReleaseCOM(m_Fence);
    ReleaseCOM(m_Queue);
    ReleaseCOM(m_Device);
}

ReturnCode D3D12StandaloneGFXCore::InitializeWithDevice(ID3D12Device* device)
{
    if (!device) {
        return VRHI_FAILED;
    }
    m_Device = device;
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    queueDesc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    queueDesc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    queueDesc.NodeMask = 0;
    if (FAILED(m_Device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&m_Queue))) || !m_Queue ||
        FAILED(m_Device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&m_Fence))) || !m_Fence) {
        ReleaseCOM(m_Fence);
        ReleaseCOM(m_Queue);
        ReleaseCOM(m_Device);
        return VRHI_FAILED;
    }
    return VRHI_SUCCESS;
}

GFXAPI D3D12StandaloneGFXCore::GetGFXAPI()
{
    return GFXAPI::D3D12;
}

ID3D12Device* D3D12StandaloneGFXCore::GetDevice()
{
    return m_Device;
}

ID3D12GraphicsCommandList* D3D12StandaloneGFXCore::GetCommandList()
{
    return m_CommandList;
}

ID3D12Fence* D3D12StandaloneGFXCore::GetFence()
{
    return m_Fence;
}

uint64_t D3D12StandaloneGFXCore::GetCurrentFenceValue()
{
    return m_NextFenceValue;
}

ID3D12CommandQueue* D3D12StandaloneGFXCore::GetCommandQueue()
{
    return m_Queue;
}

ReturnCode D3D12StandaloneGFXCore::GetBufferResource(uint64_t, ID3D12Resource**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12StandaloneGFXCore::GetTexture2DResource(uint64_t, ID3D12Resource**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12StandaloneGFXCore::GetTexture3DResource(uint64_t, ID3D12Resource**)
{
    return VRHI_NOT_SUPPORTED;
}

ReturnCode D3D12StandaloneGFXCore::StartRecording()
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    if (m_CommandList) {
        return VRHI_FAILED; // one recording at a time, whichever runtime opened it
    }
    // Every recording gets a fresh allocator and list; neither is ever reset or reused.
    if (FAILED(m_Device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&m_Allocator))) ||
        !m_Allocator ||
        FAILED(m_Device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_Allocator, nullptr,
                                           IID_PPV_ARGS(&m_CommandList))) ||
        !m_CommandList) {
        DiscardRecording();
        return VRHI_FAILED;
    }
    return VRHI_SUCCESS;
}

void D3D12StandaloneGFXCore::DiscardRecording()
{
    ReleaseCOM(m_CommandList);
    ReleaseCOM(m_Allocator);
}

ReturnCode D3D12StandaloneGFXCore::StopRecording(uint64_t, const D3D12ResourceStateRecord*, void** completionEvent)
{
    if (completionEvent) {
        *completionEvent = nullptr;
    }
    if (!m_CommandList) {
        return VRHI_FAILED; // nothing is being recorded
    }
    // A list that does not close holds an invalid command: it is dropped unsubmitted.
    if (FAILED(m_CommandList->Close())) {
        DiscardRecording();
        return VRHI_FAILED;
    }
    // The completion event, then the guards of the allocator and the list; all are made before the
    // submission so that a failure here leaves nothing on the GPU.
    std::array<HANDLE, 3> events{};
    for (HANDLE& event : events) {
        event = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
        if (!event) {
            for (HANDLE made : events) {
                if (made) {
                    CloseHandle(made);
                }
            }
            DiscardRecording();
            return VRHI_FAILED;
        }
    }

    ID3D12CommandList* lists[] = {m_CommandList};
    m_Queue->ExecuteCommandLists(1, lists);
    const uint64_t signalled = m_NextFenceValue;
    if (FAILED(m_Queue->Signal(m_Fence, signalled))) {
        // The GPU may still run the list and nothing will tell when it is done: its allocator and list
        // are kept for the life of the process rather than freed under it.
        for (HANDLE event : events) {
            CloseHandle(event);
        }
        m_Allocator = nullptr;
        m_CommandList = nullptr;
        return VRHI_FAILED;
    }
    ++m_NextFenceValue;

    std::array<bool, 3> registered{};
    for (size_t i = 0; i < events.size(); ++i) {
        registered[i] = SUCCEEDED(m_Fence->SetEventOnCompletion(signalled, events[i]));
    }
    // An event the fence will not set guards nothing: its object is kept rather than freed early.
    const std::array<IUnknown*, 2> guarded{m_Allocator, m_CommandList};
    m_Allocator = nullptr;
    m_CommandList = nullptr;
    for (size_t i = 0; i < guarded.size(); ++i) {
        if (registered[i + 1]) {
            m_PendingWork.emplace(events[i + 1], guarded[i]);
        } else {
            CloseHandle(events[i + 1]);
        }
    }

    CollectFinishedWork(false);

    if (!registered[0]) {
        CloseHandle(events[0]);
        return VRHI_FAILED;
    }
    if (completionEvent) {
        *completionEvent = events[0];
    } else {
        CloseHandle(events[0]);
    }
    return VRHI_SUCCESS;
}

void D3D12StandaloneGFXCore::CollectFinishedWork(bool wait)
{
    for (auto entry = m_PendingWork.begin(); entry != m_PendingWork.end();) {
        const DWORD waited = WaitForSingleObject(entry->first, wait ? INFINITE : 0);
        if (waited == WAIT_OBJECT_0 || wait) {
            entry->second->Release();
            CloseHandle(entry->first);
            entry = m_PendingWork.erase(entry);
        } else {
            ++entry;
        }
    }
}

} // namespace Velmar::RHI::Standalone::D3D12

namespace Velmar::RHI::APID3D12 {

ReturnCode CreateStandaloneD3D12Core(bool softwareDevice, int64_t adapterIndex, Integration::D3D12GFXCore** core)
{
    if (!core) {
        return VRHI_INVALID_ARGUMENT;
    }
    try {
        auto standalone = std::make_unique<Standalone::D3D12::D3D12StandaloneGFXCore>();
        // -1 (automatic) reaches the adapter choice as 0xFFFFFFFF, which falls back to adapter 0.
        if (standalone->Initialize(softwareDevice, static_cast<uint32_t>(adapterIndex)) != VRHI_SUCCESS) {
            return VRHI_NOT_SUPPORTED;
        }
        *core = standalone.release();
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::APID3D12
