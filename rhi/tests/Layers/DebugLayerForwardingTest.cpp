// Every operation reaches the inner runtime exactly as it came: generated from the one operation list,
// each call through the layer is compared with the same call made directly on a second fake.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>

#include "Core/RHIRuntimeVTProxy.h"
#include "FakeRuntime.h"
#include "RuntimeTables/RecordingRuntimeTable.h"
#include "LayerTestSupport.h"
#include "Layers/DebugLayer.h"

namespace Velmar::RHI {
// Lets tuples holding a BufferViewDesc be compared with ==; it sits in the type's own namespace so
// argument-dependent lookup finds it, and it compares only the type and the structured stride.
inline bool operator==(const BufferViewDesc& a, const BufferViewDesc& b)
{
    return a.type == b.type && a.structuredStride == b.structuredStride;
}
} // namespace Velmar::RHI

namespace Velmar::RHI::Testing {
namespace {

// True only for a pointer to a type for which InternalOf<...>::Type exists; the void_t
// specialisation drops out by substitution failure for any other type.
template <class T, class = void> struct IsHandlePointer : std::false_type {};
template <class T>
struct IsHandlePointer<T*, std::void_t<typename InternalOf<std::remove_cv_t<T>>::Type>> : std::true_type {};

// Arguments with distinct values; handles are addresses the layer has never seen, which it must pass on
// without looking inside.
struct ArgumentPool {
    // Bumped on every Make, so consecutive arguments differ: an integral made at seed 2 is 1 + 2 %
    // 4 = 3, at seed 3 it is 4, and at seed 4 it wraps back to 1.
    uint64_t seed = 0;
    // Pointer arguments point into these members, which live for the whole case, so the layer call
    // and the direct call see the same addresses.
    DescriptorLocation locations[8] = {};
    unsigned char bytes[64] = {};
    QueryDesc queryDesc = {};

    // Hands out a per-type static slot, reset to null on each call, so the caller's out-variable
    // outlives the pool and never starts with a handle left from an earlier case.
    template <class H> H** OutSlot()
    {
        static H* slot;
        slot = nullptr;
        return &slot;
    }

    template <class T> T Make()
    {
        ++seed;
        // bool is tested before the integral branch because bool is itself an integral type.
        if constexpr (std::is_same_v<T, bool>) {
            return true;
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(1 + seed % 2);
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(1 + seed % 4);
        } else if constexpr (std::is_same_v<T, const char*>) {
            return "forwarded name";
        } else if constexpr (std::is_same_v<T, void*> || std::is_same_v<T, const void*>) {
            return bytes;
        } else if constexpr (std::is_same_v<T, const DescriptorLocation*>) {
            return locations;
        } else if constexpr (std::is_same_v<T, const QueryDesc*>) {
            return &queryDesc;
        } else if constexpr (std::is_same_v<T, BufferViewDesc>) {
            BufferViewDesc desc{};
            desc.type = BufferViewType::Structured;
            desc.structuredStride = 4;
            return desc;
        } else if constexpr (IsHandleOut<T>::value) {
            // T is H**, so stripping two pointers gives the handle type H whose slot is handed
            // out.
            return OutSlot<std::remove_pointer_t<std::remove_pointer_t<T>>>();
        } else if constexpr (IsHandlePointer<T>::value) {
            // A distinct handle address per argument: seed 3 gives 0x7f0000 + 0x300 = 0x7f0300.
            return reinterpret_cast<T>(uintptr_t{0x7f0000} + 0x100 * seed);
        } else {
            // The condition depends on T, so the assertion fires only when an operation has a
            // parameter type no branch above handles.
            static_assert(sizeof(T) == 0, "no argument maker for this type");
        }
    }

