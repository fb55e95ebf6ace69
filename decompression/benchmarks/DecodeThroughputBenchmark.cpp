// Decode throughput of the five decompression passes on the first Vulkan device (lavapipe here), in
// voxels per second at 1k, 8k and 64k spatial blocks, with the time of each pass; next to a plain copy
// of the same number of decoded bytes. Each repetition times one decode (submission to completion of
// every pass, nothing else); the report gives the minimum and the median over the repetitions.
#include "DecodeReference/ExportsDecodeHost.h"
#include "DecodeReference/KernelFixtures.h"
#include "DecodeReference/VulkanKernelHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace Velmar::QM::Decompression::KernelTests;
using namespace Velmar::QM::Decompression;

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

// 24-bit FNV-1a of the output buffers (exact in a double counter).
uint32_t Fnv1a(const GpuRangeResult& result)
{
    uint32_t hash = 2166136261u;
    auto add = [&](const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
    };
    add(result.spatialBlockInfo.data(), result.spatialBlockInfo.size() * 4);
    add(result.channelBlockInfo.data(), result.channelBlockInfo.size() * 4);
    add(result.channelBlockData.data(), result.channelBlockData.size() * 2);
    return (hash ^ (hash >> 24)) & 0xFFFFFF;
}

void DecodeOnGpu(benchmark::State& state)
{
    const FrameData& frame = BenchmarkFrame(uint32_t(state.range(0)));
    static VulkanKernelHarness gpu;
    gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount); // warm-up: pipelines, driver caches
    double seconds = 0;
    std::array<double, 5> passes{};
    std::array<double, 5> passCpu{};
    uint32_t outputHash = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const GpuRangeResult result = gpu.DecodeRange(frame, 0, frame.header.spatialBlockCount);
        cpuSeconds += ProcessCpuSeconds() - cpuBefore;
        outputHash = Fnv1a(result);
        state.SetIterationTime(result.gpuSeconds);
        seconds += result.gpuSeconds;
        for (size_t p = 0; p < passes.size(); ++p) {
            passes[p] += result.passSeconds[p];
            passCpu[p] += result.passCpuSeconds[p];
        }
    }
    const double voxels = double(frame.header.channelBlockCount) * 512 * double(state.iterations());
    state.counters["channelBlocks"] = double(frame.header.channelBlockCount);
    // Equal in two builds when every output word and voxel is bit for bit the same.
    state.counters["outputHash"] = double(outputHash);
    state.counters["voxelsPerSecond"] = voxels / seconds;
    // CPU time of every thread of the process (the device's worker threads on lavapipe) per decode,
    // including the harness's uploads and read-back: steadier than wall time on a busy machine.
    state.counters["processCpuMs"] = cpuSeconds * 1e3 / double(state.iterations());
    // Milliseconds per decode, pass by pass, in recording order.
    const char* names[5] = {"buildTablesMs", "decodeChannelBlocksMs", "decodeSpatialBlocksMs", "clearMs", "inverseDctMs"};
    for (size_t p = 0; p < passes.size(); ++p)
        state.counters[names[p]] = passes[p] * 1e3 / double(state.iterations());
    // The same in process CPU time.
    const char* cpuNames[5] = {"buildTablesCpuMs", "decodeChannelBlocksCpuMs", "decodeSpatialBlocksCpuMs", "clearCpuMs", "inverseDctCpuMs"};
    for (size_t p = 0; p < passes.size(); ++p)
        state.counters[cpuNames[p]] = passCpu[p] * 1e3 / double(state.iterations());
}

// The frame as a sequence file, decoded the way a host does it: a standalone Vulkan runtime made
// through the RHI exports, the decompressor on a runtime table over those exports, one recording per
// range of spatial blocks around DecompressFrame.
class ExportsSession {
public:
    ExportsSession(const FrameData& frame, uint32_t tag)
    {
        Require(m_Host.OpenFile("/tmp/", "velmar-decode-benchmark-" + std::to_string(tag), {frame}));
        Require(m_Host.FetchFrame(float(m_Host.Playback().sequenceStartIndex), &m_Frame));
    }

    ~ExportsSession()
    {
        if (m_Frame)
            Velmar_QM_Decompression_CompressedFrameContainer_Release(m_Frame);
    }

    ExportsDecodeHost::Timing Decode(std::vector<uint16_t>& voxels)
    {
        ExportsDecodeHost::Timing timing;
        Require(m_Host.DecompressFrame(m_Frame, voxels, timing));
        return timing;
    }

private:
    void Require(ReturnCode rc) const
    {
        if (rc != VRHI_SUCCESS)
            throw std::runtime_error(std::string(m_Host.FailedStep()) + " failed");
    }

    ExportsDecodeHost m_Host;
    CompressedFrameContainer* m_Frame = nullptr;
};

// The whole frame through the exports: the decode as the demo prints it (recording, submission and
// GPU work up to completion), with the host's share of it and the read-back beside it.
void DecodeThroughExports(benchmark::State& state)
{
    const uint32_t spatialBlocks = uint32_t(state.range(0));
    ExportsSession session(BenchmarkFrame(spatialBlocks), spatialBlocks);
    std::vector<uint16_t> voxels;
    session.Decode(voxels); // warm-up
    ExportsDecodeHost::Timing total;
    for (auto _ : state) {
        const ExportsDecodeHost::Timing t = session.Decode(voxels);
        state.SetIterationTime(t.decodeSeconds);
        total.recordSeconds += t.recordSeconds;
        total.decodeSeconds += t.decodeSeconds;
        total.readBackSeconds += t.readBackSeconds;
        total.channelBlocks = t.channelBlocks;
    }
    const double iterations = double(state.iterations());
    state.counters["channelBlocks"] = double(total.channelBlocks);
    state.counters["voxelsPerSecond"] = double(total.channelBlocks) * 512 * iterations / total.decodeSeconds;
    state.counters["hostRecordMs"] = total.recordSeconds * 1e3 / iterations;
    state.counters["readBackMs"] = total.readBackSeconds * 1e3 / iterations;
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

double Minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

} // namespace

BENCHMARK(DecodeOnGpu)
    ->Arg(1024)->Arg(8192)->Arg(65536)
    ->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(7)
    ->ComputeStatistics("min", Minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(DecodeThroughExports)
    ->Arg(1024)->Arg(8192)->Arg(65536)
    ->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(7)
    ->ComputeStatistics("min", Minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(CopyDecodedBytes)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
