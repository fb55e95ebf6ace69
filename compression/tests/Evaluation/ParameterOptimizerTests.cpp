// The host side of the parameter optimisation: quality model, parameter table, candidates, observe,
// Adam, sample sets and the optimisation loop, with a recording scorer instead of the GPU.
#include "Evaluation/ParameterOptimizer.h"

#include "Evaluation/EvaluationTestFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace Velmar::QM::Compression {
namespace {

// Infinities and quiet NaN feed the bounds tables and the non-finite inputs below.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Exact bit comparison distinguishes results that float equality would treat alike, such as 0 and
// -0, and it lets a NaN match itself.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// The second argument goes straight into entry 0, and entries 2 and 4 are constants. Entries 1, 3,
// 5 and 6 depend on quality and are pinned bit for bit, so any change in the arithmetic or in
// where it is rounded to float shows up.
TEST(QualityModel, SpotValuesRoundedFromDoubleArithmetic)
{
    struct Case {
        double quality;
        uint32_t p1, p3, p5, p6;  // expected float bit patterns
    };
    const Case cases[] = {
        {5.0, 0x418effda, 0xbf25b337, 0x3f98f013, 0x41098328},    // about 17.87, -0.647, 1.19, 8.59
        {100.0, 0x41d4912f, 0x3f331bf6, 0x3f8fe442, 0x400bc410},  // about 26.57, 0.700, 1.12, 2.18
        {50.5, 0x417adf1f, 0x3ed0fb5a, 0x3fa14fb7, 0x403685af},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // The result is indexed 0 to 6 here, so it holds at least seven entries.
        const auto p = QualityModelParameters(c.quality, 1.25f);
        EXPECT_EQ(p[0], 1.25f);
        EXPECT_EQ(Bits(p[1]), c.p1);
        EXPECT_EQ(p[2], 0.573f);
        EXPECT_EQ(Bits(p[3]), c.p3);
        EXPECT_EQ(p[4], -1.582f);
        EXPECT_EQ(Bits(p[5]), c.p5);
        EXPECT_EQ(Bits(p[6]), c.p6);
    }
}

// A channel named in the own settings takes that quality, and every other channel takes the
// defaults. maxAbsValue is the larger magnitude of the first two statistics: 3 for (-3, 2) and 4
// for (1, -4).
TEST(QualityModel, InitialParametersPerChannel)
{
    const QualitySettings defaults{5.0f, 1.25f};
    const std::vector<ChannelQualitySettings> own{{"temperature", {100.0f, 1.25f}}};
    const std::vector<std::string> names{"density", "temperature", "velocity"};
    const std::vector<std::array<float, 4>> stats{
        {-3.0f, 2.0f, 100.0f, -0.5f},  // 0.01 x 100 = 1 > 0.5: unsigned
        {1.0f, -4.0f, 100.0f, -2.0f},  // signed
        {nan, 7.0f, nan, 0.0f},        // NaN statistics: the first magnitude, signed
    };
    // The result has one entry per channel name, in name order.
    const auto params = ComputeInitialParameters(defaults, own, names, stats);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].quality, 5.0f);
    EXPECT_EQ(Bits(params[0].parameters[1]), 0x418effdau);
    EXPECT_FALSE(params[0].isSigned);
    EXPECT_EQ(params[0].maxAbsValue, 3.0f);
    EXPECT_EQ(params[1].quality, 100.0f);
    EXPECT_EQ(Bits(params[1].parameters[1]), 0x41d4912fu);
    EXPECT_TRUE(params[1].isSigned);
    EXPECT_EQ(params[1].maxAbsValue, 4.0f);
    EXPECT_TRUE(params[2].isSigned);
    EXPECT_EQ(params[2].maxAbsValue, 1.0f) << "a NaN range is replaced by a positive one";
}