    // By-reference parameters get one static default object per type; its address is what gets
    // logged, so both calls must pass this same object.
    template <class T> const T& Record()
    {
        static T record{};
        return record;
    }
};

struct ForwardingCase {
    int number;
    const char* name;
    std::function<void(RHIRuntime& layer, FakeLog& layerLog)> run;
};

// Names the case in gtest failure messages by operation number and name.
void PrintTo(const ForwardingCase& c, std::ostream* os) { *os << c.number << " " << c.name; }

// Compares the logged arguments; for a creation the out-pointer is the layer's own, so it is checked
// apart: the handle the inner runtime wrote must reach the caller's variable.
template <class Logged, class Args>
void ExpectSameArguments(const FakeLog& layerLog, size_t index, const FakeLog& directLog, const Args& args)
{
    // std::any_cast throws if the logged tuple type differs from the one the macro expects; the
    // direct log is fresh, so its only call is at index 0.
    Logged forwarded = std::any_cast<Logged>(layerLog.calls.at(index).arguments);
    Logged direct = std::any_cast<Logged>(directLog.calls.at(0).arguments);
    // Guarded because tuple_size - 1 would wrap for an operation with no logged arguments.
    if constexpr (std::tuple_size_v<Logged> > 0) {
        constexpr size_t last = std::tuple_size_v<Logged> - 1;
        using Last = std::tuple_element_t<last, Logged>;
        if constexpr (IsHandleOut<Last>::value) {
            ASSERT_NE(std::get<last>(forwarded), nullptr);
            EXPECT_EQ(static_cast<const void*>(*std::get<last>(args)), layerLog.objects.back().get())
                << "the created handle must reach the caller";
            // Both out-pointers are cleared so the final comparison covers only the remaining
            // arguments.
            std::get<last>(forwarded) = nullptr;
            std::get<last>(direct) = nullptr;
        }
    }
    EXPECT_TRUE(forwarded == direct);
}

// Per parameter kind, P by value and R by reference, these give the tuple element type, the type
// the fake logs and the expression that makes the value; R arguments are logged as pointers, which
// is why Record hands out one stable object.
#define FWD_TYPE_VRHI_P(T, n) T
#define FWD_TYPE_VRHI_R(T, n) const T&
#define FWD_LOGGED_VRHI_P(T, n) T
#define FWD_LOGGED_VRHI_R(T, n) const T*
#define FWD_MAKE_VRHI_P(T, n) pool.Make<T>()
#define FWD_MAKE_VRHI_R(T, n) pool.Record<T>()
// For operations without parameters only the number of the first newly logged call is checked;
// ASSERT_GT lets the layer log more than one call, and nothing is compared with a direct call.
#define FWD_CASE0(num, Name, Suffix, Ret) \
    {num, #Suffix, [](RHIRuntime& layer, FakeLog& layerLog) { \
         const size_t before = layerLog.calls.size(); \
         (void)layer.Name(); \
         ASSERT_GT(layerLog.calls.size(), before); \
         EXPECT_EQ(layerLog.calls[before].number, num); \
     }},
// One args tuple feeds both the layer and a direct FakeRuntime on a fresh log, so handles,
// pointers and values are identical and any difference between the two logs comes from the layer.
#define FWD_CASEN(num, Name, Suffix, Ret, params) \
    {num, #Suffix, [](RHIRuntime& layer, FakeLog& layerLog) { \
         ArgumentPool pool; \
         std::tuple<VRHI_PARAMS(FWD_TYPE_, params)> args(VRHI_PARAMS(FWD_MAKE_, params)); \
         const size_t before = layerLog.calls.size(); \
         std::apply([&](auto&&... a) { (void)layer.Name(a...); }, args); \
         ASSERT_EQ(layerLog.calls.size(), before + 1) << "exactly one forwarded call"; \
         EXPECT_EQ(layerLog.calls[before].number, num); \
         FakeLog directLog; \
         directLog.produceHandles = false; \
         FakeRuntime direct(directLog); \
         std::apply([&](auto&&... a) { (void)direct.Name(a...); }, args); \
         ExpectSameArguments<std::tuple<VRHI_PARAMS(FWD_LOGGED_, params)>>(layerLog, before, directLog, args); \
     }},

// The operation list expands to one case per operation, through FWD_CASE0 or FWD_CASEN by whether
// it takes parameters.
const ForwardingCase FORWARDING_CASES[] = {VELMAR_RHI_RUNTIME_OPERATIONS(FWD_CASE0, FWD_CASEN)};

class DebugLayerForwarding : public testing::TestWithParam<ForwardingCase> {};

