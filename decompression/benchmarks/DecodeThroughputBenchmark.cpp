// Decode throughput of the five decompression passes on the first Vulkan device (lavapipe here),
// in voxels per second, next to a plain copy of the same number of decoded bytes.
#include "DecodeReference/KernelFixtures.h"
#include "VulkanKernelHarness.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace Velmar::QM::Decompression::KernelTests;

namespace {

const FrameData& BenchmarkFrame(uint32_t spatialBlocks)
{
    static std::vector<std::pair<uint32_t, FrameData>> frames;
    for (const auto& [count, frame] : frames)
        if (count == spatialBlocks)
            return frame;
    frames.emplace_back(spatialBlocks, WriteFrame(RandomFrame(99, spatialBlocks, 3, true)));
    return frames.back().second;
}

void DecodeOnGpu(benchmark::State& state)
{
    const FrameData& frame = BenchmarkFrame(uint32_t(state.range(0)));
    static VulkanKernelHarness gpu;
    uint64_t voxels = 0;
    for (auto _ : state) {
        const GpuRangeResult result = gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount);
        state.SetIterationTime(result.gpuSeconds);
        voxels += uint64_t(result.channelBlocksCount) * 512;
    }
    state.SetItemsProcessed(int64_t(voxels));
    state.counters["channelBlocks"] = double(frame.header.channelBlockCount);
}

void CopyDecodedBytes(benchmark::State& state)
{
    const FrameData& frame = BenchmarkFrame(uint32_t(state.range(0)));
    const size_t bytes = size_t(frame.header.channelBlockCount) * 1024;
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frame.header.channelBlockCount) * 512);
}

} // namespace

BENCHMARK(DecodeOnGpu)->Arg(1024)->Arg(8192)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CopyDecodedBytes)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
