// Choice of the per-channel compression parameters of a frame: the fitted quality model gives the
// starting point, and a short Adam descent on finite differences of a GPU-computed loss tunes it.
#pragma once

#include "Transform/CompressionParameters.h"

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {

inline constexpr uint32_t OPTIMIZATION_ITERATIONS = 25;
inline constexpr uint32_t MAX_SAMPLED_BLOCKS = 4000;
inline constexpr uint32_t MAX_CANDIDATES = 15;
inline constexpr uint32_t BLOCK_VALUES = Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;
inline constexpr float INITIAL_BEST_LOSS = std::numeric_limits<float>::max();
inline constexpr float RATIO_TERM_WEIGHT = 0.7f;

// The frame as the optimiser reads it: the host's arrays, borrowed for the call.
struct OptimizationFrame {
    uint64_t spatialBlockCount = 0;
    uint64_t channelBlockCount = 0;
    const float* channelBlockData = nullptr;   // 512 values per channel block
    const int32_t* channelIndices = nullptr;   // channel of each channel block
    std::vector<std::string> channelNames;
    std::vector<std::array<float, 4>> channelStats;
};

QualitySettings FindChannelSettings(const std::vector<ChannelQualitySettings>& channelSettings,
                                    const QualitySettings& defaults, const std::string& name);

// The quality model alone, in 64-bit arithmetic rounded to 32 bits; entries 0 to 6.
std::array<float, TRANSFORM_PARAMETERS_COUNT> QualityModelParameters(double quality, float baseParameter);

// The starting point of every channel, already inside the decoder's domain.
std::vector<CompressionParamsInternal> ComputeInitialParameters(const QualitySettings& defaults,
                                                               const std::vector<ChannelQualitySettings>& channelSettings,
                                                               const std::vector<std::string>& channelNames,
                                                               const std::vector<std::array<float, 4>>& channelStats);

struct AdamOptimizer {
    float learningRate = 0.01f;
    float beta1 = 0.9f;
    float beta2 = 0.999f;
    float epsilon = 1e-8f;
    int32_t step = 0;
    std::vector<float> firstMoments;
    std::vector<float> secondMoments;

    void Reset(size_t count);
    void Step(std::vector<float>& params, const std::vector<float>& grads);
};

class GradientEstimator {
public:
    using Candidates = std::vector<std::vector<float>>;

    std::function<std::vector<float>()> evaluate;
    std::function<void(const Candidates&)> prepare;
    std::function<void(const Candidates&, const std::vector<float>&)> observe;
    float stepSize = 0.001f;

    // The point itself first, then per free entry its upward and downward probe where the bounds allow.
    Candidates MakeCandidates(const std::vector<float>& params, const ParameterMetaTable& meta) const;
    std::vector<float> Compute(const std::vector<float>& params, const ParameterMetaTable& meta);
};

struct OptimizationGroup {
    std::vector<uint32_t> channels;
    float quality = 0.0f;
    std::vector<float> parameters;
    std::vector<float> bestParameters;
    float bestLoss = INITIAL_BEST_LOSS;
    AdamOptimizer optimizer;

    // The first candidate with a finite loss strictly below the best so far becomes the best.
    void Observe(const GradientEstimator::Candidates& candidates, const std::vector<float>& losses);
};

// Channels without settings of their own share one group at the default quality; every channel with
// its own settings forms a group after it, in channel order.
std::vector<OptimizationGroup> MakeOptimizationGroups(const std::vector<float>& flatParameters,
                                                      const QualitySettings& defaults,
                                                      const std::vector<ChannelQualitySettings>& channelSettings,
                                                      const std::vector<std::string>& channelNames);

// Uniform integer in [0, bound) from 32-bit draws, the same on every platform (no standard distribution).
uint32_t UniformBelow(std::mt19937& rng, uint32_t bound);

// One of the two sample sets that the optimiser evaluates in turn.
struct OptimizationChunkData {
    std::vector<uint32_t> blockIndices;
    std::vector<float> blocks;
    std::vector<int32_t> channelIndices;
    std::mt19937 rng;

    OptimizationChunkData(uint32_t setNumber, uint64_t channelBlockCount);
    uint32_t SampleCount() const { return static_cast<uint32_t>(channelIndices.size()); }
    // Draws a new random order (continuing from the one left by the previous refill) and copies the
    // first SampleCount() blocks of it.
    void Refill(const OptimizationFrame& frame);
};

// The asynchronous refills of the two sample sets: each started task is awaited exactly once, by
// Wait or, when an error leaves the optimiser early, by JoinAll (also run by the destructor).
class SampleSetRefills {
public:
    using RefillFunction = std::function<void(uint32_t set)>;

    explicit SampleSetRefills(RefillFunction refill);
    ~SampleSetRefills();
    SampleSetRefills(const SampleSetRefills&) = delete;
    SampleSetRefills& operator=(const SampleSetRefills&) = delete;

    void Start(uint32_t set);
    // Waits for the set's pending refill, if any; a failure inside the task travels on from here as the
    // runtime error.
    void Wait(uint32_t set);
    void JoinAll() noexcept;

private:
    RefillFunction m_Refill;
    std::array<std::future<void>, 2> m_Tasks;
};

// What the optimiser needs from the evaluation: GPU in the compressor, a CPU reference in tests.
class ParameterSetScorer {
public:
    virtual ~ParameterSetScorer() = default;
    virtual void SetTargetQuality(float quality) = 0;
    virtual void UseSamples(const OptimizationChunkData& samples) = 0;
    // rows: candidateCount rows of the flattened parameters of all channels; one loss per row.
    virtual std::vector<float> Score(const std::vector<float>& rows, uint32_t candidateCount) = 0;
};

struct OptimizationResult {
    std::vector<CompressionParamsInternal> channels;
    std::vector<float> flatParameters;
};

// How long the optimiser searches: the Adam iterations of each group.
struct OptimizationBudget {
    uint32_t iterationsPerGroup = OPTIMIZATION_ITERATIONS;
};

// Replaces the full budget; null restores it. Lets tests of the stages around the optimiser, which need
// parameters but not the best ones, compress a frame in a fraction of the time. Process-wide, not locked.
void OverrideOptimizationBudget(const OptimizationBudget* budget);

// The optimisation loop over all groups with the given scorer; starts from the initial parameters.
OptimizationResult RunParameterOptimization(const OptimizationFrame& frame,
                                            std::vector<CompressionParamsInternal> initial,
                                            const QualitySettings& defaults,
                                            const std::vector<ChannelQualitySettings>& channelSettings,
                                            ParameterSetScorer& scorer);

} // namespace Velmar::QM::Compression
