// Lifecycle, recording, feature queries and deferred release.
#include "D3D12/D3D12RHI.h"

#include "Core/BackendSeams.h"
#include "D3D12/D3D12StandaloneGFXCore.h"

#include <cassert>
#include <new>

namespace Velmar::RHI::APID3D12 {

// Only stores the core; nothing native is touched until Initialize, which is where the core is
// checked.
D3D12RHI::D3D12RHI(std::shared_ptr<Integration::D3D12GFXCore> core) : m_GFXCore(std::move(core)) {}

D3D12RHI::~D3D12RHI() = default;

namespace {

// Builds a signature for a single indirect argument of the given type, with byteStride bytes
// between commands. No root signature is passed, which Direct3D 12 allows when the argument
// changes no root parameters. Returns null on any failure, and the caller checks all three
// signatures together.
ID3D12CommandSignature* CreateCommandSignature(ID3D12Device* device, D3D12_INDIRECT_ARGUMENT_TYPE type,
                                               UINT byteStride)
{
    D3D12_INDIRECT_ARGUMENT_DESC argument{};
    argument.Type = type;
    D3D12_COMMAND_SIGNATURE_DESC desc{};
    desc.ByteStride = byteStride;
    desc.NumArgumentDescs = 1;
    desc.pArgumentDescs = &argument;
    desc.NodeMask = 0;
    ID3D12CommandSignature* signature = nullptr;
    if (FAILED(device->CreateCommandSignature(&desc, nullptr, IID_PPV_ARGS(&signature)))) {
        return nullptr;
    }
    return signature;
}

} // namespace

// The order of steps matters. The core is validated, then the device and fence are taken, the
// three signatures created and the features filled in. Only then is the deferred-release queue
// bound to the fence, and last the upload ring buffer is initialized with *this. Every failure
// releases the signatures made so far and leaves m_Initialized false.
ReturnCode D3D12RHI::Initialize()
{
    if (!m_GFXCore || m_GFXCore->GetGFXAPI() != GFXAPI::D3D12) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (m_Initialized) {
        return VRHI_ALREADY_INITIALIZED;
    }
    m_Device = m_GFXCore->GetDevice();
    m_Queue = m_GFXCore->GetCommandQueue();
    ID3D12Fence* fence = m_GFXCore->GetFence();
    if (!m_Device || !fence) {
        // Nothing could be created, recorded or released safely on such a core.
        m_Device = nullptr;
        m_Queue = nullptr;
        return VRHI_INVALID_ARGUMENT;
    }

    // Each stride is the byte size of its argument struct: 12 for the three UINTs of a dispatch,
    // 20 for the five 4-byte fields of an indexed draw and 16 for the four UINTs of a draw.
    m_DispatchSignature = CreateCommandSignature(m_Device, D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH, 12);
    m_DrawIndexedSignature = CreateCommandSignature(m_Device, D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED, 20);
    m_DrawSignature = CreateCommandSignature(m_Device, D3D12_INDIRECT_ARGUMENT_TYPE_DRAW, 16);
    if (!m_DispatchSignature || !m_DrawIndexedSignature || !m_DrawSignature) {
        ReleaseCOM(m_DrawSignature);
        ReleaseCOM(m_DrawIndexedSignature);
        ReleaseCOM(m_DispatchSignature);
        m_Device = nullptr;
        m_Queue = nullptr;
        return VRHI_FAILED;
    }

    // Both timestamp features are reported only when the core supplied a command queue.
    const bool hasQueue = m_Queue != nullptr;
    m_Features[static_cast<size_t>(Feature::Timestamp)] = hasQueue;
    m_Features[static_cast<size_t>(Feature::TimestampCalibration)] = hasQueue;
    D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
    architecture.NodeIndex = 0;
    // UMA is read only when the query succeeded; a failed query reports no unified memory.
    m_Features[static_cast<size_t>(Feature::UnifiedMemory)] =
        SUCCEEDED(m_Device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture))) &&
        architecture.UMA;

    m_DeferredReleaseQueue.BindFence(fence);
    const ReturnCode status = m_UploadRingBuffer.Initialize(*this);
    m_Initialized = status == VRHI_SUCCESS;
    if (!m_Initialized) {
        ReleaseCOM(m_DrawSignature);
        ReleaseCOM(m_DrawIndexedSignature);
        ReleaseCOM(m_DispatchSignature);
        // CollectAll empties the queue, so nothing queued during the failed setup is left behind.
        m_DeferredReleaseQueue.CollectAll();
    }
    return status;
}

