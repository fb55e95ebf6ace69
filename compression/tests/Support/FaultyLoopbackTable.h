// A host runtime table whose entries call the Velmar_RHI_RHIRuntime_* exports on a runtime, like the
// loopback table, and that can make one operation fail: the way a test shows what the kernel runtime does
// when a real runtime refuses something. It also counts the calls of every operation and keeps the
// debug names of created buffers and pipelines. Header-only.
#pragma once

#include <Velmar/VelmarRHI.h>

#include "Core/RHIOperationGenerators.h"
#include "RuntimeTables/OperationNames.h"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Velmar::QM::Compression::Tests {

namespace Op = RHI::Testing::Op;

class FaultyLoopbackTable {
public:
    explicit FaultyLoopbackTable(RHI::RHIRuntime* runtime);
    FaultyLoopbackTable(const FaultyLoopbackTable&) = delete;
    FaultyLoopbackTable& operator=(const FaultyLoopbackTable&) = delete;

    // Makes the next `count` calls of `operation` (a status operation), after `skip` calls that still
    // succeed, return `status` without reaching the runtime.
    void Fail(int operation, ReturnCode status = VRHI_FAILED, uint64_t skip = 0, uint64_t count = 1)
    {
        m_FailOperation = operation;
        m_FailStatus = status;
        m_Skip = skip;
        m_Remaining = count;
    }
    void ClearFault() { m_Remaining = 0; }
    uint64_t FailuresLeft() const { return m_Remaining; }

    uint64_t Calls(int operation) const { return m_Calls.at(operation); }
    // Debug names passed to CreateBuffer and CompileComputePSO, in call order.
    std::vector<std::string> bufferNames;
    std::vector<std::string> pipelineNames;

    RHI::RHIRuntimeVT table{}; // user_data is this object
    RHI::RHIRuntime* runtime;

    // Whether a call of `operation` fails now; counts the call.
    bool Intercept(int operation)
    {
        ++m_Calls.at(operation);
        if (m_Remaining == 0 || operation != m_FailOperation) {
            return false;
        }
        if (m_Skip > 0) {
            --m_Skip;
            return false;
        }
        --m_Remaining;
        return true;
    }
    ReturnCode FailStatus() const { return m_FailStatus; }

private:
    std::array<uint64_t, VELMAR_RHI_RUNTIME_OPERATION_COUNT + 1> m_Calls{};
    int m_FailOperation = 0;
    ReturnCode m_FailStatus = VRHI_FAILED;
    uint64_t m_Skip = 0;
    uint64_t m_Remaining = 0;
};

namespace Detail {

template <int Number, class... Args> void RememberName(FaultyLoopbackTable& self, const Args&... args)
{
    if constexpr (Number == Op::CreateBuffer) {
        const char* name = std::get<4>(std::tie(args...));
        self.bufferNames.push_back(name != nullptr ? name : "");
    } else if constexpr (Number == Op::CompileComputePSO) {
        const RHI::ComputePSODesc* desc = std::get<0>(std::tie(args...));
        self.pipelineNames.push_back(desc != nullptr && desc->debugName != nullptr ? desc->debugName : "");
    }
}

// Counts the call; a status operation that is to fail returns the fault's status instead of `call`'s.
template <int Number, class Ret, class Call> Ret Forward(FaultyLoopbackTable& self, Call call)
{
    if constexpr (std::is_same_v<Ret, ReturnCode>) {
        if (self.Intercept(Number)) {
            return self.FailStatus();
        }
    } else {
        self.Intercept(Number);
    }
    return call();
}

} // namespace Detail

inline FaultyLoopbackTable::FaultyLoopbackTable(RHI::RHIRuntime* inner) : runtime(inner)
{
    using namespace Velmar::RHI;
    table.user_data = this;
#define KXT_LOOP0(num, Name, Suffix, Ret) \
    table.Suffix = [](void* userData) -> Ret { \
        auto& self = *static_cast<FaultyLoopbackTable*>(userData); \
        return Detail::Forward<num, Ret>(self, [&] { return Velmar_RHI_RHIRuntime_##Suffix(self.runtime); }); \
    };
#define KXT_LOOPN(num, Name, Suffix, Ret, params) \
    table.Suffix = [](void* userData, VRHI_PARAMS(VRHI_CDECL_, params)) -> Ret { \
        auto& self = *static_cast<FaultyLoopbackTable*>(userData); \
        Detail::RememberName<num>(self, VRHI_PARAMS(VRHI_NAME_, params)); \
        return Detail::Forward<num, Ret>( \
            self, [&] { return Velmar_RHI_RHIRuntime_##Suffix(self.runtime, VRHI_PARAMS(VRHI_NAME_, params)); }); \
    };
    VELMAR_RHI_RUNTIME_OPERATIONS(KXT_LOOP0, KXT_LOOPN)
#undef KXT_LOOP0
#undef KXT_LOOPN
}

} // namespace Velmar::QM::Compression::Tests
