// The CPU reference checked against the definitions it implements, so that the GPU comparisons rest on
// a reference that is itself right.
#include "BlockTransformReference.h"
#include "StatisticsReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace Velmar::QM::Compression::Reference {
namespace {

// Sixteen random blocks from a fixed seed, with values in [-1, 1], go through both transforms, and
// every coefficient must agree within an absolute 2e-6.
TEST(BlockTransformReference, ButterflyEqualsTheOrthonormalDctDefinition)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int trial = 0; trial < 16; ++trial) {
        FloatBlock block{};
        // The same float inputs widened to double, so any difference comes from the fast
        // transform's arithmetic and not from different inputs.
        std::array<double, BLOCK_VALUES> exact{};
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            block[i] = value(random);
            exact[i] = block[i];
        }
        const FloatBlock fast = ForwardDct3D(block);
        const auto definition = DefinitionDct3D(exact);
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            ASSERT_NEAR(fast[i], definition[i], 2e-6) << "coefficient " << i;
        }
    }
}

TEST(BlockTransformReference, EveryBasisBlockTransformsToAUnitImpulse)
{
    for (uint32_t impulse = 0; impulse < BLOCK_VALUES; ++impulse) {
        // The flat index splits into three base-8 digits, most significant first: impulse 75 gives
        // (1, 1, 3). The assertion below requires the coefficient at that same flat index to be 1
        // and all others 0, so the basis helper and the transform share one digit order.
        const FloatBlock coefficients = ForwardDct3D(BasisBlock(impulse / 64, impulse / 8 % 8, impulse % 8));
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            ASSERT_NEAR(coefficients[i], i == impulse ? 1.0f : 0.0f, 1e-6) << "basis " << impulse << " coefficient " << i;
        }
    }
}

TEST(BlockTransformReference, ExponentCodesOfKnownMagnitudes)
{
    struct Case {
        float magnitude;
        int32_t code;
    };
    // (log2(m + 1e-4) + log2 1e4) x 65535 / (19 + log2 1e4), rounded up, capped at 65534.
    const Case cases[] = {{0.0f, 0}, {1e-4f, 2030}, {1.0f, 26971}, {1000.0f, 47199}, {524288.0f, 65534}};
    // Worked case for 1.0: about 0.00014 + 13.2877 = 13.2878, over 32.2877 gives 0.41154, and
    // times 65535 that is about 26970.4, rounded up to 26971. For zero the two logarithms cancel
    // exactly, giving 0. The negated magnitude must give the same code.
    for (const Case& c : cases) {
        EXPECT_EQ(ExponentCode(c.magnitude), c.code) << c.magnitude;
        EXPECT_EQ(ExponentCode(-c.magnitude), c.code) << -c.magnitude;
    }
}

TEST(StatisticsReference, NetworkStagesOfEveryPass)
{
    uint32_t pass = 0;
    // Stage k holds k + 1 steps, so the passes run 0:(0,0), 1:(1,0), 2:(1,1), 3:(2,0), and nine
    // stages total 1 + 2 + ... + 9 = 45.
    for (uint32_t k = 0; k < 9; ++k) {
        for (uint32_t j = 0; j <= k; ++j, ++pass) {
            const NetworkPass computed = NetworkPassOf(pass);
            EXPECT_EQ(computed.stage, k) << "pass " << pass;
            EXPECT_EQ(computed.step, j) << "pass " << pass;
        }
    }
    EXPECT_EQ(pass, 45u);
}

TEST(StatisticsReference, SortingNetworkSortsAnyInputIntoAPermutation)
{
    std::mt19937 random(11);
    // Ranges of 1 and 3 fill the array almost entirely with ties, where only the descending-order
    // and permutation checks below constrain the result; 1 << 30 gives nearly distinct values.
    for (int range : {1, 3, 1000, 1 << 30}) {
        std::uniform_int_distribution<int32_t> sum(0, range);
        std::array<int32_t, COEFFICIENT_POSITIONS> sums{};
        for (int32_t& s : sums) {
            s = sum(random);
        }
        std::array<int32_t, COEFFICIENT_POSITIONS> sorted = sums;
        const auto order = SortCoefficientOrder(sorted);
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), std::greater<>())) << range;
        std::array<int32_t, COEFFICIENT_POSITIONS> positions = order;
        // Sorting a copy of the order and matching it to 0..N-1 proves that every position appears
        // exactly once.
        std::sort(positions.begin(), positions.end());
        for (uint32_t i = 0; i < COEFFICIENT_POSITIONS; ++i) {
            ASSERT_EQ(positions[i], static_cast<int32_t>(i));
            ASSERT_EQ(sorted[i], sums[order[i]]) << "position " << i;
        }
    }
}

TEST(StatisticsReference, LargestMagnitudeSumFitsThe32BitAccumulator)
{
    // The compressor refuses frames above 2^24 channel blocks and |q| <= 127.
    const int64_t largest = int64_t(127) * (int64_t(1) << 24);
    EXPECT_LT(largest, int64_t(INT32_MAX));
    std::array<int32_t, COEFFICIENT_POSITIONS> accumulator{};
    // Starting 254 below the bound, the 2 × COEFFICIENT_POSITIONS values of -127 must add their
    // magnitudes, 2 × 127, at every position. Each tested position must then reach exactly 127 ×
    // 2^24 = 2,130,706,432, which is below INT32_MAX of 2,147,483,647.
    accumulator.fill(static_cast<int32_t>(largest - 127 * 2));
    AccumulateMagnitudes(std::vector<int32_t>(2 * COEFFICIENT_POSITIONS, -127), 2, accumulator);
    EXPECT_EQ(accumulator[0], static_cast<int32_t>(largest));
    EXPECT_EQ(accumulator[511], static_cast<int32_t>(largest));
}

} // namespace
} // namespace Velmar::QM::Compression::Reference