// Every vector that leaves the optimiser goes into the file: it must be one the decoder can use.
void ExpectInDecoderDomain(const ChannelParameterVector& v)
{
    // Every entry must be finite, including the flag and the range.
    for (float x : v) EXPECT_TRUE(std::isfinite(x));
    EXPECT_GE(v[1], 0.0f);
    EXPECT_GT(v[2], 0.0f);
    EXPECT_LT(v[4], 1.0f);
    // Entry 4 stays below 1 and is never closer to zero than MIN_POSITIVE_PARAMETER on either
    // side.
    EXPECT_GE(std::fabs(v[4]), MIN_POSITIVE_PARAMETER);
    EXPECT_GT(v[5], 0.0f);
    EXPECT_GT(v[6], 0.0f);
    // Entry 7 acts as a flag, so only exact 0 or 1 are accepted.
    EXPECT_TRUE(v[7] == 0.0f || v[7] == 1.0f);
    EXPECT_GT(v[8], 0.0f);
    // This is why the clamp table maps float max to MAX_NORMALISATION_RANGE but keeps 1e38:
    // doubling 1e38 is still finite.
    EXPECT_TRUE(std::isfinite(2.0f * v[8])) << "a signed channel normalises by twice its range";
}

// Qualities that are NaN, infinite, huge, negative or far past the model's range must still
// produce a vector in the decoder domain.
TEST(QualityModel, QualitiesOutsideTheModelStayInTheDecoderDomain)
{
    for (float q : {nan, inf, -inf, 1e30f, -1e30f, 0.0f, 5.0f, 100.0f, 199.0f, 1e6f}) {
        SCOPED_TRACE(q);
        // A single channel with all-zero statistics, so only the quality varies.
        const auto params = ComputeInitialParameters({q, 1.25f}, {}, {"a"}, {{{0.0f, 0.0f, 0.0f, 0.0f}}});
        ExpectInDecoderDomain(ChannelVector(params[0]));
        // Compared by bits so that even a NaN quality must be stored untouched.
        EXPECT_EQ(Bits(params[0].quality), Bits(q)) << "the quality itself is kept";
    }
}

// Non-finite entries take the fallback's value, for example NaN in entry 0 becomes 1.25 and -inf
// in entry 6 becomes 8. The exception is entry 8, where +inf and float max become
// MAX_NORMALISATION_RANGE. Finite values past a bound move onto it: -3 in entry 1 becomes 0, and 0
// or -1 in entry 2 becomes MIN_POSITIVE_PARAMETER. Entry 4 keeps its sign when pushed away from
// zero, so -0.0001 becomes -MIN_POSITIVE_PARAMETER, and 1 becomes 1 - MIN_POSITIVE_PARAMETER.
// Entry 7 at 0.5 becomes 1. Entries 0 and 3 have no bound, so -7 and -50 are kept.
TEST(ParameterDomain, ClampTable)
{
    ChannelParameterVector fallback{1.25f, 17.0f, 0.5f, -0.6f, -1.5f, 1.2f, 8.0f, 0.0f, 1.0f};
    struct Case {
        uint32_t index;
        float value;
        float expected;
    };
    const Case cases[] = {
        {0, nan, 1.25f}, {0, -7.0f, -7.0f}, {1, -3.0f, 0.0f}, {1, inf, 17.0f}, {2, 0.0f, MIN_POSITIVE_PARAMETER},
        {2, -1.0f, MIN_POSITIVE_PARAMETER}, {3, -50.0f, -50.0f}, {4, 1.0f, 1.0f - MIN_POSITIVE_PARAMETER},
        {4, 0.0f, MIN_POSITIVE_PARAMETER}, {4, -0.0001f, -MIN_POSITIVE_PARAMETER}, {4, -1.582f, -1.582f},
        {4, 0.5f, 0.5f}, {5, -1.0f, MIN_POSITIVE_PARAMETER}, {6, 0.0f, MIN_POSITIVE_PARAMETER},
        {6, -inf, 8.0f}, {7, 0.5f, 1.0f}, {8, 0.0f, 1.0f}, {8, nan, 1.0f},
        {8, inf, MAX_NORMALISATION_RANGE}, {8, std::numeric_limits<float>::max(), MAX_NORMALISATION_RANGE},
        {8, 1e38f, 1e38f}, {8, 1e-30f, 1e-30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.index << " value " << c.value);
        // Starting from the fallback each time leaves only the one entry under test outside the
        // domain.
        ChannelParameterVector v = fallback;
        v[c.index] = c.value;
        // The clamp works in place and reads the fallback only for replacement values.
        ClampToDecoderDomain(v, fallback);
        EXPECT_EQ(v[c.index], c.expected);
        ExpectInDecoderDomain(v);
    }
}

