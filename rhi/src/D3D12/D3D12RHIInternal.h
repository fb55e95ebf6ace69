// Helpers shared by the parts of the Direct3D 12 runtime, and its deferred-release queue.
#pragma once

#include "Core/GFXCore.h"
#include "Core/GarbageCollectionQueue.h"
#include "D3D12/D3D12Include.h"

#include <Velmar/VelmarRHI.h>

#include <cstddef>
#include <cstdint>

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

// The fence values that stamp and collect the runtime's released objects: the core's current value,
// and the completed value of the core's fence.
class D3D12FenceSource final : public FenceSource {
public:
    D3D12FenceSource(Integration::D3D12GFXCore* core, ID3D12Fence* fence) : m_Core(core), m_Fence(fence) {}
    uint64_t GetCurrentFenceValue() override { return m_Core->GetCurrentFenceValue(); }
    uint64_t GetCompletedFenceValue() override { return m_Fence->GetCompletedValue(); }

private:
    Integration::D3D12GFXCore* m_Core;
    ID3D12Fence* m_Fence;
};

struct ReleaseCOMObject {
    void operator()(IUnknown* object) const
    {
        if (object) {
            object->Release();
        }
    }
};

// Native objects released by the runtime but maybe still used by the GPU, each holding one reference.
using D3D12DeferredReleaseQueue = DeferredReleaseQueue<IUnknown*, ReleaseCOMObject>;

} // namespace Velmar::RHI::APID3D12
