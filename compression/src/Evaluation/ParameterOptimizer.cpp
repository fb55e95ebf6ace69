/*
 * Tunes the per-channel transform parameters by finite-difference gradient descent with Adam.
 * Channels without their own settings share one group, and each channel with its own settings
 * forms a group alone. For each group iteration, GradientEstimator builds the base candidate plus
 * up to one step up and one step down per free parameter. `prepare` writes each candidate into a
 * full copy of the frame's flat parameters, the scorer returns the losses, and Adam moves the
 * group's parameters. Those are clamped and written back into the flat vector, so later groups are
 * scored against them. Two sample sets alternate, with an async task refilling one while the other
 * is scored. The result keeps each group's best-scoring candidate, not its last Adam iterate.
 */
#include "Evaluation/ParameterOptimizer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace Velmar::QM::Compression {

namespace {

constexpr uint32_t P = DCT_PARAMETERS_COUNT;
// Keeps g * g finite in 32 bits, so Adam's second moment never overflows.
constexpr float MAX_GRADIENT_MAGNITUDE = 1e18f;
constexpr float DEFAULT_INTERNAL_QUALITY = 5.0f;

// Read once at the start of each run; nullptr means OPTIMIZATION_ITERATIONS. The pointee must
// outlive any run that reads it.
const OptimizationBudget* g_BudgetOverride = nullptr;

// Copies the first P values; `v` must hold at least P.
ChannelParameterVector ToVector(const std::vector<float>& v)
{
    ChannelParameterVector out{};
    std::copy_n(v.begin(), P, out.begin());
    return out;
}

// Clamps through the fixed-size vector and writes the P clamped values back over the front of `v`.
void ClampVector(std::vector<float>& v, const std::vector<float>& fallback)
{
    ChannelParameterVector clamped = ToVector(v);
    ClampToDecoderDomain(clamped, ToVector(fallback));
    std::copy(clamped.begin(), clamped.end(), v.begin());
}

} // namespace

// With duplicate names, the first matching entry wins.
QualitySettings FindChannelSettings(const std::vector<ChannelQualitySettings>& channelSettings,
                                    const QualitySettings& defaults, const std::string& name)
{
    for (const ChannelQualitySettings& entry : channelSettings) {
        if (entry.channelName == name) {
            return entry.settings;
        }
    }
    return defaults;
}

// Each term is evaluated in double and narrowed to float. At q = 0, for example, p[1] = 26.712 +
// 120.955 + 88.145 - 204.015 = 31.797. A large q makes the positive-exponent terms overflow to
// infinity.
std::array<float, TRANSFORM_PARAMETERS_COUNT> QualityModelParameters(double q, float baseParameter)
{
    using std::exp;
    std::array<float, TRANSFORM_PARAMETERS_COUNT> p{};
    p[0] = baseParameter;
    p[1] = static_cast<float>(26.712 * exp(-0.164 * q) + 120.955 * exp(9.76e-4 * q) + 88.145 * exp(9.81e-4 * q) -
                              204.015);
    p[2] = 0.573f;
    p[3] = static_cast<float>(-20.335 * exp(-8.496 * q) - 2.225 * exp(-0.427 * q) - 1.37 * exp(-0.023 * q) + 0.837);
    p[4] = -1.582f;
    p[5] = static_cast<float>(-2.97e-2 * exp(-0.206 * q) - 1.246 * exp(-1.03e-2 * q) - 17.346 * exp(4.85e-4 * q) +
                              19.777);
    p[6] = static_cast<float>(9.588 * exp(-0.172 * q) + 2.645 * exp(-2.44e-2 * q) + 8.324 * exp(-3.12e-4 * q) - 6.115);
    return p;
}