// As the estimator tests show, an upward step is allowed when value + h ≤ max, and a downward step
// when value - h ≥ min. A max of +inf therefore never blocks a step, and a min of +inf forbids
// every downward step, as for entries 1, 4, 5, 7 and 8. Entries 7 and 8 are fixed.
TEST(ParameterMetaTable, BoundsWithPositiveInfinities)
{
    const ParameterMetaTable meta = GetParameterMeta();
    const float expected[9][2] = {{1, inf}, {inf, inf}, {0, inf}, {0.0001f, inf}, {inf, -1},
                                  {inf, inf}, {1, 10}, {inf, inf}, {inf, inf}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(meta[i].min, expected[i][0]);
        EXPECT_EQ(meta[i].max, expected[i][1]);
        EXPECT_FALSE(std::signbit(meta[i].min)) << "every infinity is positive";
        EXPECT_EQ(meta[i].fixed, i >= 7 ? 1 : 0);
    }
    // A default-constructed entry is fixed and can only move up, so it never takes part in the
    // search unless it is overwritten.
    const ParameterMeta defaulted;
    EXPECT_EQ(defaulted.min, inf);
    EXPECT_EQ(defaulted.max, inf);
    EXPECT_EQ(defaulted.fixed, 1);
}

// A nine-entry start point. Its entry 3, at -0.647, lies below the table minimum of 0.0001, so
// only an upward step fits there.
std::vector<float> StartPoint()
{
    return {1.25f, 17.874928f, 0.573f, -0.6472659f, -1.582f, 1.1948265f, 8.594521f, 0.0f, 3.0f};
}

