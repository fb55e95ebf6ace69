// Standalone runtimes made and initialised on several threads at once as the process's first RHI use, as
// a host that starts its compressors or decompressors together does: whatever the first runtimes of a
// process fill in lazily (the shared device, the Vulkan entry points, the capture API) is filled while
// the others start. Every case runs in a process of its own (ctest), so its runtimes really are the
// first. The ThreadSanitizer build runs these cases to catch what the results alone cannot show.
#include "VulkanTesting/VulkanHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

constexpr uint32_t WORDS = 64;

struct ThreadResult {
    ReturnCode created = VRHI_FAILED;
    ReturnCode roundTrip = VRHI_FAILED;
    std::vector<uint32_t> written;
    std::vector<uint32_t> read;
};

// Uploads words that only this thread writes and reads them back through the runtime.
ReturnCode RoundTrip(RHIRuntime* runtime, uint32_t seed, ThreadResult& result)
{
    result.written.resize(WORDS);
    for (uint32_t i = 0; i < WORDS; ++i) {
        result.written[i] = seed * 0x10000u + i;
    }
    result.read.assign(WORDS, 0);
    Buffer* buffer = nullptr;
    ReturnCode status = Velmar_RHI_RHIRuntime_CreateBuffer(runtime, WORDS * 4, ResourceHeapType::Default,
                                                           ResourceUsage::CopyDest | ResourceUsage::CopySource, 0,
                                                           "round trip", &buffer);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    status = Velmar_RHI_RHIRuntime_StartRecording(runtime);
    if (status == VRHI_SUCCESS) {
        status = Velmar_RHI_RHIRuntime_UploadBuffer(runtime, buffer, result.written.data(), WORDS * 4, 0);
        if (status == VRHI_SUCCESS) {
            status = Velmar_RHI_RHIRuntime_GetBufferDataImmediately(runtime, buffer, result.read.data(), WORDS * 4, 0);
        }
        const ReturnCode stopped = Velmar_RHI_RHIRuntime_StopRecording(runtime);
        status = status == VRHI_SUCCESS ? stopped : status;
    }
    const ReturnCode released = Velmar_RHI_RHIRuntime_ReleaseBuffer(runtime, buffer);
    return status == VRHI_SUCCESS ? released : status;
}

class ConcurrentStart : public VulkanValidatedTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs body(thread index, runtime, result) on GetParam() threads, each with a standalone runtime of
    // its own. The threads make their runtimes together, then initialise them together: the first of
    // each step in the process overlap.
    template <typename Body>
    std::vector<ThreadResult> RunOnThreads(Body body)
    {
        const int count = GetParam();
        std::vector<ThreadResult> results(static_cast<size_t>(count));
        std::latch start(count);
        std::latch created(count);
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&, t] {
                ThreadResult& result = results[static_cast<size_t>(t)];
                StandaloneVulkanRuntime runtime;
                start.arrive_and_wait();
                result.created = runtime.Make();
                created.arrive_and_wait();
                if (result.created == VRHI_SUCCESS) {
                    result.created = runtime.Initialize();
                }
                if (result.created == VRHI_SUCCESS) {
                    result.roundTrip = body(static_cast<uint32_t>(t), runtime.Get(), result);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return results;
    }

    static void ExpectEveryRoundTripRight(const std::vector<ThreadResult>& results)
    {
        for (size_t t = 0; t < results.size(); ++t) {
            SCOPED_TRACE("thread " + std::to_string(t));
            EXPECT_EQ(results[t].created, VRHI_SUCCESS);
            EXPECT_EQ(results[t].roundTrip, VRHI_SUCCESS);
            EXPECT_EQ(results[t].read, results[t].written);
        }
    }
};

TEST_P(ConcurrentStart, RuntimesStartedAtOnceEachRoundTripTheirOwnBuffer)
{
    ExpectEveryRoundTripRight(RunOnThreads([](uint32_t seed, RHIRuntime* runtime, ThreadResult& result) {
        return RoundTrip(runtime, seed, result);
    }));
}

TEST_P(ConcurrentStart, FrameCapturesStartedAtOnceFindTheCaptureLibraryOnce)
{
    // The capture library is looked up by the first capture of the process. Nothing hooked these
    // instances, so no capture starts; what matters is that the lookups may overlap.
    ::testing::internal::CaptureStdout();
    const std::vector<ThreadResult> results =
        RunOnThreads([](uint32_t seed, RHIRuntime* runtime, ThreadResult& result) {
            Velmar_RHI_RHIRuntime_StartFrameCapture(runtime, "concurrent start");
            const ReturnCode status = RoundTrip(runtime, seed, result);
            Velmar_RHI_RHIRuntime_StopFrameCapture(runtime);
            return status;
        });
    const std::string output = ::testing::internal::GetCapturedStdout();
    ExpectEveryRoundTripRight(results);
    EXPECT_EQ(output.find("started."), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Threads, ConcurrentStart, ::testing::Values(2, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

} // namespace
} // namespace Velmar::RHI::Tests