std::vector<CompressionParamsInternal> ComputeInitialParameters(const QualitySettings& defaults,
                                                               const std::vector<ChannelQualitySettings>& channelSettings,
                                                               const std::vector<std::string>& channelNames,
                                                               const std::vector<std::array<float, 4>>& channelStats)
{
    assert(channelNames.size() == channelStats.size());
    // A quality that drives the model out of range (NaN, or so large that a term overflows) falls back
    // entry by entry on the model at the default quality.
    ChannelParameterVector fallback{};
    {
        // The fallback uses a default-constructed base parameter, with the MaxAbsValue entry fixed
        // at 1.
        const auto model = QualityModelParameters(DEFAULT_INTERNAL_QUALITY, QualitySettings{}.baseParameter);
        std::copy(model.begin(), model.end(), fallback.begin());
        fallback[ParameterIndex(ChannelParameter::MaxAbsValue)] = 1.0f;
    }

    std::vector<CompressionParamsInternal> result(channelNames.size());
    for (size_t c = 0; c < channelNames.size(); ++c) {
        const QualitySettings settings = FindChannelSettings(channelSettings, defaults, channelNames[c]);
        const std::array<float, 4>& stats = channelStats[c];
        CompressionParamsInternal& params = result[c];
        params.quality = settings.quality;
        params.parameters = QualityModelParameters(static_cast<double>(settings.quality), settings.baseParameter);
        const float first = std::fabs(stats[0]);
        const float second = std::fabs(stats[1]);
        // The larger of the first two stats' magnitudes; on a tie, the first.
        params.maxAbsValue = second > first ? second : first;
        params.isSigned = !UnsignedBySignRule(stats[2], stats[3]);
        ClampToDecoderDomain(params, fallback);
    }
    return result;
}

void AdamOptimizer::Reset(size_t count)
{
    firstMoments.assign(count, 0.0f);
    secondMoments.assign(count, 0.0f);
    step = 0;
}

void AdamOptimizer::Step(std::vector<float>& params, const std::vector<float>& grads)
{
    assert(params.size() == grads.size() && "params.size() == grads.size()");
    assert(firstMoments.size() == params.size() && secondMoments.size() == params.size());
    step += 1;
    // For example, at step 1 correction1 = 1 - beta1, so m equals the gradient itself, v equals
    // its square, and the update is about learningRate times the gradient's sign.
    const double correction1 = 1.0 - std::pow(static_cast<double>(beta1), step);
    const double correction2 = 1.0 - std::pow(static_cast<double>(beta2), step);
    for (size_t i = 0; i < params.size(); ++i) {
        firstMoments[i] = beta1 * firstMoments[i] + (1.0f - beta1) * grads[i];
        secondMoments[i] = beta2 * secondMoments[i] + (1.0f - beta2) * grads[i] * grads[i];
        const float m = static_cast<float>(static_cast<double>(firstMoments[i]) / correction1);
        const float v = static_cast<float>(static_cast<double>(secondMoments[i]) / correction2);
        params[i] -= learningRate * m / (std::sqrt(v) + epsilon);
    }
}

// Candidate 0 is the unchanged parameters. Then, for each free parameter in index order, there is
// a step up if it stays within max, then a step down if it stays within min. Compute consumes the
// losses in exactly this order.
GradientEstimator::Candidates GradientEstimator::MakeCandidates(const std::vector<float>& params,
                                                               const ParameterMetaTable& meta) const
{
    assert(params.size() == meta.size() && "params.size() == meta.size()");
    Candidates candidates{params};
    for (size_t i = 0; i < params.size(); ++i) {
        if (meta[i].fixed) {
            continue;
        }
        if (meta[i].max >= params[i] + stepSize) {
            candidates.push_back(params);
            candidates.back()[i] = params[i] + stepSize;
        }
        if (meta[i].min <= params[i] - stepSize) {
            candidates.push_back(params);
            candidates.back()[i] = params[i] - stepSize;
        }
    }
    assert(candidates.size() <= MAX_CANDIDATES);
    return candidates;
}