// The first candidate is the point itself. Each free entry then adds a copy shifted by +h and/or
// -h, with h = 0.001, and entries 7 and 8 are copied unchanged.
TEST(GradientEstimator, CandidatesFollowTheBounds)
{
    GradientEstimator estimator;
    const ParameterMetaTable meta = GetParameterMeta();
    const float h = 0.001f;
    struct Case {
        const char* what;
        uint32_t index;
        float value;
        bool up, down;
    };
    // Worked case: entry 6 at 9.9995 would step up to 10.0005, which is above 10, so only the
    // downward step to 9.9985 remains.
    const Case cases[] = {
        {"entry 0 above its min", 0, 1.25f, true, true},
        {"entry 0 at its min", 0, 1.0f, true, false},
        {"entry 1 has min +inf: never downwards", 1, 17.0f, true, false},
        {"entry 2 at 0", 2, 0.0f, true, false},
        {"entry 4 well below max -1", 4, -1.582f, true, false},
        {"entry 4 within h of max -1", 4, -1.0005f, false, false},
        {"entry 6 inside [1, 10]", 6, 5.0f, true, true},
        {"entry 6 within h of 10", 6, 9.9995f, false, true},
        {"entry 6 within h of 1", 6, 1.0005f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> p = StartPoint();
        p[c.index] = c.value;
        const auto candidates = estimator.MakeCandidates(p, meta);
        EXPECT_EQ(candidates.front(), p);
        bool up = false, down = false;
        for (const auto& candidate : candidates) {
            // Exact float equality works because the test adds h in float just as the candidate
            // was built.
            up = up || candidate[c.index] == c.value + h;
            down = down || candidate[c.index] == c.value - h;
            EXPECT_EQ(candidate[7], p[7]);
            EXPECT_EQ(candidate[8], p[8]);
        }
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(down, c.down);
    }
    // The initial point: 0 both ways, 1 up, 2 both, 3 up (its min lies above it), 4 up, 5 up, 6 both;
    // fixed 7 and 8 never.
    const auto candidates = estimator.MakeCandidates(StartPoint(), meta);
    // 1 for the point, plus 2+1+2+1+1+1+2 for entries 0 to 6, gives 11 candidates.
    EXPECT_EQ(candidates.size(), 1u + 2 + 1 + 2 + 1 + 1 + 1 + 2);
    EXPECT_LE(candidates.size(), MAX_CANDIDATES);
}

// With both steps the slope is (f+ - f-)/(2h). With one step it is (f+ - f0)/h or (f0 - f-)/h.
// With no steps, or a non-finite difference, it is 0. Here entry 0 gives (1.5 - 0.5)/0.002 = 500,
// entry 1 gives (3 - 1)/0.001 = 2000, and entry 2 gives (1 - 0)/0.001 = 1000.
TEST(GradientEstimator, CentralOneSidedAndNonFiniteDifferences)
{
    GradientEstimator estimator;
    ParameterMetaTable meta{};  // all fixed
    meta[0] = {-inf, inf, 0};   // hypothetical both-sided bounds for entry 0
    meta[1] = {inf, inf, 0};    // only upwards
    meta[2] = {-inf, -inf, 0};  // only downwards (max below every value)
    meta[3] = {inf, -inf, 0};   // neither
    meta[4] = {-inf, inf, 0};   // both, with a NaN loss
    const std::vector<float> p{0, 0, 0, 0, 0, 0, 0, 0, 0};
    // candidates: p, 0+, 0-, 1+, 2-, 4+, 4-
    const std::vector<float> losses{1.0f, 1.5f, 0.5f, 3.0f, 0.0f, nan, 2.0f};
    GradientEstimator::Candidates seen;
    // prepare receives the candidate list, evaluate returns one loss per candidate in the same
    // order, and observe is given both.
    estimator.prepare = [&](const GradientEstimator::Candidates& c) { seen = c; };
    estimator.evaluate = [&] { return losses; };
    estimator.observe = [](const auto&, const auto&) {};
    const auto g = estimator.Compute(p, meta);
    ASSERT_EQ(seen.size(), losses.size());
    EXPECT_FLOAT_EQ(g[0], (1.5f - 0.5f) / 0.002f);
    EXPECT_FLOAT_EQ(g[1], (3.0f - 1.0f) / 0.001f);
    EXPECT_FLOAT_EQ(g[2], (1.0f - 0.0f) / 0.001f);
    EXPECT_EQ(g[3], 0.0f);
    EXPECT_EQ(g[4], 0.0f) << "a NaN difference gives no slope";
    for (int i = 5; i < 9; ++i) EXPECT_EQ(g[i], 0.0f);
}

// Observe walks the losses in order and takes the first one that is finite and strictly below the
// current best. Against 10, the losses 12, 5, 3 keep 5 and never reach 3.
TEST(OptimizationGroup, ObserveTakesTheFirstStrictlyLowerFiniteLoss)
{
    struct Case {
        const char* what;
        std::vector<float> losses;
        float bestLoss;
        int bestCandidate;  // -1: unchanged
    };
    const Case cases[] = {
        {"losses 12, 5, 3 against 10: the second", {12.0f, 5.0f, 3.0f}, 5.0f, 1},
        {"equal to the best is not lower", {10.0f, 10.0f}, 10.0f, -1},
        {"NaN never", {nan, nan, nan}, 10.0f, -1},
        {"minus infinity never", {-inf, 7.0f}, 7.0f, 1},
        {"plus infinity never", {inf}, 10.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptimizationGroup group;
        // The marker value 42 shows whether bestParameters was replaced.
        group.bestLoss = 10.0f;
        group.bestParameters = {42.0f};
        GradientEstimator::Candidates candidates;
        // Candidate i holds the single value i, so the chosen index can be read back from
        // bestParameters.
        for (size_t i = 0; i < c.losses.size(); ++i) candidates.push_back({static_cast<float>(i)});
        group.Observe(candidates, c.losses);
        EXPECT_EQ(group.bestLoss, c.bestLoss);
        EXPECT_EQ(group.bestParameters.front(), c.bestCandidate < 0 ? 42.0f : static_cast<float>(c.bestCandidate));
    }
}

// The first moment after two steps is 0.9 × (0.1 × 2) + 0.1 × (-1) = 0.08. After bias correction
// the first step moves each entry with a non-zero gradient by the learning rate, 1.0 to 0.99 here.
TEST(AdamOptimizer, StepsWithBiasCorrection)
{
    AdamOptimizer adam;
    adam.Reset(2);
    std::vector<float> p{1.0f, 5.0f};
    adam.Step(p, {2.0f, 0.0f});
    EXPECT_EQ(adam.step, 1);
    EXPECT_EQ(Bits(p[0]), 0x3f7d70a4u);  // 0.99: the first step moves by the learning rate
    EXPECT_EQ(p[1], 5.0f) << "a zero gradient leaves the entry";
    adam.Step(p, {-1.0f, 0.0f});
    EXPECT_EQ(Bits(p[0]), 0x3f7cc218u);  // hand-computed with 1 - 0.9^2 and 1 - 0.999^2
    EXPECT_EQ(Bits(adam.firstMoments[0]), Bits(0.08000001311302185f));
    // Reset sets the step counter to 0 and zeroes the moment vectors at the given size.
    adam.Reset(2);
    EXPECT_EQ(adam.step, 0);
    EXPECT_EQ(adam.firstMoments, (std::vector<float>{0.0f, 0.0f}));
}

// The shared group comes first and holds every channel without its own settings, in channel order
// (a, c). After it comes one group per own-setting channel in channel order, b then d, even though
// the settings list names d first. Each group's parameters start from its first channel's slice of
// nine: d is channel 3, so it starts at flat[27].
TEST(OptimizationGroups, SharedGroupFirstThenOwnSettingsInChannelOrder)
{
    const std::vector<std::string> names{"a", "b", "c", "d"};
    std::vector<float> flat(36);
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<float>(i);
    const std::vector<ChannelQualitySettings> own{{"d", {50.0f, 1.25f}}, {"b", {20.0f, 1.25f}}};
    const auto groups = MakeOptimizationGroups(flat, {5.0f, 1.25f}, own, names);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].channels, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(groups[0].quality, 5.0f);
    EXPECT_EQ(groups[1].channels, (std::vector<uint32_t>{1}));
    EXPECT_EQ(groups[1].quality, 20.0f);
    EXPECT_EQ(groups[2].channels, (std::vector<uint32_t>{3}));
    EXPECT_EQ(groups[2].parameters.front(), 27.0f);
    EXPECT_EQ(groups[2].bestLoss, INITIAL_BEST_LOSS);
    EXPECT_EQ(groups[2].optimizer.firstMoments.size(), 9u);

    // When every channel has its own settings, no default group is created.
    EXPECT_EQ(MakeOptimizationGroups(flat, {5.0f, 1.25f}, {{"a", {9.0f, 1.25f}}}, {"a"}).size(), 1u)
        << "no shared group when every channel has its own settings";
}

TEST(SampleSets, UniformBelowIsReproducibleAndInRange)
{
    std::mt19937 a(0), b(0);
    // Bounds range from 1 to just above 2^31. Two engines with the same seed must yield the same
    // values, and every value must be below its bound.
    for (uint32_t bound : {1u, 2u, 3u, 7u, 4000u, 65535u, 0x80000001u}) {
        for (int i = 0; i < 100; ++i) {
            const uint32_t x = UniformBelow(a, bound);
            EXPECT_LT(x, bound);
            EXPECT_EQ(x, UniformBelow(b, bound));
        }
    }
    // The mapping is ours, not a library distribution: pin the first draws from seed 0.
    std::mt19937 pinned(0);
    // The first output of mt19937 seeded with 0 is pinned, so the next check proves that a bound
    // of 10 maps that draw by plain remainder.
    EXPECT_EQ(pinned(), 2357136044u);
    std::mt19937 mapped(0);
    EXPECT_EQ(UniformBelow(mapped, 10), 2357136044u % 10);
}

// Every voxel of block b holds b, so a sampled block tells which block it is.
Tests::EvaluationTestFrame SyntheticFrame(uint32_t blocks, uint32_t channelCount)
{
    std::vector<float> voxels(size_t{blocks} * BLOCK_VALUES);
    // Integer division gives each voxel its block index, for example voxel BLOCK_VALUES + 3
    // belongs to block 1.
    for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<float>(i / BLOCK_VALUES);
    return Tests::EvaluationTestFrame(std::move(voxels), channelCount, {0.0f, static_cast<float>(blocks), 1.0f, 0.0f});
}

// Refill samples every block once, in a random order. The second Refill must differ, so the engine
// continues rather than restarting. The seed depends on the set number, so set 0 repeats its first
// order and set 1 does not. Above MAX_SAMPLED_BLOCKS only that many blocks are drawn, all
// distinct.
TEST(SampleSets, RefillDrawsDistinctBlocksInANewOrderEachTime)
{
    const auto small = SyntheticFrame(100, 3);
    OptimizationChunkData set(0, 100);
    ASSERT_EQ(set.SampleCount(), 100u) << "fewer than 4000 blocks: all of them";
    set.Refill(small.frame);
    const std::vector<float> first = set.blocks;
    std::set<float> seen;
    for (uint32_t i = 0; i < 100; ++i) {
        seen.insert(set.blocks[size_t{i} * BLOCK_VALUES]);
        // In this frame block b belongs to channel b mod 3, and Refill carries each sampled
        // block's channel index along with it.
        EXPECT_EQ(set.channelIndices[i], static_cast<int32_t>(set.blocks[size_t{i} * BLOCK_VALUES]) % 3);
    }
    EXPECT_EQ(seen.size(), 100u);
    set.Refill(small.frame);
    EXPECT_NE(set.blocks, first);

    OptimizationChunkData again(0, 100), other(1, 100);
    again.Refill(small.frame);
    other.Refill(small.frame);
    EXPECT_EQ(again.blocks, first) << "seeded with the set number";
    EXPECT_NE(other.blocks, first);

    const auto large = SyntheticFrame(4500, 2);
    OptimizationChunkData big(1, 4500);
    EXPECT_EQ(big.SampleCount(), MAX_SAMPLED_BLOCKS);
    big.Refill(large.frame);
    std::set<float> drawn;
    for (uint32_t i = 0; i < MAX_SAMPLED_BLOCKS; ++i) drawn.insert(big.blocks[size_t{i} * BLOCK_VALUES]);
    EXPECT_EQ(drawn.size(), MAX_SAMPLED_BLOCKS);
}

// A task's bad_alloc is rethrown by the first Wait on that set as a runtime_error with a fixed
// message. A Wait with no pending task returns at once, and the destructor joins the still-pending
// third task without rethrowing. That makes three runs in all.
TEST(SampleSets, RefillTasksAreAwaitedOnceAndAllocationFailuresBecomeTheRuntimeError)
{
    std::atomic<int> runs{0};
    {
        SampleSetRefills refills([&](uint32_t set) {
            ++runs;
            if (set == 1) {
                throw std::bad_alloc();
            }
        });
        refills.Start(0);
        refills.Start(1);
        refills.Wait(0);
        refills.Wait(0);  // nothing pending: the set is used as it is
        try {
            refills.Wait(1);
            ADD_FAILURE() << "the failure of the task must travel on";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to allocate a parameter optimisation sample set.");
        }
        refills.Start(1);  // awaited by the destructor, its failure swallowed there
    }
    EXPECT_EQ(runs.load(), 3);
}

// Scores each row by its distance from a target point, and records what the loop did.
class RecordingScorer : public ParameterSetScorer {
public:
    // The loss counts squared distances for entries 0 to 6 only, so the fixed entries 7 and 8
    // never affect it.
    std::vector<float> target = {1.0f, 20.0f, 0.5f, -0.5f, -1.5f, 1.0f, 5.0f, 0.0f, 0.0f};
    // One entry per group, in the order the loop visits groups.
    std::vector<float> qualities;
    std::vector<uint32_t> sampleCounts;
    // The first value of the first sampled block, which in the synthetic frame is that block's
    // index, so it identifies the sample order.
    std::vector<float> firstSampleValues;
    uint32_t scoreCalls = 0;
    bool allNaN = false;
    // Compared with a counter that starts at 1, so a value of 1 fails the very first Score call.
    uint32_t throwAtCall = 0;  // 0: never

    void SetTargetQuality(float quality) override { qualities.push_back(quality); }
    void UseSamples(const OptimizationChunkData& samples) override
    {
        sampleCounts.push_back(samples.SampleCount());
        firstSampleValues.push_back(samples.blocks.front());
    }
    // rows holds candidateCount rows back to back, and a row may span several channels of nine.
    // For an 18-wide row, index 10 is compared with target[1].
    std::vector<float> Score(const std::vector<float>& rows, uint32_t candidateCount) override
    {
        if (++scoreCalls == throwAtCall) {
            throw std::runtime_error("Failed GPU Buffer allocation.");
        }
        const size_t rowLength = rows.size() / candidateCount;
        std::vector<float> losses;
        for (uint32_t c = 0; c < candidateCount; ++c) {
            float loss = 0.0f;
            for (size_t i = 0; i < rowLength; ++i) {
                const float d = rows[c * rowLength + i] - target[i % 9];
                loss += (i % 9) < 7 ? d * d : 0.0f;
            }
            // In NaN mode every loss is NaN, which Observe never accepts.
            losses.push_back(allNaN ? nan : loss);
        }
        return losses;
    }
};

// There are two groups, the default group for channel0 and the own group for channel1. Each makes
// OPTIMIZATION_ITERATIONS Score calls, with qualities 5 then 60, and all 50 blocks are sampled.
// Iteration 24 uses set 0 (24 mod 2), and the second group starts on that same set without a
// refill, so both first values match.
TEST(OptimizationLoop, IterationsGroupsAndReproducibleResult)
{
    const auto source = SyntheticFrame(50, 2);
    const QualitySettings defaults{5.0f, 1.25f};
    const std::vector<ChannelQualitySettings> own{{"channel1", {60.0f, 1.25f}}};
    const auto initial = ComputeInitialParameters(defaults, own, source.frame.channelNames, source.frame.channelStats);

    RecordingScorer scorer;
    const auto result = RunParameterOptimization(source.frame, initial, defaults, own, scorer);
    EXPECT_EQ(scorer.scoreCalls, 2 * OPTIMIZATION_ITERATIONS) << "25 iterations per group";
    EXPECT_EQ(scorer.qualities, (std::vector<float>{5.0f, 60.0f}));
    for (uint32_t n : scorer.sampleCounts) EXPECT_EQ(n, 50u);
    // Iteration r uses set r mod 2; the next group starts on set 0 as the last iteration left it.
    EXPECT_EQ(scorer.firstSampleValues[OPTIMIZATION_ITERATIONS], scorer.firstSampleValues[OPTIMIZATION_ITERATIONS - 1]);

    ASSERT_EQ(result.channels.size(), 2u);
    ASSERT_EQ(result.flatParameters.size(), 18u);
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ExpectInDecoderDomain(ChannelVector(result.channels[c]));
        EXPECT_EQ(result.channels[c].isSigned, initial[c].isSigned);
        EXPECT_EQ(result.channels[c].maxAbsValue, initial[c].maxAbsValue);
        EXPECT_EQ(result.channels[c].quality, initial[c].quality);
        EXPECT_NE(result.channels[c].parameters, initial[c].parameters) << "the descent moved towards the target";
        const auto v = ChannelVector(result.channels[c]);
        // The flat output stores channel c's nine entries starting at c × 9.
        EXPECT_TRUE(std::equal(v.begin(), v.end(), result.flatParameters.begin() + c * 9));
    }

    // A second run with a fresh scorer must reproduce the parameters and the sample order exactly,
    // since the sampling is seeded.
    RecordingScorer second;
    const auto again = RunParameterOptimization(source.frame, initial, defaults, own, second);
    EXPECT_EQ(again.flatParameters, result.flatParameters);
    EXPECT_EQ(second.firstSampleValues, scorer.firstSampleValues);
}