// Always ends with delete this, even when the runtime was never initialized, so the pointer must
// not be used after the call. An initialized runtime first waits for all submitted GPU work, so
// that CollectAll can free the queued objects without pulling them from under the GPU.
void D3D12RHI::Release()
{
    if (m_Initialized) {
        // A recording left open is submitted with its states first, so that nothing is lost on the core.
        if (m_Recording) {
            SubmitRecording(nullptr);
        }
        // An empty submission behind all earlier work: once it completes, everything queued may go.
        void* event = nullptr;
        const ReturnCode started = m_GFXCore->StartRecording();
        const ReturnCode stopped =
            started == VRHI_SUCCESS ? m_GFXCore->StopRecording(0, nullptr, &event) : started;
        if (stopped == VRHI_SUCCESS && event) {
            WaitForSingleObject(event, INFINITE);
            CloseHandle(event);
        } else {
            // No event to wait on: wait on the fence for the last value handed out by the core.
            ID3D12Fence* fence = m_GFXCore->GetFence();
            // The value one below the core's current fence value is taken as the last one handed
            // out: with a current value of 42, this waits until the fence has completed 41.
            const uint64_t last = m_GFXCore->GetCurrentFenceValue() - 1;
            if (fence && fence->GetCompletedValue() < last) {
                HANDLE fenceEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
                // If the event cannot be created or armed, the wait is skipped rather than
                // blocking forever.
                if (fenceEvent && SUCCEEDED(fence->SetEventOnCompletion(last, fenceEvent))) {
                    WaitForSingleObject(fenceEvent, INFINITE);
                }
                if (fenceEvent) {
                    CloseHandle(fenceEvent);
                }
            }
        }
        // The ring buffer is released before CollectAll, so whatever its Release enqueues is freed
        // in the same pass.
        ReleaseCOM(m_DrawSignature);
        ReleaseCOM(m_DrawIndexedSignature);
        ReleaseCOM(m_DispatchSignature);
        m_UploadRingBuffer.Release(*this);
        m_DeferredReleaseQueue.CollectAll();
        m_ResourceStates.Clear();
    }
    delete this;
}

// A true result from Collect maps to success. Otherwise objects remain queued, and the caller is
// told so with VRHI_ITEMS_PENDING.
ReturnCode D3D12RHI::GarbageCollect()
{
    return m_DeferredReleaseQueue.Collect(false) ? VRHI_SUCCESS : VRHI_ITEMS_PENDING;
}

GFXAPI D3D12RHI::GetGFXAPI()
{
    return GFXAPI::D3D12;
}

// The assert catches an out-of-range feature in debug builds. The bounds check makes release
// builds return false for it instead of reading past m_Features.
bool D3D12RHI::QueryFeatureSupport(Feature feature)
{
    const auto index = static_cast<size_t>(feature);
    assert(feature < Feature::Count);
    return index < m_Features.size() && m_Features[index];
}

ReturnCode D3D12RHI::SetStablePowerState(bool enable)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    // A device that refuses (no developer mode, or a runtime without it) is told apart from success.
    return SUCCEEDED(m_Device->SetStablePowerState(enable ? TRUE : FALSE)) ? VRHI_SUCCESS : VRHI_NOT_SUPPORTED;
}

// The state table is cleared only after the core has started recording, so a refused start changes
// nothing here.
ReturnCode D3D12RHI::StartRecording()
{
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    if (m_Recording) {
        return VRHI_FAILED; // one recording at a time
    }
    const ReturnCode status = m_GFXCore->StartRecording();
    if (status != VRHI_SUCCESS) {
        return status;
    }
    m_ResourceStates.Clear();
    m_Recording = true;
    return VRHI_SUCCESS;
}

// Behaves like SubmitRecording without an event, and so returns VRHI_FAILED when no recording is
// open.
ReturnCode D3D12RHI::StopRecording()
{
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    return SubmitRecording(nullptr);
}

// The runtime is created but not initialized. On success the caller owns it and ends it with
// Release, which deletes it. On failure *runtime is left untouched.
ReturnCode CreateD3D12RHI(std::shared_ptr<Integration::D3D12GFXCore> core, RHIRuntime** runtime)
{
    if (!core || !runtime) {
        return VRHI_INVALID_ARGUMENT;
    }
    try {
        *runtime = new D3D12RHI(std::move(core));
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::APID3D12