std::vector<float> GradientEstimator::Compute(const std::vector<float>& params, const ParameterMetaTable& meta)
{
    const Candidates candidates = MakeCandidates(params, meta);
    prepare(candidates);
    const std::vector<float> losses = evaluate();
    assert(losses.size() == candidates.size());
    observe(candidates, losses);

    const float h = stepSize;
    const float base = losses[0];
    std::vector<float> gradient(params.size(), 0.0f);
    size_t next = 1;
    for (size_t i = 0; i < params.size(); ++i) {
        if (meta[i].fixed) {
            continue;
        }
        // The same bound tests as in MakeCandidates, so `next` walks the losses in step with the
        // candidates.
        const bool up = meta[i].max >= params[i] + h;
        const bool down = meta[i].min <= params[i] - h;
        const float plus = up ? losses[next++] : 0.0f;
        const float minus = down ? losses[next++] : 0.0f;
        float g = 0.0f;
        if (up && down) {
            // For example, with h = 0.1, plus = 2.0 and minus = 1.6, g = 0.4 / 0.2 = 2.0. When
            // only one probe fits, a one-sided difference against the base is used; when neither
            // fits, g stays 0.
            g = (plus - minus) / (2.0f * h);
        } else if (up) {
            g = (plus - base) / h;
        } else if (down) {
            g = (base - minus) / h;
        }
        // A loss that is not finite says nothing about the slope; keep Adam's moments finite.
        gradient[i] = std::isnan(g) ? 0.0f : std::clamp(g, -MAX_GRADIENT_MAGNITUDE, MAX_GRADIENT_MAGNITUDE);
    }
    return gradient;
}

void OptimizationGroup::Observe(const GradientEstimator::Candidates& candidates, const std::vector<float>& losses)
{
    // Takes the first candidate, in candidate order, whose finite loss beats bestLoss, and stops
    // there.
    for (size_t i = 0; i < candidates.size() && i < losses.size(); ++i) {
        if (std::isfinite(losses[i]) && losses[i] < bestLoss) {
            bestLoss = losses[i];
            bestParameters = candidates[i];
            return;
        }
    }
}

// For example, with channels A, B and C where only B has its own settings, the result is {A, C} at
// the default quality followed by {B} at B's quality. A group starts from the flat parameters of
// its first channel.
std::vector<OptimizationGroup> MakeOptimizationGroups(const std::vector<float>& flatParameters,
                                                      const QualitySettings& defaults,
                                                      const std::vector<ChannelQualitySettings>& channelSettings,
                                                      const std::vector<std::string>& channelNames)
{
    auto hasOwnSettings = [&](const std::string& name) {
        return std::any_of(channelSettings.begin(), channelSettings.end(),
                           [&](const ChannelQualitySettings& s) { return s.channelName == name; });
    };
    auto makeGroup = [&](std::vector<uint32_t> channels, float quality) {
        OptimizationGroup group;
        group.channels = std::move(channels);
        group.quality = quality;
        const auto first = flatParameters.begin() + static_cast<ptrdiff_t>(group.channels.front() * P);
        group.parameters.assign(first, first + P);
        group.bestParameters = group.parameters;
        group.optimizer.Reset(P);
        return group;
    };

    std::vector<OptimizationGroup> groups;
    std::vector<uint32_t> shared;
    for (uint32_t c = 0; c < channelNames.size(); ++c) {
        if (!hasOwnSettings(channelNames[c])) {
            shared.push_back(c);
        }
    }
    if (!shared.empty()) {
        groups.push_back(makeGroup(shared, defaults.quality));
    }
    for (uint32_t c = 0; c < channelNames.size(); ++c) {
        if (hasOwnSettings(channelNames[c])) {
            groups.push_back(makeGroup({c}, FindChannelSettings(channelSettings, defaults, channelNames[c]).quality));
        }
    }
    return groups;
}

uint32_t UniformBelow(std::mt19937& rng, uint32_t bound)
{
    assert(bound > 0);
    // Rejection of the incomplete last stripe keeps every result equally likely.
    const uint64_t range = uint64_t{1} << 32;
    // For bound 3, 2^32 % 3 = 1, so limit = 4294967295 and only the single draw 4294967295 is
    // rejected.
    const uint64_t limit = range - range % bound;
    uint64_t draw = 0;
    do {
        draw = static_cast<uint32_t>(rng());
    } while (draw >= limit);
    return static_cast<uint32_t>(draw % bound);
}