// The test-only budget shortens every group alike and, once withdrawn, leaves the full search.
TEST(OptimizationLoop, AnOverriddenBudgetShortensEveryGroupUntilRestored)
{
    const auto source = SyntheticFrame(30, 2);
    const QualitySettings defaults{5.0f, 1.25f};
    const std::vector<ChannelQualitySettings> own{{"channel1", {60.0f, 1.25f}}};
    const auto initial = ComputeInitialParameters(defaults, own, source.frame.channelNames, source.frame.channelStats);

    // The override shortens every group to three Score calls.
    const OptimizationBudget shortBudget{3};
    OverrideOptimizationBudget(&shortBudget);
    RecordingScorer shortened;
    const auto result = RunParameterOptimization(source.frame, initial, defaults, own, shortened);
    // Passing nullptr withdraws the override, so the run below is back to OPTIMIZATION_ITERATIONS
    // per group.
    OverrideOptimizationBudget(nullptr);
    EXPECT_EQ(shortened.scoreCalls, 2 * 3u);
    EXPECT_EQ(shortened.qualities, (std::vector<float>{5.0f, 60.0f}));
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_NE(result.channels[c].parameters, initial[c].parameters) << "channel " << c;
    }

    RecordingScorer full;
    RunParameterOptimization(source.frame, initial, defaults, own, full);
    EXPECT_EQ(full.scoreCalls, 2 * OPTIMIZATION_ITERATIONS);
}

