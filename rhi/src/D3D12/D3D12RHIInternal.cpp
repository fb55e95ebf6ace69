// State tracking of the runtime's resources, internal submissions and deferred release.
#include "D3D12/D3D12RHIInternal.h"

#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

#include <cassert>
#include <new>

namespace Velmar::RHI::APID3D12 {

// SUCCEEDED accepts any non-negative HRESULT, so success codes other than S_OK also map to
// VRHI_SUCCESS. Only E_OUTOFMEMORY is singled out; every other failure becomes the caller's code,
// which is VRHI_FAILED by default.
ReturnCode ToReturnCode(HRESULT result, ReturnCode failure)
{
    if (SUCCEEDED(result)) {
        return VRHI_SUCCESS;
    }
    return result == E_OUTOFMEMORY ? VRHI_OUT_OF_HOST_MEMORY : failure;
}

// A host buffer's state is tracked by its native resource in the shared m_ResourceStates table. A
// runtime-created buffer carries its own currentState on the handle, so it never enters the table
// that SubmitRecording turns into records.
void D3D12RHI::TransitionBuffer(D3D12BarrierBatch& batch, Buffer* buffer, uint32_t state)
{
    auto* d3dBuffer = static_cast<D3D12Buffer*>(buffer);
    if (!d3dBuffer->isInternal) {
        m_ResourceStates.Transition(batch, d3dBuffer->resource, state);
        return;
    }
    if (d3dBuffer->heapType != ResourceHeapType::Default) {
        // Upload buffers stay in GENERIC_READ and read-back buffers in COPY_DEST, as their heaps require.
        return;
    }
    // The state AddTransitionBarrier returns replaces currentState, so the next transition of this
    // buffer starts from where this barrier leaves it.
    d3dBuffer->currentState = AddTransitionBarrier(batch, d3dBuffer->resource, d3dBuffer->currentState, state);
}

namespace {

// A host's texture is tracked in the shared table; one of the runtime's own keeps its state itself.
template <typename Texture>
void TransitionTexture(D3D12ResourceStateTable& states, D3D12BarrierBatch& batch, Texture* texture, uint32_t state)
{
    if (!texture->isInternal) {
        states.Transition(batch, texture->resource, state);
        return;
    }
    texture->currentState = AddTransitionBarrier(batch, texture->resource, texture->currentState, state);
}

} // namespace

void D3D12RHI::TransitionTexture2D(D3D12BarrierBatch& batch, Texture2D* texture, uint32_t state)
{
    TransitionTexture(m_ResourceStates, batch, static_cast<D3D12Texture2D*>(texture), state);
}

void D3D12RHI::TransitionTexture3D(D3D12BarrierBatch& batch, Texture3D* texture, uint32_t state)
{
    TransitionTexture(m_ResourceStates, batch, static_cast<D3D12Texture3D*>(texture), state);
}

// Adds to batch the barriers that move every bound resource into the state its binding needs, and
// skips null slots. CBV slots are always buffers, while SRV and UAV slots may hold any resource
// kind, so the lambda dispatches on GetResourceType. UAVs are processed last, so a resource bound
// both as SRV and as UAV ends tracked in the unordered-access state.
void D3D12RHI::BindResourceStates(D3D12BarrierBatch& batch, const D3D12Bindings& bindings, bool isDispatch)
{
    for (uint64_t i = 0; i < bindings.CBVsCount; ++i) {
        if (bindings.CBVs[i]) {
            TransitionBuffer(batch, bindings.CBVs[i], D3D12_STATE_CONSTANT_BUFFER);
        }
    }
    const auto transition = [&](Resource* resource, uint32_t state) {
        switch (resource->GetResourceType()) {
        case ResourceType::Buffer:
            TransitionBuffer(batch, static_cast<Buffer*>(resource), state);
            break;
        case ResourceType::Texture2D:
            TransitionTexture2D(batch, static_cast<Texture2D*>(resource), state);
            break;
        case ResourceType::Texture3D:
            TransitionTexture3D(batch, static_cast<Texture3D*>(resource), state);
            break;
        default:
            assert(0 && "Invalid or unsupported resource type");
            break;
        }
    };
    // The shader-resource state differs between a dispatch and a draw, so the caller's isDispatch
    // chooses which one every SRV is moved to.
    const uint32_t shaderResource = isDispatch ? D3D12_STATE_DISPATCH_SHADER_RESOURCE : D3D12_STATE_DRAW_SHADER_RESOURCE;
    for (uint64_t i = 0; i < bindings.SRVsCount; ++i) {
        if (bindings.SRVs[i]) {
            transition(bindings.SRVs[i], shaderResource);
        }
    }
    for (uint64_t i = 0; i < bindings.UAVsCount; ++i) {
        if (bindings.UAVs[i]) {
            transition(bindings.UAVs[i], D3D12_STATE_UNORDERED_ACCESS);
        }
    }
}

// Null while no recording is open, so callers can tell whether commands may be recorded now.
ID3D12GraphicsCommandList* D3D12RHI::GetRecordingCommandList() const
{
    return m_Recording ? m_GFXCore->GetCommandList() : nullptr;
}

// A null object is accepted and queues nothing. On success the queue holds the caller's reference
// together with fenceValue, and the object is released by the queue's collection rather than here.
ReturnCode D3D12RHI::EnqueueRelease(IUnknown* object, uint64_t fenceValue)
{
    if (!object) {
        return VRHI_SUCCESS;
    }
    try {
        m_DeferredReleaseQueue.Enqueue(object, fenceValue);
    } catch (const std::bad_alloc&) {
        // Without a place in the queue the object can only be kept: releasing it now could free what the
        // GPU still reads.
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

// Stamps the object with the core's current fence value, read at the moment of the call.
ReturnCode D3D12RHI::EnqueueRelease(IUnknown* object)
{
    return EnqueueRelease(object, m_GFXCore->GetCurrentFenceValue());
}

// Hands the host-resource state records to the core's StopRecording and ends the recording.
// completionEvent is nulled first, so every failure leaves it null. On success the caller receives
// the core's event and owns it; when no pointer is given, the event is closed here.
ReturnCode D3D12RHI::SubmitRecording(void** completionEvent)
{
    if (completionEvent) {
        *completionEvent = nullptr;
    }
    if (!m_Recording) {
        return VRHI_FAILED;
    }
    // Records are built before the core is touched. A bad_alloc here therefore leaves the
    // recording open and the table intact, and the call can be repeated.
    std::vector<D3D12ResourceStateRecord> records;
    try {
        records = m_ResourceStates.BuildRecords();
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    void* event = nullptr;
    // An empty record list is passed as a null pointer with count zero, rather than as the data
    // pointer of an empty vector.
    const ReturnCode status = m_GFXCore->StopRecording(records.size(), records.empty() ? nullptr : records.data(), &event);
    if (status != VRHI_SUCCESS) {
        // The table keeps its entries; the recording stays open only if the core still has it.
        if (event) {
            CloseHandle(event);
        }
        m_Recording = m_GFXCore->GetCommandList() != nullptr;
        return status;
    }
    // The table is cleared only after the core accepted the records. Failed paths keep it for
    // another attempt.
    m_ResourceStates.Clear();
    m_Recording = false;
    if (completionEvent) {
        *completionEvent = event;
    } else if (event) {
        CloseHandle(event);
    }
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::APID3D12
