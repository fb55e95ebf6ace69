// Every operation reaches host entry k with exactly its arguments, and the entry's result comes back:
// directly through the runtime proxy, and through proxy -> exports -> proxy (a loopback table).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Core/RHIRuntimeVTProxy.h"
#include "OperationCases.h"
#include "RuntimeTables/LoopbackRuntimeTable.h"

namespace Velmar::RHI {
namespace {

using CAPI::ConsumerBridge::RHIRuntimeVTProxy;
using Testing::AllOperationCases;
using Testing::ArgumentStorage;
using Testing::Bytes;
using Testing::Observed;
using Testing::RecordingRuntimeTable;

// Gives each status entry k the code 1000 + k, for k from 1 through
// VELMAR_RHI_RUNTIME_OPERATION_COUNT inclusive, so a result that came from the wrong entry cannot
// match the expected code; the other values are distinct bit patterns, so a forwarded value cannot
// be mistaken for a zero default.
void GiveDistinctResults(RecordingRuntimeTable& host)
{
    for (int k = 1; k <= VELMAR_RHI_RUNTIME_OPERATION_COUNT; ++k) {
        host.status[k] = ReturnCode(1000 + k);
    }
    host.gfxAPI = GFXAPI::Vulkan;
    host.featureSupported = true;
    host.timestampFrequency = 0x1122334455667788;
    host.cpuTimestamp = 0x0102030405060708;
    host.calibration = {0xAAAA000000000001, 0xBBBB000000000002, 0xCCCC000000000003};
    host.writeHandles = false;
}

// Proxy calls the host table through one proxy; ProxyExportsProxy puts a loopback table and a
// second proxy in front of it, so each call crosses the table boundary twice.
enum class Path { Proxy, ProxyExportsProxy };

class RuntimeProxyForwarding : public testing::TestWithParam<Path> {};

TEST_P(RuntimeProxyForwarding, EveryOperationReachesItsEntryWithItsArguments)
{
    RecordingRuntimeTable host;
    GiveDistinctResults(host);
    // The host must outlive both proxies, since the check below expects &host to arrive as the
    // entry's user data.
    std::shared_ptr<RHIRuntimeVTProxy> inner = RHIRuntimeVTProxy::Create(host.table);
    // Stays null on the Proxy path; it is declared here so that on the other path it lives as long
    // as the loop.
    std::shared_ptr<RHIRuntimeVTProxy> outer;
    RHIRuntime* runtime = inner.get();
    if (GetParam() == Path::ProxyExportsProxy) {
        // The loopback table exposes the inner proxy through table entries, so calls run outer
        // proxy -> loopback table -> inner proxy -> host.table.
        outer = RHIRuntimeVTProxy::Create(Testing::MakeLoopbackRuntimeTable(inner.get()));
        runtime = outer.get();
    }

    // If the case list were shorter than the operation count, the loop would skip operations
    // without failing, so the count is checked first.
    ASSERT_EQ(AllOperationCases().size(), size_t(VELMAR_RHI_RUNTIME_OPERATION_COUNT));
    for (const Testing::OperationCase& operation : AllOperationCases()) {
        SCOPED_TRACE(std::to_string(operation.number) + " " + operation.name);
        // Cleared for each case, so the check that exactly one call was recorded catches a proxy
        // that reaches two entries or none.
        host.calls.clear();
        ArgumentStorage storage;
        const Observed observed = operation.invoke(*runtime, operation.number, storage);

        ASSERT_EQ(host.calls.size(), 1u);
        const Testing::RecordedCall& call = host.calls[0];
        EXPECT_EQ(call.operation, operation.number);
        // The user data arrives as &host on both paths, so the loopback passes the inner table's
        // user data through unchanged.
        EXPECT_EQ(call.userData, &host);
        EXPECT_EQ(call.arguments, observed.arguments);
        EXPECT_EQ(call.result, observed.result);
        // Only status-returning operations are compared against 1000 + number; the others are
        // already checked against the host's recorded result on the line above.
        if (observed.isStatus) {
            EXPECT_EQ(observed.result, Bytes(ReturnCode(1000 + operation.number)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RuntimeProxyForwarding, testing::Values(Path::Proxy, Path::ProxyExportsProxy),
                         [](const auto& info) {
                             return info.param == Path::Proxy ? std::string("Proxy")
                                                              : std::string("ProxyExportsProxy");
                         });

TEST(RuntimeProxy, ByValueRecordsCrossUnchanged)
{
    RecordingRuntimeTable host;
    // Three different small values, so swapped fields in the returned record would fail the checks
    // below.
    host.calibration = {11, 22, 33};
    auto proxy = RHIRuntimeVTProxy::Create(host.table);

    // This is recorded call 0, which is why the view calls below are read at indices 1 and 2.
    const TimestampCalibrationInfo info = proxy->GetTimestampCalibration();
    EXPECT_EQ(info.cpuTimestamp, 11u);
    EXPECT_EQ(info.gpuTimestamp, 22u);
    EXPECT_EQ(info.cpuTimestampFrequency, 33u);

    BufferViewDesc view{};
    view.type = BufferViewType::Formatted;
    view.format = BufferViewFormat::Float16;
    // Made-up addresses; the test only compares them as pointer values.
    auto* texture = reinterpret_cast<Texture3D*>(uintptr_t(0x3000));
    auto* buffer = reinterpret_cast<Buffer*>(uintptr_t(0x1000));
    ASSERT_EQ(proxy->InitializeUAV(buffer, view, 0, nullptr), VRHI_SUCCESS);
    ASSERT_EQ(proxy->InitializeSRV(texture, 0, nullptr), VRHI_SUCCESS);
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[1].operation, Testing::Op::InitializeUAV_B);
    // Reads the recorded second argument back as a BufferViewDesc, so it shows that the record
    // passed by value reached the host field for field.
    const BufferViewDesc received = host.calls[1].Argument<BufferViewDesc>(1);
    EXPECT_EQ(received.type, BufferViewType::Formatted);
    EXPECT_EQ(received.format, BufferViewFormat::Float16);
    // The Texture3D overload of InitializeSRV has to reach its own entry and not the entry of
    // another resource kind.
    EXPECT_EQ(host.calls[2].operation, Testing::Op::InitializeSRV_T3D);
    EXPECT_EQ(host.calls[2].Argument<Texture3D*>(0), texture);
}

TEST(RuntimeProxy, KeepsTheCallbacksItCopied)
{
    auto host = std::make_unique<RecordingRuntimeTable>();
    RHIRuntimeVT table = host->table;
    auto proxy = RHIRuntimeVTProxy::Create(table);
    // Zeroes the caller's table after Create; the calls below are still recorded only if the proxy
    // kept its own copy of the callbacks rather than a pointer to this table.
    std::memset(&table, 0, sizeof(table));

    EXPECT_EQ(proxy->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(proxy->StopRecording(), VRHI_SUCCESS);
    ASSERT_EQ(host->calls.size(), 2u);
    EXPECT_EQ(host->calls[0].operation, Testing::Op::StartRecording);
    EXPECT_EQ(host->calls[1].operation, Testing::Op::StopRecording);
}

// Hosts leave entries empty: the proxy never calls them and answers as if nothing was done.
TEST(RuntimeProxy, EmptyEntriesAnswerNotSupportedOrNothing)
{
    // A zero-initialised table, so every entry is empty.
    RHIRuntimeVT empty{};
    auto proxy = RHIRuntimeVTProxy::Create(empty);
    for (const Testing::OperationCase& operation : AllOperationCases()) {
        SCOPED_TRACE(std::to_string(operation.number) + " " + operation.name);
        ArgumentStorage storage;
        const Observed observed = operation.invoke(*proxy, operation.number, storage);
        // neutralResult is what each case defines as the answer for an operation that did nothing.
        EXPECT_EQ(observed.result, observed.neutralResult);
        if (observed.isStatus) {
            EXPECT_EQ(observed.result, Bytes(VRHI_NOT_SUPPORTED));
        }
        // Out-parameters in the case's storage must stay unwritten when the entry is empty.
        EXPECT_TRUE(storage.Untouched());
    }
}

// Under LeakSanitizer a proxy that outlived its Release fails the test.
TEST(RuntimeProxy, ReleaseCallsEntryTwoAndFreesAnOwnedProxy)
{
    RecordingRuntimeTable host;
    RHIRuntime* runtime = RHIRuntimeVTProxy::CreateOwnedByRelease(host.table);
    // A proxy from CreateOwnedByRelease forwards Release to the host's Release entry and then
    // frees itself, so it must not be used afterwards.
    runtime->Release();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].operation, Testing::Op::Release);
    EXPECT_EQ(host.calls[0].userData, &host);

    RHIRuntimeVT empty{};
    // With empty entries, Release still frees the proxy; a leak here would fail under the
    // sanitizer.
    RHIRuntimeVTProxy::CreateOwnedByRelease(empty)->Release();
}

TEST(RuntimeProxy, SharedProxyLivesUntilItsLastUser)
{
    RecordingRuntimeTable host;
    std::weak_ptr<RHIRuntimeVTProxy> watch;
    {
        std::shared_ptr<RHIRuntime> user;
        {
            auto proxy = RHIRuntimeVTProxy::Create(host.table);
            watch = proxy;
            // Converts to shared_ptr<RHIRuntime>, so user shares ownership with proxy and keeps it
            // alive once proxy leaves scope.
            user = proxy;
        }
        EXPECT_FALSE(watch.expired());
        // On a proxy from Create, Release forwards the call but does not destroy the object, since
        // shared_ptr ownership keeps it alive.
        user->Release();
        EXPECT_FALSE(watch.expired());
        // A call made after Release still goes through and becomes the second recorded call.
        EXPECT_EQ(user->GetGFXAPI(), GFXAPI::Vulkan);
    }
    // The last shared_ptr went out of scope, and only then is the proxy freed.
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].operation, Testing::Op::Release);
}

} // namespace
} // namespace Velmar::RHI
