// One case per runtime operation, generated from the operation list: it calls the operation on a runtime
// with arguments derived from a seed and reports what a table entry should have received and what came back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Core/NeutralResult.h"
#include "Core/RHIRuntime.h"
#include "RuntimeTables/RecordingRuntimeTable.h"

namespace Velmar::RHI::Testing {

// A record argument: the operation takes it by reference, a table entry receives its address.
template <class T>
struct ByRef {
    T value;
    // This conversion lets std::apply pass a ByRef where the operation expects const T&.
    operator const T&() const { return value; }
};

// Storage that out-pointers and destination pointers point into, so runtimes that must not write can be
// checked byte for byte.
struct ArgumentStorage {
    static constexpr uint8_t PATTERN = 0xA5;
    // Fixed 4096-byte pool that every pointer handed out by Take points into.
    std::array<uint8_t, 4096> bytes{};
    size_t used = 0;

    ArgumentStorage() { bytes.fill(PATTERN); }
    // Hands out consecutive slices and rounds each size up to 16: Take(64) advances used by 64,
    // and Take(10) by 16.
    void* Take(size_t size)
    {
        void* p = bytes.data() + used;
        used += (size + 15) / 16 * 16;
        return p;
    }
    // Scans all 4096 bytes, not only the slices handed out.
    bool Untouched() const
    {
        for (uint8_t b : bytes) {
            if (b != PATTERN) {
                return false;
            }
        }
        return true;
    }
};

// Makes one case's arguments in parameter order. Each Make call advances the index, so the
// arguments of one case differ from each other, and different seeds give different values.
class ArgumentMaker {
public:
    ArgumentMaker(int seed, ArgumentStorage& storage) : m_Seed(seed), m_Storage(storage) {}

    template <class T>
    T Make()
    {
        const int index = m_Index++;
        // For example, seed 2 and index 1 give 2*0x10001 + 0x101 + 1 = 0x20104.
        const uint64_t value = uint64_t(m_Seed) * 0x10001 + uint64_t(index) * 0x101 + 1;
        // A bool is always true, so the argument differs from a zeroed default.
        if constexpr (std::is_same_v<T, bool>) {
            return true;
        } else if constexpr (std::is_pointer_v<T> && (std::is_pointer_v<std::remove_pointer_t<T>> ||
                                                      std::is_void_v<std::remove_pointer_t<T>>)) {
            // Out-pointers and destinations: real memory.
            return static_cast<T>(m_Storage.Take(64));
        } else if constexpr (std::is_pointer_v<T>) {
            // Handles and inputs: distinct addresses, never dereferenced on the way.
            return reinterpret_cast<T>(uintptr_t(0x5e0000000000) + value * 8);
        } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
            return static_cast<T>(value);
        } else if constexpr (std::is_same_v<T, BufferViewDesc>) {
            // Built field by field so the type field holds a real enumerator; other records are
            // simply byte-filled.
            BufferViewDesc desc{};
            desc.type = BufferViewType::Structured;
            desc.structuredStride = uint32_t(value);
            return desc;
        } else {
            T record;
            // Fills every byte with the low byte of value, so the record's expected bytes are easy
            // to predict.
            std::memset(&record, int(value & 0xFF), sizeof(record));
            return record;
        }
    }

private:
    int m_Seed;
    int m_Index = 0;
    ArgumentStorage& m_Storage;
};

template <class T>
std::vector<uint8_t> ExpectedBytes(const T& value)
{
    return Bytes(value);
}
// A record argument is expected as the bytes of its address, because a table entry receives a
// pointer to it. That address is inside the case's argument tuple, which lives until invoke
// returns.
template <class T>
std::vector<uint8_t> ExpectedBytes(const ByRef<T>& record)
{
    return Bytes(&record.value);
}

struct Observed {
    std::vector<std::vector<uint8_t>> arguments;
    std::vector<uint8_t> result;
    std::vector<uint8_t> neutralResult;  // what an operation that did nothing answers
    // True when the operation returns ReturnCode, so a status can be checked apart from plain
    // values.
    bool isStatus = false;
};

// A void operation is still called but yields an empty byte vector.
template <class Ret, class Call>
std::vector<uint8_t> ResultBytes(Call&& call)
{
    if constexpr (std::is_void_v<Ret>) {
        call();
        return {};
    } else {
        return Bytes(call());
    }
}

struct OperationCase {
    int number;
    const char* name;
    // Takes a runtime, a seed and the argument storage, and reports what was passed and what came
    // back.
    std::function<Observed(RHIRuntime&, int seed, ArgumentStorage&)> invoke;
};

// These four helpers map each parameter kind (plain VRHI_P or by-reference VRHI_R) to its tuple
// element type and to the maker expression that fills it.
#define VRHI_CASETYPE_VRHI_P(T, n) T
#define VRHI_CASETYPE_VRHI_R(T, n) ByRef<T>
#define VRHI_CASEMAKE_VRHI_P(T, n) maker.Make<T>()
#define VRHI_CASEMAKE_VRHI_R(T, n) ByRef<T>{maker.Make<T>()}

// Case for an operation with no parameters; the seed and storage are unused.
#define VRHI_CASE0(num, Name, Suffix, Ret) \
    {num, #Suffix, [](RHIRuntime& runtime, int, ArgumentStorage&) { \
         Observed observed; \
         observed.isStatus = std::is_same_v<Ret, ReturnCode>; \
         observed.neutralResult = ResultBytes<Ret>([] { return NeutralResult<Ret>(VRHI_NOT_SUPPORTED); }); \
         observed.result = ResultBytes<Ret>([&] { return runtime.Name(); }); \
         return observed; \
     }},
// The tuple is brace-initialized, so the maker calls run left to right and argument indices follow
// parameter order. The same tuple elements are passed to the operation and used for the expected
// bytes.
#define VRHI_CASEN(num, Name, Suffix, Ret, params) \
    {num, #Suffix, [](RHIRuntime& runtime, int seed, ArgumentStorage& storage) { \
         ArgumentMaker maker(seed, storage); \
         std::tuple<VRHI_PARAMS(VRHI_CASETYPE_, params)> args{VRHI_PARAMS(VRHI_CASEMAKE_, params)}; \
         Observed observed; \
         observed.isStatus = std::is_same_v<Ret, ReturnCode>; \
         observed.neutralResult = ResultBytes<Ret>([] { return NeutralResult<Ret>(VRHI_NOT_SUPPORTED); }); \
         observed.arguments = std::apply( \
             [](const auto&... a) { return std::vector<std::vector<uint8_t>>{ExpectedBytes(a)...}; }, args); \
         observed.result = ResultBytes<Ret>( \
             [&] { return std::apply([&](const auto&... a) -> Ret { return runtime.Name(a...); }, args); }); \
         return observed; \
     }},

inline const std::vector<OperationCase>& AllOperationCases()
{
    // Built once, on first use, from the operation list, giving one case per operation.
    static const std::vector<OperationCase> cases = {VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_CASE0, VRHI_CASEN)};
    return cases;
}

#undef VRHI_CASE0
#undef VRHI_CASEN
#undef VRHI_CASETYPE_VRHI_P
#undef VRHI_CASETYPE_VRHI_R
#undef VRHI_CASEMAKE_VRHI_P
#undef VRHI_CASEMAKE_VRHI_R

} // namespace Velmar::RHI::Testing
