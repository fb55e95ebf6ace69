// The library against a host compiled as C: by-value records in both directions, and the exports called
// from C.
#include <gtest/gtest.h>

#include "CHost.h"
#include "Core/RHIRuntimeVTProxy.h"

namespace Velmar::RHI {
namespace {

using CAPI::ConsumerBridge::RHIRuntimeVTProxy;

// The C host's table is wrapped by the C++ proxy, so each by-value record crosses between the two
// compilers in both directions.
TEST(CHost, RecordsByValueCrossTheProxyIntact)
{
    CHostLog log;
    RHIRuntimeVT table;
    CHostMakeTable(&log, &table);
    auto proxy = RHIRuntimeVTProxy::Create(table);

    EXPECT_EQ(proxy->GetGFXAPI(), GFXAPI::Vulkan);
    // Shows that the table's user_data, the log, reached the C function.
    EXPECT_EQ(log.lastUserData, &log);

    const DescriptorLocation locations[2] = {};
    // A made-up address: the C host entries ignore the buffer and never dereference it.
    auto* buffer = reinterpret_cast<Buffer*>(uintptr_t(0xB0));
    // Brace initialization sets the type and then 48 as the first member of the second field, the
    // stride.
    const BufferViewDesc structured{BufferViewType::Structured, {48}};
    // 2900 is the C host's own return value, passed back by the proxy unchanged.
    EXPECT_EQ(proxy->InitializeSRV(buffer, structured, 2, locations), 2900u);
    EXPECT_EQ(log.lastOperation, 29);
    EXPECT_EQ(log.viewType, uint32_t(BufferViewType::Structured));
    EXPECT_EQ(log.viewStrideOrFormat, 48u);
    EXPECT_EQ(log.locationsCount, 2u);
    // The locations pointer arrives as the same address, not as a copy.
    EXPECT_EQ(log.locations, locations);

    BufferViewDesc formatted{};
    formatted.type = BufferViewType::Formatted;
    formatted.format = BufferViewFormat::Uint32;
    EXPECT_EQ(proxy->InitializeUAV(buffer, formatted, 1, locations), 3200u);
    EXPECT_EQ(log.lastOperation, 32);
    EXPECT_EQ(log.viewType, uint32_t(BufferViewType::Formatted));
    // The C side read the format through structuredStride.
    EXPECT_EQ(log.viewStrideOrFormat, uint32_t(BufferViewFormat::Uint32));

    const TimestampCalibrationInfo info = proxy->GetTimestampCalibration();
    EXPECT_EQ(log.lastOperation, 54);
    EXPECT_EQ(info.cpuTimestamp, 0x1111111111111111ull);
    EXPECT_EQ(info.gpuTimestamp, 0x2222222222222222ull);
    EXPECT_EQ(info.cpuTimestampFrequency, 0x3333333333333333ull);

    // Entries the C host left empty are not called.
    log.lastOperation = 0;
    // The C host left StartRecording null, so the proxy answers VRHI_NOT_SUPPORTED without calling
    // into the host, and the operation log stays at 0.
    EXPECT_EQ(proxy->StartRecording(), VRHI_NOT_SUPPORTED);
    EXPECT_EQ(log.lastOperation, 0);
}

TEST(CHost, DrivesANullRuntimeThroughTheExports)
{
    EXPECT_EQ(CHostDriveNullRuntime(), 0);
}

} // namespace
} // namespace Velmar::RHI