TEST_P(DebugLayerForwarding, ReachesInnerRuntimeUnchanged)
{
    const ForwardingCase& c = GetParam();
    FakeLog log;
    auto* layer = new Layers::DebugLayer(new FakeRuntime(log));
    const std::string reports = CaptureOutput([&] {
        ASSERT_EQ(layer->Initialize(), VRHI_SUCCESS);
        // Release gets no body: the closing Release call already covers it.
        if (c.number != Op::Release)
            c.run(*layer, log);
        layer->Release();
    });
    EXPECT_TRUE(log.released);
    // Initialize is then called twice, once by the test itself and once by the case.
    if (c.number == Op::Initialize) {
        EXPECT_EQ(log.CountOf(Op::Initialize), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, DebugLayerForwarding, testing::ValuesIn(FORWARDING_CASES),
                         [](const testing::TestParamInfo<ForwardingCase>& info) {
                             return std::to_string(info.param.number) + "_" + info.param.name;
                         });

TEST(DebugLayerForwarding, ResultsOfInnerRuntimeComeBack)
{
    FakeLog log;
    // The inner status the layer must hand back unchanged, from Initialize, GarbageCollect,
    // creation and release alike.
    log.status = VRHI_OUT_OF_DEVICE_MEMORY;
    log.features = {true, false, true};
    auto* layer = new Layers::DebugLayer(new FakeRuntime(log));
    CaptureOutput([&] {
        EXPECT_EQ(layer->Initialize(), VRHI_OUT_OF_DEVICE_MEMORY);
        EXPECT_EQ(layer->GarbageCollect(), VRHI_OUT_OF_DEVICE_MEMORY);
        EXPECT_EQ(layer->GetGFXAPI(), GFXAPI::Vulkan);
        EXPECT_TRUE(layer->QueryFeatureSupport(Feature::Timestamp));
        EXPECT_FALSE(layer->QueryFeatureSupport(Feature::TimestampCalibration));
        Buffer* buffer = nullptr;
        EXPECT_EQ(layer->CreateBuffer(16, ResourceHeapType::Default, ResourceUsage::CopyDest, 0, "b", &buffer),
                  VRHI_OUT_OF_DEVICE_MEMORY);
        // A failed creation that still wrote a handle passes it on, but the layer does not track it.
        EXPECT_NE(buffer, nullptr);
        EXPECT_EQ(layer->ReleaseBuffer(buffer), VRHI_OUT_OF_DEVICE_MEMORY);
        layer->Release();
    });
}


// ---- The same over a host's runtime table: layer -> runtime proxy -> recording table ----

struct HostForwardingCase {
    int number;
    const char* name;
    std::function<void(RHIRuntime& layer, RecordingRuntimeTable& host)> run;
};

void PrintTo(const HostForwardingCase& c, std::ostream* os) { *os << c.number << " " << c.name; }

// Reads the handle written into the caller's variable after the layer call, or null when the last
// parameter is not a handle out-pointer; references are stripped because by-reference parameters
// are stored as const T&.
template <class Tuple> const void* CreatedHandle(const Tuple& args)
{
    constexpr size_t count = std::tuple_size_v<Tuple>;
    if constexpr (count > 0) {
        using Last = std::remove_cv_t<std::remove_reference_t<std::tuple_element_t<count - 1, Tuple>>>;
        if constexpr (IsHandleOut<Last>::value)
            return *std::get<count - 1>(args);
    }
    return nullptr;
}

// Entry `number` of the host table got exactly what the same call straight through a proxy gives it;
// a creation's out-pointer is the layer's own, and the handle the host wrote reaches the caller.
void ExpectSameHostArguments(const RecordingRuntimeTable& host, size_t before, int number, const RecordedCall& direct,
                             const void* created)
{
    // Only entries with this operation number recorded since before count; any others are ignored,
    // but the operation itself must appear exactly once.
    std::vector<RecordedCall> forwarded;
    for (size_t i = before; i < host.calls.size(); ++i) {
        if (host.calls[i].operation == number)
            forwarded.push_back(host.calls[i]);
    }
    ASSERT_EQ(forwarded.size(), 1u) << "exactly one forwarded call";
    const RecordedCall& call = forwarded[0];
    ASSERT_EQ(call.arguments.size(), direct.arguments.size());
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        // A creation's last argument is the layer's own out-pointer, so the check is only that it
        // is set and that a handle reached the caller.
        if (CreatesHandle(number) && i + 1 == call.arguments.size()) {
            EXPECT_NE(call.Argument<void*>(i), nullptr);
            EXPECT_NE(created, nullptr) << "the handle the host wrote must reach the caller";
            continue;
        }
        EXPECT_EQ(call.arguments[i], direct.arguments[i]) << "argument " << i;
    }
    EXPECT_EQ(call.result, direct.result);
}

// The reference call goes through a proxy over a second, fresh recording table, so its first entry
// is the same operation made directly.
#define HOST_CASE0(num, Name, Suffix, Ret) \
    {num, #Suffix, [](RHIRuntime& layer, RecordingRuntimeTable& host) { \
         const size_t before = host.calls.size(); \
         (void)layer.Name(); \
         RecordingRuntimeTable direct; \
         auto proxy = CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(direct.table); \
         (void)proxy->Name(); \
         ExpectSameHostArguments(host, before, num, direct.calls.at(0), nullptr); \
     }},
