// The evaluation program and the optimiser on lavapipe, value by value against the CPU reference.
#include "Evaluation/ParameterEvaluationReference.h"
#include "Evaluation/EvaluationTestFrame.h"
#include "Support/KernixGpuFixture.h"

#include "Evaluation/GpuParameterScorer.h"
#include "Evaluation/ParameterEvaluationProgram.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace Velmar::QM::Compression::Tests {
namespace {

// Sample blocks with smooth structure, noise, empty voxels and negative values, as real channels have.
std::vector<float> SampleVoxels(uint32_t blocks, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<float> voxels(size_t{blocks} * 512);
    for (uint32_t b = 0; b < blocks; ++b) {
        // The scale lies in [0.5, 4.46] because rng() % 100 gives 0 to 99, divided by 25; the
        // fixed seed makes every run draw the same voxels.
        const float scale = 0.5f + static_cast<float>(rng() % 100) / 25.0f;
        for (uint32_t i = 0; i < 512; ++i) {
            // The sine varies along the fastest index (i % 8) and the slowest (i / 64), and the
            // block index shifts its phase, so blocks are smooth and take both signs.
            const float smooth = std::sin(0.3f * static_cast<float>(i % 8) + 0.2f * static_cast<float>(i / 64) + b);
            const float noise = static_cast<float>(rng() % 1000) / 1000.0f - 0.5f;
            float v = scale * (smooth + 0.3f * noise);
            // About one voxel in seven becomes exactly zero, which reaches the reference's fill
            // path for unsigned values below 1e-6.
            if (rng() % 7 == 0) v = 0.0f;
            voxels[size_t{b} * 512 + i] = v;
        }
    }
    return voxels;
}

// Parameter rows for two channels (unsigned, signed) from the quality model, with candidate probes.
EvaluationInputs MakeInputs(uint32_t blocks, uint32_t sets)
{
    const std::vector<std::string> names{"density", "velocity"};
    const std::vector<std::array<float, 4>> stats{{0.0f, 4.5f, 100.0f, 0.1f}, {-4.5f, 4.5f, 1.0f, 1.0f}};
    // No per-channel overrides are passed, so both channels start from the default quality pair.
    const auto initial = ComputeInitialParameters({5.0f, 1.25f}, {}, names, stats);
    const std::vector<float> flat = FlattenParameters(initial);
    EvaluationInputs in;
    in.sampleCount = blocks;
    in.setCount = sets;
    in.rowLength = static_cast<uint32_t>(flat.size());
    in.voxels = SampleVoxels(blocks, 7);
    // Blocks alternate between the two channels: even blocks read channel 0's entries, odd blocks
    // channel 1's.
    for (uint32_t b = 0; b < blocks; ++b) in.channels.push_back(static_cast<int32_t>(b % 2));
    for (uint32_t p = 0; p < sets; ++p) {
        std::vector<float> row = flat;
        if (p > 0) {
            // Set 0 stays unperturbed; set p adds 0.25 p to entry (p - 1) % 7, so with five sets
            // entries 0 to 3 get +0.25 to +1.0, and with 15 sets p = 8 wraps back to entry 0 with
            // +2.0. Entries 7 and 8, which the reference reads as the signed flag and the scale,
            // and all of channel 1 are never probed.
            row[(p - 1) % 7] += 0.25f * static_cast<float>(p);  // a probe of one parameter per set
        }
        in.parameterSets.insert(in.parameterSets.end(), row.begin(), row.end());
    }
    // Three header bits per sampled block; spatial and channel block counts both equal the sample
    // count.
    in.scalars = {.spatialBlockCount = int32_t(blocks), .channelBlockCount = int32_t(blocks), .ratioWeight = 0.7f,
                  .targetRatio = 5.0f, .headerBits = int32_t(3 * blocks)};
    return in;
}

// The evaluation scalars are a Float tensor, although some of their words hold integers.
std::vector<float> ScalarWords(const EvaluationInputs& in)
{
    std::vector<float> words(KXEvaluationScalars::WORD_COUNT);
    // The struct's bytes are copied unchanged, so integer words keep their bit patterns instead of
    // being converted; this needs sizeof(scalars) to be at most WORD_COUNT floats.
    std::memcpy(words.data(), &in.scalars, sizeof(in.scalars));
    return words;
}

void ExpectNear(const std::vector<float>& gpu, const std::vector<float>& cpu, float relative, const char* what)
{
    ASSERT_EQ(gpu.size(), cpu.size()) << what;
    size_t mismatches = 0;
    for (size_t i = 0; i < gpu.size(); ++i) {
        // The tolerance is relative above magnitude 1 and absolute below it: with 1e-4, a CPU
        // value of 250 allows 0.025, one of 0.2 allows 1e-4.
        const float tolerance = relative * std::max(1.0f, std::fabs(cpu[i]));
        // The negated comparison makes a NaN on either side a mismatch; only the first five are
        // reported, but each one is counted because the increment runs only after a failed
        // comparison.
        if (!(std::fabs(gpu[i] - cpu[i]) <= tolerance) && mismatches++ < 5) {
            ADD_FAILURE() << what << "[" << i << "]: GPU " << gpu[i] << ", CPU " << cpu[i];
        }
    }
    EXPECT_EQ(mismatches, 0u) << what;
}

class ParameterEvaluationGpu : public KernixGpuTest {};

TEST_F(ParameterEvaluationGpu, OneCandidateReproducesTheTransformsPreparedValues)
{
    const EvaluationInputs in = MakeInputs(10, 1);
    const EvaluationReference reference = EvaluateParameterSetsReference(in);
    KXTensor voxels = Upload(in.voxels, {in.sampleCount, 8, 8, 8});
    KXTensor channels = Upload(in.channels, {in.sampleCount});
    KXTensor sets = Upload(in.parameterSets, {1, in.rowLength});
    KXProgramContext& context = Context();
    KXTensor prepared = context.Allocate("prepared", {1, in.sampleCount, 8, 8, 8}, KXFloat32);
    KXTensor normalised = context.Allocate("normalised", {1, in.sampleCount, 8, 8, 8}, KXFloat32);
    KXTensor powered = context.Allocate("powered", {1, in.sampleCount, 8, 8, 8}, KXFloat32);
    KXTensor coefficients = context.Allocate("coefficients", {1, in.sampleCount, 8, 8, 8}, KXFloat32);
    // Only the preparation and forward-transform stages run, with one set, so the [1, N, 8, 8, 8]
    // outputs line up with the reference's [P, N, 512] arrays for P = 1.
    KXEvaluationPrepareBlocks(context, voxels, channels, sets, prepared, normalised, powered);
    KXEvaluationForwardDct(context, prepared, coefficients);
    ExpectNear(Download<float>(prepared), reference.prepared, 1e-5f, "prepared values");
    ExpectNear(Download<float>(coefficients), reference.coefficients, 1e-4f, "transform coefficients");
    for (KXTensor t : {voxels, channels, sets, prepared, coefficients}) Backend().FreeTensor(t);
}

TEST_F(ParameterEvaluationGpu, ScoresOfSeveralCandidatesMatchTheReference)
{
    // P = 1 and P = 5 both run, on 37 blocks that split 19 and 18 across the two channels.
    for (uint32_t sets : {1u, 5u}) {
        SCOPED_TRACE(sets);
        const EvaluationInputs in = MakeInputs(37, sets);
        const EvaluationReference reference = EvaluateParameterSetsReference(in);
        KXTensor voxels = Upload(in.voxels, {in.sampleCount, 8, 8, 8});
        KXTensor channels = Upload(in.channels, {in.sampleCount});
        KXTensor parameterSets = Upload(in.parameterSets, {sets, in.rowLength});
        KXTensor scalars = Upload(ScalarWords(in), {KXEvaluationScalars::WORD_COUNT});
        KXTensor scores = KXEvaluateParameterSets(Context(), voxels, channels, parameterSets, scalars);
        std::vector<float> gpu = Download<float>(scores);
        for (size_t p = 0; p < gpu.size(); ++p) {
            // The GPU marks a set whose bit estimate was floored at one bit by a negative score,
            // so the sign must match the reference's flag before magnitudes are compared.
            EXPECT_EQ(std::signbit(gpu[p]), static_cast<bool>(reference.bitsFloored[p])) << p;
            EXPECT_TRUE(std::isfinite(gpu[p]));
            gpu[p] = std::fabs(gpu[p]);
        }
        ExpectNear(gpu, reference.scores, 1e-3f, "scores");
        for (KXTensor t : {voxels, channels, parameterSets, scalars, scores}) Backend().FreeTensor(t);
        // With the five tensors the test owns freed, any live tensor left would be a temporary of
        // the program.
        EXPECT_EQ(Backend().LiveTensorCount(), 0u) << "the program frees its temporaries";
    }
}

EvaluationTestFrame GpuFrame(uint32_t blocks, uint32_t channelCount)
{
    // Seed 11 differs from the seed MakeInputs uses; every channel gets the same stats.
    return EvaluationTestFrame(SampleVoxels(blocks, 11), channelCount, {-5.0f, 5.0f, 1.0f, 1.0f});
}

TEST_F(ParameterEvaluationGpu, TwoRunsOnOneFrameGiveIdenticalParameters)
{
    const auto source = GpuFrame(64, 2);
    // Only channel1 has its own quality settings; channel0 takes the defaults passed to the
    // optimiser.
    const std::vector<ChannelQualitySettings> own{{"channel1", {40.0f, 1.25f}}};
    std::vector<float> runs[2];
    // Both runs use the same frame and settings, and the comparison after the loop requires
    // identical flattened parameters.
    for (std::vector<float>& flat : runs) {
        OptimizedParameters result = OptimizeCompressionParameters(Backend(), Context(), source.frame, 10.0f,
                                                                   {5.0f, 1.25f}, own);
        ASSERT_EQ(result.channels.size(), 2u);
        flat = Download<float>(result.channelParameters);
        EXPECT_EQ(flat, FlattenParameters(result.channels)) << "the tensor holds the returned parameters";
        // Every channel's vector must be finite, with entries 2, 5 and 6 positive and entry 4
        // below 1.
        for (const CompressionParamsInternal& params : result.channels) {
            const ChannelParameterVector v = ChannelVector(params);
            for (float x : v) EXPECT_TRUE(std::isfinite(x));
            EXPECT_GT(v[2], 0.0f);
            EXPECT_LT(v[4], 1.0f);
            EXPECT_GT(v[5], 0.0f);
            EXPECT_GT(v[6], 0.0f);
        }
        Backend().FreeTensor(result.channelParameters);
        EXPECT_EQ(Backend().LiveTensorCount(), 0u);
    }
    EXPECT_EQ(runs[0], runs[1]);

    // Without channel blocks nothing is sampled: the tensor carries the initial parameters.
    OptimizationFrame empty = source.frame;
    // The copy keeps the pointers into source's arrays; only the channel block count changes.
    empty.channelBlockCount = 0;
    OptimizedParameters initial = OptimizeCompressionParameters(Backend(), Context(), empty, 10.0f, {5.0f, 1.25f}, own);
    EXPECT_EQ(initial.channels, ComputeInitialParameters({5.0f, 1.25f}, own, empty.channelNames, empty.channelStats));
    EXPECT_EQ(Download<float>(initial.channelParameters), FlattenParameters(initial.channels));
    EXPECT_EQ(initial.scoredCandidates, 0u);
    Backend().FreeTensor(initial.channelParameters);
}

TEST_F(ParameterEvaluationGpu, TheLargestEvaluationOfTheOptimiserFitsTheDevice)
{
    // 15 candidates on 4000 samples: every [P, N, 8, 8, 8] temporary is 123 MB, just inside the storage
    // view range of lavapipe. (That larger frames sample 4000 blocks is shown by the optimisation loop.)
    const EvaluationInputs in = MakeInputs(MAX_SAMPLED_BLOCKS, MAX_CANDIDATES);
    KXTensor voxels = Upload(in.voxels, {in.sampleCount, 8, 8, 8});
    KXTensor channels = Upload(in.channels, {in.sampleCount});
    KXTensor parameterSets = Upload(in.parameterSets, {MAX_CANDIDATES, in.rowLength});
    KXTensor scalars = Upload(ScalarWords(in), {KXEvaluationScalars::WORD_COUNT});
    KXTensor scores = KXEvaluateParameterSets(Context(), voxels, channels, parameterSets, scalars);
    // Only finiteness and a non-zero magnitude are checked here; value-by-value agreement is
    // covered on smaller inputs.
    for (float score : Download<float>(scores)) {
        EXPECT_TRUE(std::isfinite(score));
        EXPECT_GT(std::fabs(score), 0.0f);
    }
    for (KXTensor t : {voxels, channels, parameterSets, scalars, scores}) Backend().FreeTensor(t);
    EXPECT_EQ(Backend().LiveTensorCount(), 0u);
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
