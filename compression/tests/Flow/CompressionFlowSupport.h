// Support of the compression flow tests: generated sparse frames as a host keeps them, a sequence
// compressed through the exports host on a given runtime, and the file read back.
#pragma once

#include "CompressionHost/ExportsCompressionHost.h"
#include "DecodeReference/KernelFrameData.h"
#include "DecodeReference/RangeExpectations.h"
#include "RuntimeTables/DeferredPipelineTable.h"

#include "Evaluation/ParameterOptimizer.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"

#include <Velmar/VelmarCompression.h>
#include <Velmar/VelmarRHI.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::QM::Compression::FlowTests {

// One host frame and the arrays its records point into.
class TestVolume {
public:
    // `spatialBlocks` blocks of `channelCount` channels: even channels are unsigned smoke blobs with
    // empty voxels, odd ones signed velocity with noise. With `masks`, every block holds a random
    // non-empty subset of the channels, else all of them.
    TestVolume(uint32_t seed, uint32_t spatialBlocks, uint32_t channelCount, bool masks);
    TestVolume(const TestVolume&) = delete;
    TestVolume& operator=(const TestVolume&) = delete;

    const SparseFrame& Frame() const { return m_Frame; }
    bool IsSigned(uint32_t channel) const { return channel % 2 == 1; }
    float LargestMagnitude(uint32_t channel) const { return m_Largest[channel]; }
    const std::vector<float>& Voxels() const { return m_Voxels; }
    const std::vector<int32_t>& ChannelIndices() const { return m_ChannelIndices; }
    const std::vector<SpatialBlockInfo>& SpatialBlocks() const { return m_SpatialBlocks; }

private:
    std::vector<std::string> m_Names;
    std::vector<SparseFrameChannel> m_Channels;
    std::vector<SpatialBlockInfo> m_SpatialBlocks;
    std::vector<float> m_Voxels;
    std::vector<int32_t> m_ChannelIndices;
    std::vector<float> m_Largest;
    SparseFrame m_Frame{};
};

// These tests check what the stages make of the parameters, not how good the parameters are: while an
// object of this lives, the optimiser takes two iterations per group instead of 25 (both sample sets are
// still used), which keeps a compression under the validation layer short.
class ShortOptimization {
public:
    ShortOptimization() { OverrideOptimizationBudget(&BUDGET); }
    ~ShortOptimization() { OverrideOptimizationBudget(nullptr); }
    ShortOptimization(const ShortOptimization&) = delete;
    ShortOptimization& operator=(const ShortOptimization&) = delete;

private:
    static constexpr OptimizationBudget BUDGET{2};
};

// The compressor's kernel runtime on `runtime`: the backend with its kernels (compiled on first dispatch)
// and a program context.
struct KernelRuntime {
    explicit KernelRuntime(RHI::RHIRuntime* runtime);
    ~KernelRuntime();
    KernelRuntime(const KernelRuntime&) = delete;
    KernelRuntime& operator=(const KernelRuntime&) = delete;

    RHI::Testing::DeferredPipelineTable pipelines;
    KernixBackend backend;
    KXProgramContext context;
};

// The frames as one sequence through the exports host (CompressionHost/ExportsCompressionHost.h) on
// `table`, each frame inside its own recording of `runtime`; a failure to open the host fails the test.
using Testing::CompressedSequence;
CompressedSequence CompressThroughExports(RHI::RHIRuntime* runtime, const RHI::RHIRuntimeVT& table,
                                          const std::vector<const TestVolume*>& frames, float quality);

// Every frame of a sequence file held in memory, through the sequence decoder.
std::vector<Voxtrel::FrameData> ReadFrames(const std::string& bytes);

// The decode of whole frames through the decompression exports on `runtime`, one range per frame.
std::vector<Decompression::KernelTests::GpuRangeResult> DecodeThroughExports(RHI::RHIRuntime* runtime,
                                                                            const std::string& bytes);

// Largest voxel error of each channel over its blocks, relative to the channel's largest magnitude; fails
// the test when an unsigned channel decodes to a negative value.
std::vector<double> RelativeErrors(const TestVolume& volume, const Decompression::KernelTests::GpuRangeResult& decoded);

// Everything the file says about the frame, against the source and the decoders: counts, names,
// signedness and grid sizes; coordinates, first channel blocks and masks exact; the coded coefficients
// and block exponents equal to the transform program's, run on `runtime` with the stored parameters;
// the GPU decode equal to the CPU reference decode.
void ExpectFrameMatches(RHI::RHIRuntime* runtime, const TestVolume& volume, const Voxtrel::FrameData& frame,
                        const Decompression::KernelTests::GpuRangeResult& decoded, const std::string& where);

} // namespace Velmar::QM::Compression::FlowTests
