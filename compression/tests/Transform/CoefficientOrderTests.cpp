// Coefficient statistics and the coefficient order on lavapipe against the CPU reference.
#include "StatisticsReference.h"
#include "Support/KernixGpuFixture.h"

#include "Transform/CoefficientOrderPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace Velmar::QM::Compression::Tests {
namespace {

using namespace Reference;

using Sums = std::array<int32_t, COEFFICIENT_POSITIONS>;

// Fixture for the coefficient-statistics programs; Accumulate runs one magnitude-accumulation
// program over host data and returns the 512 accumulator values after the dispatch.
class CoefficientOrderTest : public KernixGpuTest {
protected:
    // Accumulates `blocks` blocks of which the first `batchSize` count into an accumulator holding `start`.
    std::vector<int32_t> Accumulate(const std::vector<int32_t>& coefficients, int32_t batchSize,
                                    const std::vector<int32_t>& start)
    {
        KernixBackend& backend = Backend();
        // Each block is 8 x 8 x 8 = 512 coefficients, so 7 x 512 values give 7 blocks; a remainder
        // below 512 would be dropped by the integer division.
        const uint64_t blocks = coefficients.size() / 512;
        KXTensor coefficientTensor = Upload(coefficients, {blocks, 8, 8, 8});
        // The batch size travels in a one-element tensor rather than as a host argument, so a
        // count of 0 or less than the block count is read on the device.
        KXTensor size = Upload(std::vector<int32_t>{batchSize}, {1});
        KXTensor accumulator = Upload(start, {512});
        const KXTensor result = KXAccumulateCoefficientMagnitudes(Context(), coefficientTensor, size, accumulator);
        // The program adds into the accumulator in place and hands back that same buffer, which is
        // why the accumulator itself is downloaded below.
        EXPECT_EQ(result.buffer, accumulator.buffer);
        const auto sums = Download<int32_t>(accumulator);
        // All three tensors are freed before returning, so each case starts with no tensors of its
        // own still allocated.
        for (KXTensor tensor : {coefficientTensor, size, accumulator}) {
            backend.FreeTensor(tensor);
        }
        return sums;
    }
};

// KXCreateStatistics must clear the 512-entry accumulator and the 14 x 512 histograms itself, even
// when the backend hands back freed buffers still holding -1.
TEST_F(CoefficientOrderTest, StatisticsStartAtZeroInReusedBuffers)
{
    KernixBackend& backend = Backend();
    // Leave garbage in buffers of both sizes, so the cache hands them out again.
    backend.FreeTensor(Upload(std::vector<int32_t>(512, -1), {512}));
    backend.FreeTensor(Upload(std::vector<int32_t>(14 * 512, -1), {14, 512}));
    // The histograms tensor is two-dimensional, 14 rows of 512, which the shape checks below pin
    // down.
    const auto [accumulator, histograms] = KXCreateStatistics(Context());
    EXPECT_EQ(Download<int32_t>(accumulator), std::vector<int32_t>(512, 0));
    EXPECT_EQ(Download<int32_t>(histograms), std::vector<int32_t>(14 * 512, 0));
    EXPECT_EQ(histograms.shape[0], 14u);
    EXPECT_EQ(histograms.shape[1], 512u);
    backend.FreeTensor(accumulator);
    backend.FreeTensor(histograms);
}

// Each case runs the GPU program and the CPU AccumulateMagnitudes from the same starting sums, and
// the two results must match element for element.
TEST_F(CoefficientOrderTest, MagnitudeAccumulationCases)
{
    // A fixed seed keeps the random blocks, and so any failure, reproducible.
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> value(-127, 127);
    std::vector<int32_t> randomBlocks(7 * 512);
    for (int32_t& v : randomBlocks) {
        v = value(random);
    }
    // Two blocks that cancel under a signed sum but add to 6 under magnitudes, all at position 40.
    std::vector<int32_t> opposite(2 * 512, 0);
    opposite[40] = -3;
    opposite[512 + 40] = 3;
    struct Case {
        const char* name;
        std::vector<int32_t> coefficients;
        int32_t batchSize;
        std::vector<int32_t> start;
    };
    const Case cases[] = {
        {"batch size 0 leaves the sums", randomBlocks, 0, std::vector<int32_t>(512, 5)},
        {"-3 and 3 at one position add 6", opposite, 2, std::vector<int32_t>(512, 1)},
        {"blocks beyond the batch size are not counted", randomBlocks, 4, std::vector<int32_t>(512, 0)},
        {"a whole batch adds to what is there", randomBlocks, 7, std::vector<int32_t>(512, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sums expected{};
        std::copy(c.start.begin(), c.start.end(), expected.begin());
        // The reference adds the magnitudes of only the first batchSize blocks onto the copied
        // start, as the GPU kernel should.
        AccumulateMagnitudes(c.coefficients, uint32_t(c.batchSize), expected);
        const auto gpu = Accumulate(c.coefficients, c.batchSize, c.start);
        EXPECT_TRUE(std::equal(gpu.begin(), gpu.end(), expected.begin()));
    }
    // Spelled out for the opposite case: start 1 + |-3| + |3| = 7 at position 40.
    EXPECT_EQ(Accumulate(opposite, 2, std::vector<int32_t>(512, 1))[40], 7);
}

// Checks the accumulator's upper bound: 127 x 2^24 = 2130706432, below the int32 maximum
// 2147483647.
TEST_F(CoefficientOrderTest, LargestFrameSumFitsTheAccumulator)
{
    // A frame of 2^24 channel blocks, all at -127: the accumulator holds the sum of all but the last 300
    // blocks, and the last batch brings it to 127 x 2^24 < 2^31.
    const int32_t lastBatch = 300;
    const int64_t largest = int64_t(127) << 24;
    // Start = 2130706432 - 127 x 300 = 2130668332 at every position.
    const std::vector<int32_t> start(512, int32_t(largest - 127 * lastBatch));
    // The 300 blocks at -127 add 300 x 127 = 38100, landing exactly on the largest sum; any
    // wraparound in the addition would change the result.
    const auto sums = Accumulate(std::vector<int32_t>(lastBatch * 512, -127), lastBatch, start);
    EXPECT_EQ(sums, std::vector<int32_t>(512, int32_t(largest)));
}

// The GPU sort must give the same order and the same sorted sums as the CPU reference, and on its
// own must be a permutation with non-increasing sums.
TEST_F(CoefficientOrderTest, SortedOrderEqualsTheNetwork)
{
    std::mt19937 random(13);
    // Values 0 to 4 over 512 positions force many equal sums, which tests how ties are ordered.
    std::uniform_int_distribution<int32_t> few(0, 4);
    std::uniform_int_distribution<int32_t> many(0, 1 << 30);
    // identity and reversed are the orders fixed cases must give; the others are checked only
    // against the reference.
    Sums zero{}, increasing{}, decreasing{}, ties{}, spread{}, identity{}, reversed{};
    for (int32_t i = 0; i < int32_t(COEFFICIENT_POSITIONS); ++i) {
        increasing[i] = i * 3;
        decreasing[i] = 5000 - i;
        ties[i] = few(random);
        spread[i] = many(random);
        identity[i] = i;
        reversed[i] = 511 - i;
    }
    struct Case {
        const char* name;
        Sums sums;
        const Sums* order; // the order the case must give, beside the network's
    };
    // Already non-increasing sums keep the identity order, and increasing sums come out fully
    // reversed.
    const Case cases[] = {{"all zero: equal sums are never exchanged", zero, &identity},
                          {"decreasing sums", decreasing, &identity},
                          {"increasing sums", increasing, &reversed},
                          {"many ties", ties, nullptr},
                          {"random", spread, nullptr}};
    KernixBackend& backend = Backend();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KXTensor accumulator = Upload(std::vector<int32_t>(c.sums.begin(), c.sums.end()), {512});
        // The sort also rewrites the accumulator with the sums in sorted order, which is
        // downloaded and checked next.
        KXTensor order = KXSortCoefficientOrder(Context(), accumulator);
        const auto gpuOrder = Download<int32_t>(order);
        const auto gpuSums = Download<int32_t>(accumulator);
        backend.FreeTensor(order);
        backend.FreeTensor(accumulator);

        Sums sorted = c.sums;
        // The reference sorts its copy of the sums in place and returns the order, mirroring the
        // GPU's two outputs.
        const auto expectedOrder = SortCoefficientOrder(sorted);
        EXPECT_TRUE(std::equal(gpuOrder.begin(), gpuOrder.end(), expectedOrder.begin()));
        EXPECT_TRUE(std::equal(gpuSums.begin(), gpuSums.end(), sorted.begin()));
        if (c.order) {
            EXPECT_TRUE(std::equal(gpuOrder.begin(), gpuOrder.end(), c.order->begin()));
        }
        // A permutation whose sums do not increase.
        EXPECT_TRUE(std::is_sorted(gpuSums.begin(), gpuSums.end(), std::greater<>()));
        // Each sorted sum must be the original sum at the position the order names, tying the two
        // outputs together.
        for (uint32_t i = 0; i < COEFFICIENT_POSITIONS; ++i) {
            ASSERT_EQ(gpuSums[i], c.sums[gpuOrder[i]]) << i;
        }
        // Sorting the order and matching 0, 1, 2, ... shows each position appears exactly once.
        std::vector<int32_t> positions = gpuOrder;
        std::sort(positions.begin(), positions.end());
        for (uint32_t i = 0; i < COEFFICIENT_POSITIONS; ++i) {
            ASSERT_EQ(positions[i], int32_t(i));
        }
    }
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