// Seeding with the set number makes each set's sequence of draws repeatable, with sets 0 and 1
// differing.
OptimizationChunkData::OptimizationChunkData(uint32_t setNumber, uint64_t channelBlockCount)
    : rng(setNumber)
{
    const uint64_t n = std::min<uint64_t>(channelBlockCount, MAX_SAMPLED_BLOCKS);
    // blockIndices starts as the identity over every block of the frame, while `blocks` and
    // `channelIndices` hold only the n sampled blocks.
    blockIndices.resize(channelBlockCount);
    for (uint64_t i = 0; i < channelBlockCount; ++i) {
        blockIndices[i] = static_cast<uint32_t>(i);
    }
    blocks.resize(n * BLOCK_VALUES);
    channelIndices.resize(n);
}

void OptimizationChunkData::Refill(const OptimizationFrame& frame)
{
    // Fisher-Yates over the first n positions: they are a uniform random draw of n blocks in random
    // order, whatever the order that the previous refill left. The rest of the list is never read.
    const uint32_t total = static_cast<uint32_t>(blockIndices.size());
    const uint32_t n = SampleCount();
    for (uint32_t i = 0; i < n; ++i) {
        // j lies in [i, total), so a position already chosen is never drawn again.
        const uint32_t j = i + UniformBelow(rng, total - i);
        std::swap(blockIndices[i], blockIndices[j]);
        const uint32_t block = blockIndices[i];
        std::memcpy(&blocks[size_t{i} * BLOCK_VALUES], frame.channelBlockData + size_t{block} * BLOCK_VALUES,
                    BLOCK_VALUES * sizeof(float));
        channelIndices[i] = frame.channelIndices[block];
    }
}

SampleSetRefills::SampleSetRefills(RefillFunction refill)
    : m_Refill(std::move(refill))
{
}

SampleSetRefills::~SampleSetRefills()
{
    JoinAll();
}

void SampleSetRefills::Start(uint32_t set)
{
    // At most one pending refill is allowed per set.
    assert(set < 2 && !m_Tasks[set].valid());
    try {
        m_Tasks[set] = std::async(std::launch::async, m_Refill, set);
    } catch (const std::system_error&) {
        throw std::runtime_error("Failed to start a sample refill task.");
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Failed to start a sample refill task.");
    }
}

void SampleSetRefills::Wait(uint32_t set)
{
    assert(set < 2);
    if (!m_Tasks[set].valid()) {
        return;  // already awaited: the set is used as its last refill left it
    }
    try {
        // get() rethrows whatever the refill threw; only bad_alloc is rewrapped, and other errors
        // pass through unchanged.
        m_Tasks[set].get();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Failed to allocate a parameter optimisation sample set.");
    }
}

// Used both by the destructor and on the error path; every exception is swallowed, so it can run
// while another exception is leaving.
void SampleSetRefills::JoinAll() noexcept
{
    for (std::future<void>& task : m_Tasks) {
        if (task.valid()) {
            task.wait();
            try {
                task.get();
            } catch (...) {
                // Already leaving with another error; this one has nothing to add.
            }
        }
    }
}

void OverrideOptimizationBudget(const OptimizationBudget* budget)
{
    g_BudgetOverride = budget;
}

