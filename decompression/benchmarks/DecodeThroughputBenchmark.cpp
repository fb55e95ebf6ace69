// Decode throughput of the five decompression passes on the first Vulkan device (lavapipe here), in
// voxels per second at 1k, 8k and 64k spatial blocks, with the time of each pass; next to a plain copy
// of the same number of decoded bytes. Each repetition times one decode (submission to completion of
// every pass, nothing else); the report gives the minimum and the median over the repetitions.
#include "DecodeReference/KernelFixtures.h"
#include "DecodeReference/SequenceFile.h"
#include "RuntimeTables/LoopbackRuntimeTable.h"
#include "VulkanKernelHarness.h"

#include <Velmar/VelmarDecompression.h>
#include <Velmar/VelmarRHI.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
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

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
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
    explicit ExportsSession(const FrameData& frame, uint32_t tag)
    {
        m_Path = "/tmp/velmar-decode-benchmark-" + std::to_string(tag) + ".vxs";
        std::ofstream(m_Path, std::ios::binary) << EncodeSequence({frame});
        using namespace Velmar::RHI;
        Require(Velmar_QM_Decompression_CreateDecoder(m_Path.c_str(), &m_Decoder), "CreateDecoder");
        RHIFactory* rhiFactory = nullptr;
        Require(Velmar_RHI_CreateRHIFactory(&rhiFactory), "CreateRHIFactory");
        Velmar_RHI_RHIFactory_SetGFXAPI(rhiFactory, GFXAPI::Vulkan);
        const ReturnCode created = Velmar_RHI_RHIFactory_Create(rhiFactory, &m_Runtime);
        Velmar_RHI_RHIFactory_Release(rhiFactory);
        Require(created, "RHIFactory_Create");
        Require(Velmar_RHI_RHIRuntime_Initialize(m_Runtime), "RHIRuntime_Initialize");
        Require(Velmar_QM_Decompression_CreateDecompressorFactory(&m_Factory), "CreateDecompressorFactory");
        Require(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(m_Factory, m_Decoder), "UseDecoder");
        Require(Velmar_QM_Decompression_DecompressorFactory_UseRHI(m_Factory, Testing::MakeLoopbackRuntimeTable(m_Runtime)), "UseRHI");
        // On lavapipe a buffer bound for shaders may hold at most 128 MiB.
        Require(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(m_Factory, 128ull << 20), "SetMemoryLimit");
        Require(Velmar_QM_Decompression_DecompressorFactory_Create(m_Factory, &m_Decompressor), "DecompressorFactory_Create");
        Require(Velmar_QM_Decompression_Decompressor_Initialize(m_Decompressor), "Decompressor_Initialize");
        m_Max = Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(m_Decompressor);
        const DecompressorResourcesRequirements req = Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(m_Decompressor);
        const auto usage = ResourceUsage(uint16_t(ResourceUsage::UnorderedAccess) | uint16_t(ResourceUsage::CopySource));
        auto create = [&](const BufferRequirements& r, const char* name, Buffer** buffer) {
            Require(Velmar_RHI_RHIRuntime_CreateBuffer(m_Runtime, std::max<uint64_t>(r.size, 4), ResourceHeapType::Default, usage,
                                                       uint32_t(r.stride), name, buffer),
                    name);
        };
        create(req.decompressionPerChannelBlockData, "channelBlockData", &m_Resources.decompressionPerChannelBlockData);
        create(req.decompressionPerChannelBlockInfo, "channelBlockInfo", &m_Resources.decompressionPerChannelBlockInfo);
        create(req.decompressionPerSpatialBlockInfo, "spatialBlockInfo", &m_Resources.decompressionPerSpatialBlockInfo);
        Require(Velmar_QM_Decompression_Decompressor_RegisterResources(m_Decompressor, &m_Resources), "RegisterResources");
        m_Mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(m_Decompressor);
        if (m_Mapper == nullptr)
            throw std::runtime_error("GetFormatMapper");
        const PlaybackInfo playback = Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(m_Mapper);
        Require(Velmar_QM_Decompression_FormatMapper_FetchFrame(m_Mapper, float(playback.sequenceStartIndex), &m_Frame), "FetchFrame");
        m_SpatialBlocks = frame.header.spatialBlockCount;
    }

    ~ExportsSession()
    {
        if (m_Frame)
            Velmar_QM_Decompression_CompressedFrameContainer_Release(m_Frame);
        if (m_Mapper)
            Velmar_QM_Decompression_FormatMapper_Release(m_Mapper);
        if (m_Decompressor)
            Velmar_QM_Decompression_Decompressor_Release(m_Decompressor);
        if (m_Factory)
            Velmar_QM_Decompression_DecompressorFactory_Release(m_Factory);
        for (Velmar::RHI::Buffer* b : {m_Resources.decompressionPerChannelBlockData, m_Resources.decompressionPerChannelBlockInfo,
                                       m_Resources.decompressionPerSpatialBlockInfo})
            if (b)
                Velmar_RHI_RHIRuntime_ReleaseBuffer(m_Runtime, b);
        if (m_Runtime)
            Velmar_RHI_RHIRuntime_Release(m_Runtime);
        if (m_Decoder)
            Velmar_QM_Decompression_ReleaseDecoder(m_Decoder);
        std::remove(m_Path.c_str());
    }

    struct Timing {
        double recordSeconds = 0;   // StartRecording, DecompressFrame, StopRecording (submission) on the host
        double decodeSeconds = 0;   // the same up to the completion of the GPU work
        double readBackSeconds = 0; // reading the decoded voxels back afterwards
        uint64_t channelBlocks = 0;
    };

    // Decodes the whole frame, one recording per range the decompressor accepts.
    Timing Decode(std::vector<uint16_t>& voxels)
    {
        using Clock = std::chrono::steady_clock;
        auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
        Timing timing;
        for (uint64_t first = 0; first < m_SpatialBlocks; first += m_Max.maxSpatialBlocks) {
            const uint64_t count = std::min<uint64_t>(m_Max.maxSpatialBlocks, m_SpatialBlocks - first);
            const DecompressFrameDesc desc{m_Frame, first, count, 0, 0, 0};
            DecompressFrameFeedback feedback{};
            const auto started = Clock::now();
            Require(Velmar_RHI_RHIRuntime_StartRecording(m_Runtime), "StartRecording");
            Require(Velmar_QM_Decompression_Decompressor_DecompressFrame(m_Decompressor, &desc, &feedback), "DecompressFrame");
            Require(Velmar_RHI_RHIRuntime_StopRecording(m_Runtime), "StopRecording");
            timing.recordSeconds += since(started);
            // Completion, seen through a one-word read.
            uint32_t word = 0;
            Require(Velmar_RHI_RHIRuntime_StartRecording(m_Runtime), "StartRecording");
            Require(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(m_Runtime, m_Resources.decompressionPerSpatialBlockInfo, &word,
                                                                   sizeof(word), 0),
                    "GetBufferDataImmediately");
            Require(Velmar_RHI_RHIRuntime_StopRecording(m_Runtime), "StopRecording");
            timing.decodeSeconds += since(started);
            const auto readStarted = Clock::now();
            voxels.resize(size_t(feedback.channelBlocksCount) * 512);
            Require(Velmar_RHI_RHIRuntime_StartRecording(m_Runtime), "StartRecording");
            if (!voxels.empty())
                Require(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(m_Runtime, m_Resources.decompressionPerChannelBlockData,
                                                                       voxels.data(), voxels.size() * 2, 0),
                        "GetBufferDataImmediately");
            Require(Velmar_RHI_RHIRuntime_StopRecording(m_Runtime), "StopRecording");
            timing.readBackSeconds += since(readStarted);
            timing.channelBlocks += feedback.channelBlocksCount;
        }
        return timing;
    }

