// Helpers shared by the parts of the Direct3D 12 runtime, and its deferred-release queue.
#pragma once

#include "D3D12/D3D12Include.h"

#include <Velmar/VelmarRHI.h>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Velmar::RHI::APID3D12 {

// Releases a COM object and forgets it; null is a no-op.
template <class T> void ReleaseCOM(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// The status of a failed native call: out of memory where the result says so, `failure` otherwise.
ReturnCode ToReturnCode(HRESULT result, ReturnCode failure = VRHI_FAILED);

// Native objects released by the runtime but maybe still used by the GPU, each stamped with the fence
// value of the recording that may use it last, oldest first. The core's fence tells what has completed.
class D3D12DeferredReleaseQueue {
public:
    D3D12DeferredReleaseQueue() = default;
    D3D12DeferredReleaseQueue(const D3D12DeferredReleaseQueue&) = delete;
    D3D12DeferredReleaseQueue& operator=(const D3D12DeferredReleaseQueue&) = delete;
    // Frees the queue's storage only: the owner collects everything before.
    ~D3D12DeferredReleaseQueue() = default;

    void BindFence(ID3D12Fence* fence) { m_Fence = fence; }
    // Takes over one reference of object.
    void Enqueue(IUnknown* object, uint64_t fenceValue);
    // Releases, oldest first, every object whose value the fence has reached (all of them when forced);
    // the first one not yet reached holds back the younger ones. True when the queue is empty afterwards.
    bool Collect(bool force);
    // Collect with force, then forget the fence.
    void CollectAll();

    bool IsEmpty() const { return m_Entries.empty(); }
    size_t Size() const { return m_Entries.size(); }

private:
    struct Entry {
        IUnknown* object;
        uint64_t fenceValue;
    };
    ID3D12Fence* m_Fence = nullptr;
    std::deque<Entry> m_Entries;
};

} // namespace Velmar::RHI::APID3D12