// Because no NaN loss is ever accepted, the result must equal the initial channels exactly, and
// the flat output must equal their flattening.
TEST(OptimizationLoop, AllNaNLossesKeepTheInitialParameters)
{
    const auto source = SyntheticFrame(20, 1);
    const auto initial = ComputeInitialParameters({5.0f, 1.25f}, {}, source.frame.channelNames, source.frame.channelStats);
    RecordingScorer scorer;
    scorer.allNaN = true;
    const auto result = RunParameterOptimization(source.frame, initial, {5.0f, 1.25f}, {}, scorer);
    EXPECT_EQ(result.channels, initial);
    EXPECT_EQ(result.flatParameters, FlattenParameters(initial));
}

// 6000 blocks exceed the sampling limit, so refills run. The failure is injected on the first
// call, the second call and call 25, and each time it must surface as a runtime_error from the
// loop.
TEST(OptimizationLoop, AnEvaluationErrorJoinsTheRefillsAndTravelsOn)
{
    const auto source = SyntheticFrame(6000, 1);
    const auto initial = ComputeInitialParameters({5.0f, 1.25f}, {}, source.frame.channelNames, source.frame.channelStats);
    for (uint32_t call : {1u, 2u, 25u}) {
        SCOPED_TRACE(call);
        RecordingScorer scorer;
        scorer.throwAtCall = call;
        EXPECT_THROW(RunParameterOptimization(source.frame, initial, {5.0f, 1.25f}, {}, scorer), std::runtime_error);
    }
}

// Every sample set handed to the scorer must hold exactly MAX_SAMPLED_BLOCKS blocks when the frame
// has more.
TEST(OptimizationLoop, MoreThan4000BlocksSample4000)
{
    const auto source = SyntheticFrame(4321, 1);
    const auto initial = ComputeInitialParameters({5.0f, 1.25f}, {}, source.frame.channelNames, source.frame.channelStats);
    RecordingScorer scorer;
    RunParameterOptimization(source.frame, initial, {5.0f, 1.25f}, {}, scorer);
    ASSERT_FALSE(scorer.sampleCounts.empty());
    for (uint32_t n : scorer.sampleCounts) EXPECT_EQ(n, MAX_SAMPLED_BLOCKS);
}

} // namespace
} // namespace Velmar::QM::Compression