private:
    static void Require(ReturnCode rc, const char* what)
    {
        if (rc != VRHI_SUCCESS)
            throw std::runtime_error(std::string(what) + " failed");
    }

    std::string m_Path;
    VelmarFileDecoder* m_Decoder = nullptr;
    Velmar::RHI::RHIRuntime* m_Runtime = nullptr;
    DecompressorFactory* m_Factory = nullptr;
    Decompressor* m_Decompressor = nullptr;
    FormatMapper* m_Mapper = nullptr;
    CompressedFrameContainer* m_Frame = nullptr;
    DecompressorResources m_Resources{};
    MaxDimensionsPerSubmit m_Max{};
    uint64_t m_SpatialBlocks = 0;
};

// The whole frame through the exports: the decode as the demo prints it (recording, submission and
// GPU work up to completion), with the host's share of it and the read-back beside it.
void DecodeThroughExports(benchmark::State& state)
{
    const uint32_t spatialBlocks = uint32_t(state.range(0));
    ExportsSession session(BenchmarkFrame(spatialBlocks), spatialBlocks);
    std::vector<uint16_t> voxels;
    session.Decode(voxels); // warm-up
    ExportsSession::Timing total;
    for (auto _ : state) {
        const ExportsSession::Timing t = session.Decode(voxels);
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
