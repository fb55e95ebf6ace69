// A host runtime table like the loopback table (entries call the Velmar_RHI_RHIRuntime_* exports on a
// runtime), except that a compute pipeline is compiled only when a dispatch first uses it. A library
// that creates a large kernel table up front (the compressor's 135 kernels) then costs a test only the
// kernels it runs: on lavapipe under the validation layer every compilation is slow. Header-only.
//
// CompileComputePSO keeps a copy of the description (bytecode included) and answers a handle of this
// table; Dispatch and DispatchIndirect compile it on first use and hand the runtime the real pipeline;
// ReleaseComputePSO releases the real pipeline when there is one. A compilation that fails on first use
// gives its status to that dispatch, and the next dispatch tries again.
#pragma once

#include <Velmar/VelmarRHI.h>

#include "Core/RHIOperationGenerators.h"
#include "Core/RHIRuntimeVTProxy.h"
#include "RuntimeTables/OperationNames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Velmar::RHI::Testing {

class DeferredPipelineTable {
public:
    explicit DeferredPipelineTable(RHIRuntime* runtime);
    DeferredPipelineTable(const DeferredPipelineTable&) = delete;
    DeferredPipelineTable& operator=(const DeferredPipelineTable&) = delete;

    // The table as a runtime, for layering another host table or a library component over it. Its
    // Release would release `runtime`; the owner of `runtime` does that.
    RHIRuntime* Runtime()
    {
        if (!m_Proxy) {
            m_Proxy = CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(table);
        }
        return m_Proxy.get();
    }

    // Pipelines asked for and not yet released; of them, those compiled on the runtime.
    uint64_t PendingCount() const { return uint64_t(m_Pipelines.size()); }
    uint64_t CompiledCount() const
    {
        uint64_t compiled = 0;
        for (const auto& entry : m_Pipelines) {
            compiled += entry.second->compiled != nullptr ? 1 : 0;
        }
        return compiled;
    }

    RHIRuntimeVT table{}; // user_data is this object
    RHIRuntime* runtime;

private:
    // A pipeline as asked for: the description with everything it points to.
    struct Pipeline {
        ComputePSODesc desc{};
        std::vector<uint8_t> bytecode;
        std::string entryPoint;
        std::string debugName;
        std::vector<std::vector<DescriptorBinding>> bindings;
        std::vector<DescriptorSetDesc> sets;
        ComputePSO* compiled = nullptr;

        explicit Pipeline(const ComputePSODesc& from)
            : desc(from),
              bytecode(static_cast<const uint8_t*>(from.CS), static_cast<const uint8_t*>(from.CS) + from.CSSize),
              entryPoint(from.entryPoint != nullptr ? from.entryPoint : ""),
              debugName(from.debugName != nullptr ? from.debugName : "")
        {
            for (uint64_t s = 0; s < from.descriptorSetsCount; ++s) {
                const DescriptorSetDesc& set = from.descriptorSets[s];
                bindings.emplace_back(set.bindings, set.bindings + set.bindingsCount);
            }
            for (const std::vector<DescriptorBinding>& list : bindings) {
                sets.push_back({uint64_t(list.size()), list.data()});
            }
            desc.CS = bytecode.data();
            desc.entryPoint = from.entryPoint != nullptr ? entryPoint.c_str() : nullptr;
            desc.debugName = from.debugName != nullptr ? debugName.c_str() : nullptr;
            desc.descriptorSets = sets.data();
        }
    };

    ReturnCode Ask(const ComputePSODesc* desc, ComputePSO** pso)
    {
        if (desc == nullptr || pso == nullptr || desc->CS == nullptr || desc->CSSize == 0) {
            // Nothing to keep: the runtime answers such a call itself.
            return Velmar_RHI_RHIRuntime_CompileComputePSO(runtime, desc, pso);
        }
        auto pipeline = std::make_unique<Pipeline>(*desc);
        ComputePSO* handle = reinterpret_cast<ComputePSO*>(pipeline.get());
        m_Pipelines[handle] = std::move(pipeline);
        *pso = handle;
        return VRHI_SUCCESS;
    }