// created is read before the direct call, whose table writes no handles, so it holds what the
// layer delivered to the caller.
#define HOST_CASEN(num, Name, Suffix, Ret, params) \
    {num, #Suffix, [](RHIRuntime& layer, RecordingRuntimeTable& host) { \
         ArgumentPool pool; \
         std::tuple<VRHI_PARAMS(FWD_TYPE_, params)> args(VRHI_PARAMS(FWD_MAKE_, params)); \
         const size_t before = host.calls.size(); \
         std::apply([&](auto&&... a) { (void)layer.Name(a...); }, args); \
         const void* created = CreatedHandle(args); \
         RecordingRuntimeTable direct; \
         direct.writeHandles = false; \
         auto proxy = CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(direct.table); \
         std::apply([&](auto&&... a) { (void)proxy->Name(a...); }, args); \
         ExpectSameHostArguments(host, before, num, direct.calls.at(0), created); \
     }},

const HostForwardingCase HOST_FORWARDING_CASES[] = {VELMAR_RHI_RUNTIME_OPERATIONS(HOST_CASE0, HOST_CASEN)};

class DebugLayerOverHostTable : public testing::TestWithParam<HostForwardingCase> {};

// The host's handles are opaque: the layer tracks them by address and never writes into them (the
// recording table's handles point nowhere, so a write would crash under the sanitizers).
TEST_P(DebugLayerOverHostTable, ReachesHostEntryUnchanged)
{
    const HostForwardingCase& c = GetParam();
    RecordingRuntimeTable host;
    auto* layer = new Layers::DebugLayer(CAPI::ConsumerBridge::RHIRuntimeVTProxy::CreateOwnedByRelease(host.table));
    CaptureOutput([&] {
        ASSERT_EQ(layer->Initialize(), VRHI_SUCCESS);
        if (c.number != Op::Release)
            c.run(*layer, host);
        layer->Release();
    });
    // Exactly one Release must reach the host: the case bodies skip Release and the layer's own
    // Release forwards it once.
    EXPECT_EQ(host.CallsOf(Op::Release).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, DebugLayerOverHostTable, testing::ValuesIn(HOST_FORWARDING_CASES),
                         [](const testing::TestParamInfo<HostForwardingCase>& info) {
                             return std::to_string(info.param.number) + "_" + info.param.name;
                         });

TEST(DebugLayerOverHostTable, TracksOpaqueHandlesByAddress)
{
    RecordingRuntimeTable host;
    auto* layer = new Layers::DebugLayer(CAPI::ConsumerBridge::RHIRuntimeVTProxy::CreateOwnedByRelease(host.table));
    Buffer* buffer = nullptr;
    std::vector<std::string> reports = CaptureReports([&] {
        layer->Initialize();
        layer->CreateBuffer(16, ResourceHeapType::Readback, ResourceUsage::CopyDest, 0, "host buffer", &buffer);
        // A null destination and 8 + 12 = 20 bytes against a 16-byte buffer give the first two
        // reports; the layer knows the buffer only by the address the host wrote.
        layer->GetBufferData(buffer, nullptr, 8, 12);
        layer->ReleaseBuffer(buffer);
        // The second release of the same address gives the unknown-buffer report, yet the call
        // still reaches the host, as the count of two below shows.
        layer->ReleaseBuffer(buffer);
        layer->Release();
    });
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Input destination must be a valid pointer to allocated memory of input size.",
                           "Input offset + input size must be less or equal buffer size.",
                           "Input buffer is unknown: it is not a live Buffer object of this RHI instance.",
                       }));
    EXPECT_EQ(host.CallsOf(Op::ReleaseBuffer).size(), 2u);
}

} // namespace
} // namespace Velmar::RHI::Testing
