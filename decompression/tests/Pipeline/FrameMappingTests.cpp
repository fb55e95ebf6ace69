/*
 * Table-driven tests of MapFrameNumber, which turns a float frame number into a stored-frame
 * index, and ComputeFrameRange, which turns mapping parameters into an inclusive range of frame
 * numbers. The cases cover truncation of fractions toward zero, signed and negative increments,
 * delta sequences and empty sequences. They also cover NaN, infinities, values outside int32, and
 * arithmetic that would overflow in 32 bits. A final test walks every number of a six-frame range,
 * counting both up and down, and checks that the numbers just outside each end are refused.
 */
#include "Pipeline/FrameMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace Velmar::QM::Decompression {
namespace {

struct MappingCase {
    const char* name;
    FrameMappingParams params;
    float frameNumber;
    // nullopt means the number is refused.
    std::optional<uint32_t> expected;
};

class FrameNumberMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(FrameNumberMapping, MapsToStoredFrame)
{
    const MappingCase& c = GetParam();
    EXPECT_EQ(MapFrameNumber(c.frameNumber, c.params), c.expected);
}

// The fields, in order, are start, increment, stored-frame count and the delta flag.
constexpr FrameMappingParams FIVE{0, 1, 5, false};
constexpr FrameMappingParams START10_BY2{10, 2, 8, false};
constexpr FrameMappingParams DELTA5{0, 1, 5, true};
constexpr FrameMappingParams FROM_MINUS5_BY3{-5, 3, 2, false};
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, FrameNumberMapping, testing::Values(
    MappingCase{"First", FIVE, 0.0f, 0u},
    MappingCase{"Last", FIVE, 4.0f, 4u},
    MappingCase{"PastLast", FIVE, 5.0f, std::nullopt},
    MappingCase{"BeforeFirst", FIVE, -1.0f, std::nullopt},
    MappingCase{"FractionTruncates", FIVE, 3.99f, 3u},
    MappingCase{"NegativeFractionTruncatesToZero", FIVE, -0.5f, 0u},
    MappingCase{"StartTen", START10_BY2, 10.0f, 0u},
    MappingCase{"BetweenNumbers", START10_BY2, 11.0f, 0u},
    MappingCase{"FractionAtStart", START10_BY2, 10.9f, 0u},
    MappingCase{"SecondNumber", START10_BY2, 12.0f, 1u},
    MappingCase{"OneBelowStartTruncatesToFirst", START10_BY2, 9.0f, 0u},
    // The example of the public header: frames -5 and -2.
    MappingCase{"HeaderExampleRefusedBelow", FROM_MINUS5_BY3, -8.0f, std::nullopt},
    MappingCase{"HeaderExampleRefusedFraction", FROM_MINUS5_BY3, -8.5f, std::nullopt},
    MappingCase{"HeaderExampleFractionTruncatesUp", FROM_MINUS5_BY3, -7.9f, 0u},
    MappingCase{"HeaderExampleBeforeFirst", FROM_MINUS5_BY3, -7.0f, 0u},
    MappingCase{"HeaderExampleFirst", FROM_MINUS5_BY3, -5.0f, 0u},
    MappingCase{"HeaderExampleBeforeSecond", FROM_MINUS5_BY3, -3.0f, 0u},
    MappingCase{"HeaderExampleSecond", FROM_MINUS5_BY3, -2.0f, 1u},
    MappingCase{"HeaderExampleZero", FROM_MINUS5_BY3, 0.0f, 1u},
    MappingCase{"HeaderExampleFractionAboveZero", FROM_MINUS5_BY3, 0.9f, 1u},
    MappingCase{"HeaderExampleRefusedAbove", FROM_MINUS5_BY3, 1.0f, std::nullopt},
    MappingCase{"DeltaIndexTwo", DELTA5, 2.0f, 4u},
    MappingCase{"DeltaIndexThree", DELTA5, 3.0f, std::nullopt},
    MappingCase{"NaN", FIVE, NAN_F, std::nullopt},
    MappingCase{"Infinity", FIVE, INF_F, std::nullopt},
    MappingCase{"NegativeInfinity", FIVE, -INF_F, std::nullopt},
    MappingCase{"AboveInt32", FIVE, 2147483648.0f, std::nullopt},
    MappingCase{"FarAboveInt32", FIVE, 1e20f, std::nullopt},
    MappingCase{"BelowInt32", FIVE, -2147483904.0f, std::nullopt},
    // 32-bit arithmetic would overflow on f - start and on INT_MIN / -1.
    MappingCase{"LowestStartHighestNumber", FrameMappingParams{std::numeric_limits<int32_t>::min(), 1, 5, false}, 2147483520.0f, std::nullopt},
    MappingCase{"BelowStartOverflow", FrameMappingParams{1, 1, 5, false}, -2147483648.0f, std::nullopt},
    // The increment is signed: 0xFFFFFFFF is -1, and -2147483648 / -1 must not trap.
    MappingCase{"LowestNumberIncrementMinusOne", FrameMappingParams{0, -1, 1, false}, -2147483648.0f, std::nullopt},
    MappingCase{"NegativeIncrementFirst", FrameMappingParams{0, -1, 1, false}, 0.0f, 0u},
    MappingCase{"NegativeIncrementPositiveNumber", FrameMappingParams{0, -1, 1, false}, 5.0f, std::nullopt},
    MappingCase{"NegativeIncrementCountsDown", FrameMappingParams{10, -2, 4, false}, 4.0f, 3u},
    MappingCase{"NegativeIncrementTruncatesTowardZero", FrameMappingParams{10, -2, 4, false}, 5.0f, 2u},
    MappingCase{"NegativeIncrementAboveStart", FrameMappingParams{10, -2, 4, false}, 12.0f, std::nullopt},
    MappingCase{"NegativeIncrementOneAboveStart", FrameMappingParams{10, -2, 4, false}, 11.0f, 0u},
    MappingCase{"NegativeIncrementPastLast", FrameMappingParams{10, -2, 4, false}, 2.0f, std::nullopt},
    MappingCase{"NegativeIncrementDelta", FrameMappingParams{0, -3, 5, true}, -6.0f, 4u},
    MappingCase{"LowestIncrement", FrameMappingParams{0, std::numeric_limits<int32_t>::min(), 2, false}, -2147483648.0f, 1u},
    MappingCase{"LowestStartLowestIncrement", FrameMappingParams{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 2, false}, 2147483520.0f, std::nullopt},
    // Read unsigned, 0x80000005 would put stored frame 1 at number 5.
    MappingCase{"IncrementAbove2Pow31IsNegative", FrameMappingParams{std::numeric_limits<int32_t>::min(), int32_t(0x80000005u), 2, false}, 5.0f, std::nullopt},
    MappingCase{"ZeroIncrement", FrameMappingParams{0, 0, 5, false}, 0.0f, std::nullopt},
    MappingCase{"EmptySequence", FrameMappingParams{std::numeric_limits<int32_t>::min(), 1, 0, false}, -2147483648.0f, std::nullopt}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

struct RangeCase {
    const char* name;
    FrameMappingParams params;
    int32_t start;
    int32_t end;
};

class FrameRangeOfSequence : public testing::TestWithParam<RangeCase> {};

TEST_P(FrameRangeOfSequence, IsInclusiveRangeOfNumbers)
{
    const RangeCase& c = GetParam();
    const FrameRange range = ComputeFrameRange(c.params);
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRangeOfSequence, testing::Values(
    RangeCase{"FiveFrames", FIVE, 0, 4},
    RangeCase{"StartTenByTwo", START10_BY2, 10, 24},
    RangeCase{"DeltaFiveStored", FrameMappingParams{7, 3, 5, true}, 7, 13},
    RangeCase{"EmptyKeepsStartWhenRepresentable", FrameMappingParams{5, 2, 0, false}, 5, 3},
    // 32-bit arithmetic would wrap start - 1 to 2147483647 and announce every frame number.
    RangeCase{"EmptyAtLowestStart", FrameMappingParams{std::numeric_limits<int32_t>::min(), 1, 0, false}, 0, -1},
    RangeCase{"LastNumberAtInt32Max", FrameMappingParams{2147483645, 2, 2, false}, 2147483645, 2147483647},
    RangeCase{"NegativeIncrement", FrameMappingParams{10, -2, 4, false}, 10, 4},
    RangeCase{"NegativeIncrementOneFrame", FrameMappingParams{0, -1, 1, false}, 0, 0},
    RangeCase{"EmptyWithNegativeIncrement", FrameMappingParams{5, -2, 0, false}, 5, 7},
    RangeCase{"EmptyAtHighestStartCountingDown", FrameMappingParams{std::numeric_limits<int32_t>::max(), -1, 0, false}, 0, -1},
    // The second number would lie below -2^31: no frame number reaches it.
    RangeCase{"HighIncrementIsNegative", FrameMappingParams{std::numeric_limits<int32_t>::min(), int32_t(0x80000005u), 2, false},
              std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(FrameRangeOfSequence, EveryNumberOfTheRangeMapsAndNeighboursDoNot)
{
    // The range is walked once counting up and once counting down.
    for (const int32_t increment : {4, -4}) {
        const FrameMappingParams params{-3, increment, 6, false};
        const FrameRange range = ComputeFrameRange(params);
        EXPECT_EQ(range.end, -3 + 5 * increment);
        // The i-th number of the range, start + i * increment, must map to stored index i.
        for (int32_t f = range.start, i = 0; i < 6; f += increment, ++i) {
            EXPECT_EQ(MapFrameNumber(float(f), params), std::optional<uint32_t>(uint32_t(i))) << f;
        }
        // One step past either end must be refused: for increment 4, 21 gives index 6 and -7 gives
        // index -1.
        EXPECT_FALSE(MapFrameNumber(float(range.end + increment), params)) << increment;
        EXPECT_FALSE(MapFrameNumber(float(range.start - increment), params)) << increment;
    }
}

} // namespace
} // namespace Velmar::QM::Decompression