    // The runtime's pipeline behind `pso` (compiled now if need be), or `pso` when it is not one of
    // this table's handles.
    ReturnCode Resolve(ComputePSO* pso, ComputePSO** real)
    {
        const auto found = m_Pipelines.find(pso);
        if (found == m_Pipelines.end()) {
            *real = pso;
            return VRHI_SUCCESS;
        }
        Pipeline& pipeline = *found->second;
        if (pipeline.compiled == nullptr) {
            ComputePSO* compiled = nullptr;
            const ReturnCode status = Velmar_RHI_RHIRuntime_CompileComputePSO(runtime, &pipeline.desc, &compiled);
            if (status != VRHI_SUCCESS) {
                return status;
            }
            pipeline.compiled = compiled;
        }
        *real = pipeline.compiled;
        return VRHI_SUCCESS;
    }

    ReturnCode Release(ComputePSO* pso)
    {
        const auto found = m_Pipelines.find(pso);
        if (found == m_Pipelines.end()) {
            return Velmar_RHI_RHIRuntime_ReleaseComputePSO(runtime, pso);
        }
        ComputePSO* compiled = found->second->compiled;
        m_Pipelines.erase(found);
        return compiled != nullptr ? Velmar_RHI_RHIRuntime_ReleaseComputePSO(runtime, compiled) : VRHI_SUCCESS;
    }

    template <class Desc, class Call> ReturnCode DispatchWith(const Desc* desc, Call dispatch)
    {
        if (desc == nullptr) {
            return dispatch(runtime, desc);
        }
        Desc real = *desc;
        const ReturnCode status = Resolve(desc->pso, &real.pso);
        return status != VRHI_SUCCESS ? status : dispatch(runtime, &real);
    }

    std::unordered_map<ComputePSO*, std::unique_ptr<Pipeline>> m_Pipelines;
    std::shared_ptr<RHIRuntime> m_Proxy;
};

inline DeferredPipelineTable::DeferredPipelineTable(RHIRuntime* inner) : runtime(inner)
{
    table.user_data = this;
#define VRHI_DEFER0(num, Name, Suffix, Ret) \
    table.Suffix = [](void* userData) -> Ret { \
        return Velmar_RHI_RHIRuntime_##Suffix(static_cast<DeferredPipelineTable*>(userData)->runtime); \
    };
#define VRHI_DEFERN(num, Name, Suffix, Ret, params) \
    table.Suffix = [](void* userData, VRHI_PARAMS(VRHI_CDECL_, params)) -> Ret { \
        return Velmar_RHI_RHIRuntime_##Suffix(static_cast<DeferredPipelineTable*>(userData)->runtime, \
                                              VRHI_PARAMS(VRHI_NAME_, params)); \
    };
    VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_DEFER0, VRHI_DEFERN)
#undef VRHI_DEFER0
#undef VRHI_DEFERN
    table.CompileComputePSO = [](void* self, const ComputePSODesc* desc, ComputePSO** pso) {
        return static_cast<DeferredPipelineTable*>(self)->Ask(desc, pso);
    };
    table.ReleaseComputePSO = [](void* self, ComputePSO* pso) {
        return static_cast<DeferredPipelineTable*>(self)->Release(pso);
    };
    table.Dispatch = [](void* self, const DispatchDesc* desc) {
        return static_cast<DeferredPipelineTable*>(self)->DispatchWith(
            desc, [](RHIRuntime* inner, const DispatchDesc* d) { return Velmar_RHI_RHIRuntime_Dispatch(inner, d); });
    };
    table.DispatchIndirect = [](void* self, const DispatchIndirectDesc* desc) {
        return static_cast<DeferredPipelineTable*>(self)->DispatchWith(
            desc, [](RHIRuntime* inner, const DispatchIndirectDesc* d) { return Velmar_RHI_RHIRuntime_DispatchIndirect(inner, d); });
    };
}

} // namespace Velmar::RHI::Testing