OptimizationResult RunParameterOptimization(const OptimizationFrame& frame,
                                            std::vector<CompressionParamsInternal> initial,
                                            const QualitySettings& defaults,
                                            const std::vector<ChannelQualitySettings>& channelSettings,
                                            ParameterSetScorer& scorer)
{
    assert(initial.size() == frame.channelNames.size());
    if (frame.channelBlockCount == 0) {
        return {initial, FlattenParameters(initial)};  // nothing to sample; the model alone decides
    }
    const uint32_t iterations = g_BudgetOverride != nullptr ? g_BudgetOverride->iterationsPerGroup : OPTIMIZATION_ITERATIONS;
    std::vector<float> flat = FlattenParameters(initial);
    const size_t rowLength = flat.size();
    std::vector<OptimizationGroup> groups = MakeOptimizationGroups(flat, defaults, channelSettings, frame.channelNames);
    const ParameterMetaTable meta = GetParameterMeta();

    std::vector<float> rows;
    rows.reserve(MAX_CANDIDATES * rowLength);
    uint32_t candidateCount = 0;

    // Optional, so that both sets are constructed inside the try and a bad_alloc becomes the
    // runtime error.
    std::optional<OptimizationChunkData> set0, set1;
    try {
        set0.emplace(0, frame.channelBlockCount);
        set1.emplace(1, frame.channelBlockCount);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Failed to allocate a parameter optimisation sample set.");
    }
    std::array<OptimizationChunkData*, 2> sets{&*set0, &*set1};
    // A task touches only its own set's rng and buffers, so the refills of set 0 and set 1 share
    // no state.
    SampleSetRefills refills([&sets, &frame](uint32_t set) { sets[set]->Refill(frame); });
    // Set 0 is filled before the first iteration waits on it.
    refills.Start(0);

    try {
        for (OptimizationGroup& group : groups) {
            scorer.SetTargetQuality(group.quality);
            GradientEstimator estimator;
            // Every candidate row is a full copy of `flat`, with the candidate's values written
            // into the slot of each channel in the group.
            estimator.prepare = [&](const GradientEstimator::Candidates& candidates) {
                candidateCount = static_cast<uint32_t>(candidates.size());
                rows.clear();
                for (const std::vector<float>& candidate : candidates) {
                    const size_t start = rows.size();
                    rows.insert(rows.end(), flat.begin(), flat.end());
                    for (uint32_t channel : group.channels) {
                        std::copy(candidate.begin(), candidate.end(), rows.begin() + static_cast<ptrdiff_t>(start + channel * P));
                    }
                }
            };
            estimator.evaluate = [&] { return scorer.Score(rows, candidateCount); };
            estimator.observe = [&](const GradientEstimator::Candidates& candidates, const std::vector<float>& losses) {
                group.Observe(candidates, losses);
            };

            for (uint32_t r = 0; r < iterations; ++r) {
                // While set r % 2 is scored, set (r + 1) % 2 refills. At the start of a later
                // group, set 0 has already been awaited and is reused as it was left.
                if (r + 1 < iterations) {
                    refills.Start((r + 1) % 2);
                }
                refills.Wait(r % 2);
                scorer.UseSamples(*sets[r % 2]);

                const std::vector<float> gradient = estimator.Compute(group.parameters, meta);
                const std::vector<float> before = group.parameters;
                group.optimizer.Step(group.parameters, gradient);
                // Values that leave the decoder domain fall back to the values from before the
                // step.
                ClampVector(group.parameters, before);
                for (uint32_t channel : group.channels) {
                    // Only the first TRANSFORM_PARAMETERS_COUNT values go back into `flat`; the
                    // channel's remaining entries keep their initial values.
                    std::copy_n(group.parameters.begin(), TRANSFORM_PARAMETERS_COUNT, flat.begin() + channel * P);
                }
            }
        }
    } catch (...) {
        // Waits for any running refill before the error leaves, since the refills write into set0
        // and set1.
        refills.JoinAll();
        throw;
    }

    OptimizationResult result;
    result.channels = std::move(initial);
    for (OptimizationGroup& group : groups) {
        // A probe may lie just outside the domain and still have scored best.
        std::vector<float> best = group.bestParameters;
        // The fallback for the clamp is the initial parameters of the group's first channel.
        ClampVector(best, FlattenParameters({result.channels[group.channels.front()]}));
        for (uint32_t channel : group.channels) {
            std::copy_n(best.begin(), TRANSFORM_PARAMETERS_COUNT, result.channels[channel].parameters.begin());
            std::copy_n(best.begin(), TRANSFORM_PARAMETERS_COUNT, flat.begin() + channel * P);
        }
    }
    result.flatParameters = std::move(flat);
    return result;
}

} // namespace Velmar::QM::Compression
