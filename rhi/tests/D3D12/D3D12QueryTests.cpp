// Timestamp queries, clock calibration, and debug regions and captures of the Direct3D 12 runtime on
// libvkd3d (which has no PIX runtime), through a host core.
#include "D3D12Testing/D3D12HostCore.h"

#include "D3D12/D3D12RHI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using D3D12Queries = D3D12RuntimeTest;

TEST_F(D3D12Queries, TimestampsAroundWorkResolveToIncreasingTicks)
{
    const uint64_t frequency = Runtime()->GetTimestampFrequency();
    EXPECT_GT(frequency, 0u);

    QueryHeap* heap = nullptr;
    ASSERT_EQ(Runtime()->CreateQueryHeap(QueryHeapType::Timestamp, 3, "timestamps", &heap), VRHI_SUCCESS);
    Buffer* buffer = nullptr;
    ASSERT_EQ(Runtime()->CreateBuffer(1 << 20, ResourceHeapType::Default, ResourceUsage::CopyDest, 0, "work", &buffer),
              VRHI_SUCCESS);
    const std::vector<uint8_t> data(1 << 19, 0x42);
    const QueryDesc timestamp{QueryType::Timestamp};

    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->SubmitQuery(heap, 0, &timestamp), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBufferSlow(buffer, data.data(), static_cast<uint32_t>(data.size()), 0), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->SubmitQuery(heap, 1, &timestamp), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBufferSlow(buffer, data.data(), static_cast<uint32_t>(data.size()), 1 << 19),
              VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->SubmitQuery(heap, 2, &timestamp), VRHI_SUCCESS);
    uint64_t ticks[3] = {};
    ASSERT_EQ(Runtime()->ResolveQuery(heap, QueryType::Timestamp, 0, 3, ticks, sizeof(ticks)), VRHI_SUCCESS);
    // A recording is open again after the internal submission.
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    EXPECT_GT(ticks[0], 0u);
    EXPECT_LE(ticks[0], ticks[1]);
    EXPECT_LE(ticks[1], ticks[2]);
    // The work took less than a minute of GPU time.
    EXPECT_LT(static_cast<double>(ticks[2] - ticks[0]) / static_cast<double>(frequency), 60.0);

    EXPECT_EQ(Runtime()->ReleaseBuffer(buffer), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->ReleaseQueryHeap(heap), VRHI_SUCCESS);
}

TEST_F(D3D12Queries, QueriesOutsideTheHeapOrTheDestinationAreRefused)
{
    QueryHeap* heap = nullptr;
    ASSERT_EQ(Runtime()->CreateQueryHeap(QueryHeapType::Timestamp, 4, "timestamps", &heap), VRHI_SUCCESS);
    const QueryDesc timestamp{QueryType::Timestamp};
    uint64_t ticks[4] = {};
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->SubmitQuery(heap, 4, &timestamp), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->SubmitQuery(heap, 0, nullptr), VRHI_INVALID_ARGUMENT);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_EQ(Runtime()->SubmitQuery(heap, i, &timestamp), VRHI_SUCCESS);
    }
    // Each query resolves to 8 bytes: 3 queries do not fit in 23.
    EXPECT_EQ(Runtime()->ResolveQuery(heap, QueryType::Timestamp, 0, 3, ticks, 23), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->ResolveQuery(heap, QueryType::Timestamp, 2, 3, ticks, sizeof(ticks)), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->ResolveQuery(heap, QueryType::Timestamp, UINT64_MAX, 2, ticks, sizeof(ticks)),
              VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Core().Submissions().size(), 0u);
    EXPECT_EQ(Runtime()->ResolveQuery(heap, QueryType::Timestamp, 1, 3, ticks, 24), VRHI_SUCCESS);
    EXPECT_EQ(ticks[3], 0u); // only the 24 bytes asked for are written
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    QueryHeap* none = nullptr;
    EXPECT_EQ(Runtime()->CreateQueryHeap(QueryHeapType::Timestamp, 0, "empty", &none), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Runtime()->CreateQueryHeap(QueryHeapType::Timestamp, uint64_t{1} << 32, "huge", &none),
              VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Runtime()->ReleaseQueryHeap(heap), VRHI_SUCCESS);
}

// The calibration's CPU timestamp is read from the same counter as GetCPUTimestamp; a queue that cannot
// calibrate (libvkd3d 1.2's) gives all zeros instead of a pair that does not belong together.
TEST_F(D3D12Queries, CalibrationPairsTheClocksWithTheCPUCounter)
{
    UINT64 gpu = 0;
    UINT64 cpu = 0;
    const bool queueCalibrates = SUCCEEDED(Core().GetCommandQueue()->GetClockCalibration(&gpu, &cpu));
    const uint64_t before = Runtime()->GetCPUTimestamp();
    const TimestampCalibrationInfo calibration = Runtime()->GetTimestampCalibration();
    const uint64_t after = Runtime()->GetCPUTimestamp();
    EXPECT_LT(before, after);
    if (queueCalibrates) {
        EXPECT_GT(calibration.gpuTimestamp, 0u);
        EXPECT_GT(calibration.cpuTimestampFrequency, 0u);
        EXPECT_LE(before, calibration.cpuTimestamp);
        EXPECT_LE(calibration.cpuTimestamp, after);
    } else {
        EXPECT_EQ(calibration.gpuTimestamp, 0u);
        EXPECT_EQ(calibration.cpuTimestamp, 0u);
        EXPECT_EQ(calibration.cpuTimestampFrequency, 0u);
    }
}

// No PIX runtime on this platform: regions still succeed inside a recording, captures do nothing.
TEST_F(D3D12Queries, DebugRegionsAndCapturesWithoutPIX)
{
    EXPECT_EQ(Runtime()->StartDebugRegion("outside"), VRHI_FAILED);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->StartDebugRegion("Decode frame"), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->EndDebugRegion(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // RenderDoc may be installed here, but it has not hooked this device: nothing is captured, and the
    // runtime records on as before.
    testing::internal::CaptureStdout();
    Runtime()->StartFrameCapture("capture");
    Runtime()->StopFrameCapture();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("RenderDoc capture started."), std::string::npos);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->StartDebugRegion("after the capture"), VRHI_SUCCESS);
    EXPECT_EQ(Runtime()->EndDebugRegion(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
}

} // namespace
} // namespace Velmar::RHI::Tests
