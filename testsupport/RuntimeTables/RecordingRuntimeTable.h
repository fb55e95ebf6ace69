// A host runtime table whose entries (one per operation of the list) record what they receive, for tests that drive the library
// through RHIRuntimeVT (the runtime proxy, the pipelines' UseRHI). Header-only.
//
//   Velmar::RHI::Testing::RecordingRuntimeTable host;
//   auto runtime = RHIRuntimeVTProxy::Create(host.table);
//   ... host.calls[i].operation, host.calls[i].Argument<uint64_t>(0) ...
//
// Entry k records (k, user_data, each argument's bytes, the result's bytes) and answers: status[k] for a
// status operation, gfxAPI, featureSupported, timestampFrequency / cpuTimestamp, calibration. With
// writeHandles, the creating operations (Compile*, Register*, Create*, CloneDescriptorHeap) write a fresh
// fake handle (never to be dereferenced) to a non-null out-pointer. onCall runs after recording.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include <Velmar/VelmarRHI.h>

#include "Core/RHIOperationGenerators.h"
#include "RuntimeTables/OperationNames.h"

namespace Velmar::RHI::Testing {

template <class T>
std::vector<uint8_t> Bytes(const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

struct RecordedCall {
    int operation = 0;
    void* userData = nullptr;
    // One entry per argument after user_data, as received: records passed by pointer give the pointer.
    std::vector<std::vector<uint8_t>> arguments;
    std::vector<uint8_t> result;

    template <class T>
    T Argument(size_t index) const
    {
        T value{};
        std::memcpy(&value, arguments.at(index).data(), sizeof(T));
        return value;
    }
};

// Operations whose last argument is an out-pointer for a new handle.
inline bool CreatesHandle(int operation)
{
    switch (operation) {
    case Op::CompileComputePSO: case Op::CompileGraphicPSO: case Op::RegisterBuffer: case Op::RegisterTexture2D:
    case Op::RegisterTexture3D: case Op::CreateBuffer: case Op::CreateTexture2D: case Op::CreateTexture3D:
    case Op::CreateSampler: case Op::CreateDescriptorHeap: case Op::CloneDescriptorHeap: case Op::CreateQueryHeap:
    case Op::CreateFramebuffer:
        return true;
    default:
        return false;
    }
}

class RecordingRuntimeTable {
public:
    RecordingRuntimeTable();
    RecordingRuntimeTable(const RecordingRuntimeTable&) = delete;
    RecordingRuntimeTable& operator=(const RecordingRuntimeTable&) = delete;

    // user_data is this object.
    RHIRuntimeVT table{};
    std::vector<RecordedCall> calls;

    ReturnCode status[VELMAR_RHI_RUNTIME_OPERATION_COUNT + 1];
    GFXAPI gfxAPI = GFXAPI::Vulkan;
    bool featureSupported = true;
    uint64_t timestampFrequency = 1000000000;
    uint64_t cpuTimestamp = 0;
    TimestampCalibrationInfo calibration{};
    bool writeHandles = true;
    std::function<void(const RecordedCall&)> onCall;

    // Calls of one operation, in order.
    std::vector<RecordedCall> CallsOf(int operation) const
    {
        std::vector<RecordedCall> result;
        for (const RecordedCall& call : calls) {
            if (call.operation == operation) {
                result.push_back(call);
            }
        }
        return result;
    }

    template <class Ret>
    Ret Answer(int operation, void* userData, std::vector<std::vector<uint8_t>> arguments)
    {
        RecordedCall call;
        call.operation = operation;
        call.userData = userData;
        call.arguments = std::move(arguments);
        if (writeHandles && CreatesHandle(operation)) {
            void* out = call.template Argument<void*>(call.arguments.size() - 1);
            if (out != nullptr) {
                const uintptr_t handle = m_NextHandle;
                m_NextHandle += 0x10;
                std::memcpy(out, &handle, sizeof(handle));
            }
        }
        if constexpr (std::is_void_v<Ret>) {
            calls.push_back(std::move(call));
            if (onCall) {
                onCall(calls.back());
            }
        } else {
            const Ret result = Result<Ret>(operation);
            call.result = Bytes(result);
            calls.push_back(std::move(call));
            if (onCall) {
                onCall(calls.back());
            }
            return result;
        }
    }

private:
    template <class Ret>
    Ret Result(int operation) const
    {
        if constexpr (std::is_same_v<Ret, ReturnCode>) {
            return status[operation];
        } else if constexpr (std::is_same_v<Ret, GFXAPI>) {
            return gfxAPI;
        } else if constexpr (std::is_same_v<Ret, bool>) {
            return featureSupported;
        } else if constexpr (std::is_same_v<Ret, uint64_t>) {
            return operation == Op::GetTimestampFrequency ? timestampFrequency : cpuTimestamp;
        } else {
            static_assert(std::is_same_v<Ret, TimestampCalibrationInfo>);
            return calibration;
        }
    }

    uintptr_t m_NextHandle = 0x7e5700000000;
};

#define VRHI_RECBYTES_VRHI_P(T, n) ::Velmar::RHI::Testing::Bytes(n)
#define VRHI_RECBYTES_VRHI_R(T, n) ::Velmar::RHI::Testing::Bytes(n)

inline RecordingRuntimeTable::RecordingRuntimeTable()
{
    for (ReturnCode& s : status) {
        s = VRHI_SUCCESS;
    }
    table.user_data = this;
#define VRHI_REC0(num, Name, Suffix, Ret) \
    table.Suffix = [](void* userData) -> Ret { \
        return static_cast<RecordingRuntimeTable*>(userData)->Answer<Ret>(num, userData, {}); \
    };
#define VRHI_RECN(num, Name, Suffix, Ret, params) \
    table.Suffix = [](void* userData, VRHI_PARAMS(VRHI_CDECL_, params)) -> Ret { \
        return static_cast<RecordingRuntimeTable*>(userData)->Answer<Ret>( \
            num, userData, {VRHI_PARAMS(VRHI_RECBYTES_, params)}); \
    };
    VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_REC0, VRHI_RECN)
#undef VRHI_REC0
#undef VRHI_RECN
}

#undef VRHI_RECBYTES_VRHI_P
#undef VRHI_RECBYTES_VRHI_R

} // namespace Velmar::RHI::Testing
