// Time of the parameter optimisation of one frame on the first Vulkan device (lavapipe here), and how
// often the rate model's bit estimate falls below 1 bit and is floored, per frame size and quality.
#include "Evaluation/GpuParameterScorer.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"

#include "VulkanTesting/VulkanHarness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace Velmar::QM::Compression;

namespace {

// Members are built in declaration order, and the order matters: the callbacks wrap the backend,
// and the context is made from the callbacks. Any failed step aborts, since no benchmark can run
// without the device.
struct Gpu {
    Velmar::RHI::Tests::StandaloneVulkanRuntime runtime;
    KernixBackend backend;
    KXRuntimeCallbacks callbacks{};
    std::unique_ptr<KXProgramContext> context;

    Gpu()
    {
        if (runtime.Create() != VRHI_SUCCESS || backend.Initialize(runtime.Get()) != VRHI_SUCCESS ||
            backend.CreateKernels() != VRHI_SUCCESS) {
            std::fprintf(stderr, "No Vulkan device\n");
            std::abort();
        }
        callbacks = MakeKernixCallbacks(&backend);
        context = std::make_unique<KXProgramContext>(callbacks);
    }
};

// Smooth fields with noise, a seventh of the voxels empty: two channels, one of them signed.
struct Frame {
    // Holds blocks * 512 floats, one 8x8x8 block per channel block. Even blocks belong to channel
    // 0 and odd blocks to channel 1.
    std::vector<float> data;
    std::vector<int32_t> channels;
    OptimizationFrame frame;

    explicit Frame(uint32_t blocks)
    {
        // The fixed seed gives every argument set the same values on every run.
        std::mt19937 rng(5);
        data.resize(size_t{blocks} * 512);
        for (uint32_t b = 0; b < blocks; ++b) {
            channels.push_back(static_cast<int32_t>(b % 2));
            for (uint32_t i = 0; i < 512; ++i) {
                // i % 8 steps along x and i / 64 along z, so the field does not vary along y
                // within a block. The b term shifts the phase from block to block, and the noise
                // lies in [-0.1, 0.1).
                float v = 2.0f * std::sin(0.3f * float(i % 8) + 0.2f * float(i / 64) + 0.01f * float(b)) +
                          0.2f * (float(rng() % 1000) / 1000.0f - 0.5f);
                // Channel 0 is made non-negative, matching its zero lower stat; channel 1 stays
                // signed.
                if (b % 2 == 0) v = std::fabs(v);
                data[size_t{b} * 512 + i] = rng() % 7 == 0 ? 0.0f : v;
            }
        }
        // Two channel blocks per spatial block, so 1000 channel blocks give 500 spatial blocks.
        frame.spatialBlockCount = blocks / 2;
        frame.channelBlockCount = blocks;
        frame.channelBlockData = data.data();
        frame.channelIndices = channels.data();
        frame.channelNames = {"density", "velocity"};
        frame.channelStats = {{0.0f, 2.2f, 100.0f, 0.1f}, {-2.2f, 2.2f, 1.0f, 1.0f}};
    }
};

void Optimize(benchmark::State& state)
{
    // Static, so the device and kernels are set up once and shared by every argument set.
    static Gpu gpu;
    const Frame source(static_cast<uint32_t>(state.range(0)));
    const QualitySettings quality{static_cast<float>(state.range(1)), 1.25f};
    uint64_t floors = 0, scored = 0;
    for (auto _ : state) {
        gpu.runtime.Get()->StartRecording();
        OptimizedParameters result = OptimizeCompressionParameters(gpu.backend, *gpu.context, source.frame, 12.0f,
                                                                   quality, {});
        // Freed every iteration so result tensors do not pile up on the device.
        gpu.backend.FreeTensor(result.channelParameters);
        gpu.runtime.Get()->StopRecording();
        floors += result.bitEstimateFloors;
        scored += result.scoredCandidates;
    }
    state.counters["floored"] = double(floors);
    state.counters["scored"] = double(scored);
    // Guarded so that a run that scored no candidates reports 0 rather than dividing by zero.
    state.counters["flooredShare"] = scored ? double(floors) / double(scored) : 0.0;
}

} // namespace

// Arguments: channel blocks, internal quality.
BENCHMARK(Optimize)->Args({1000, 5})->Args({4000, 5})->Args({20000, 5})->Args({20000, 50})->Args({20000, 100})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
// Supplies main, which runs every registered argument set once.
BENCHMARK_MAIN();
