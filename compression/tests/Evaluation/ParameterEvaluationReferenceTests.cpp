// The CPU reference of the evaluation against closed forms and the documented edge cases, so that
// the GPU comparisons rest on a reference that is itself right.
#include "Evaluation/ParameterEvaluationReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace Velmar::QM::Compression::Tests {
namespace {

TEST(EvaluationReference, ButterfliesAreTheOrthonormalDct)
{
    const std::array<float, 8> x{0.5f, -1.0f, 2.0f, 0.25f, 3.0f, -0.75f, 1.5f, 0.0f};
    const std::array<float, 8> X = ForwardDct8(x);
    for (int u = 0; u < 8; ++u) {
        double sum = 0.0;
        for (int t = 0; t < 8; ++t) sum += x[t] * std::cos((2 * t + 1) * u * std::numbers::pi / 16);
        const double scale = u == 0 ? std::sqrt(1.0 / 8) : 0.5;
        EXPECT_NEAR(X[u], scale * sum, 1e-5) << u;
    }
    const std::array<float, 8> back = InverseDct8(X);
    for (int t = 0; t < 8; ++t) EXPECT_NEAR(back[t], x[t], 1e-5) << t;
}

EvaluationInputs OneChannel(uint32_t blocks, std::vector<float> parameters, float blockValue)
{
    EvaluationInputs in;
    in.sampleCount = blocks;
    in.setCount = 1;
    in.rowLength = 9;
    in.voxels.assign(size_t{blocks} * 512, blockValue);
    in.channels.assign(blocks, 0);
    in.parameterSets = std::move(parameters);
    in.scalars = {.spatialBlockCount = int32_t(blocks), .channelBlockCount = int32_t(blocks), .ratioWeight = 0.7f,
                  .targetRatio = 5.0f, .headerBits = 100};
    return in;
}

const std::vector<float> kUnsigned{1.25f, 17.874928f, 0.573f, -0.6472659f, -1.582f, 1.1948265f, 8.594521f, 0.0f, 1.0f};

TEST(EvaluationReference, ZeroBlocksOfANonNegativeChannel)
{
    const EvaluationReference r = EvaluateParameterSetsReference(OneChannel(3, kUnsigned, 0.0f));
    for (int32_t e : r.exponents) EXPECT_EQ(e, 30);
    for (int32_t s : r.symbols) EXPECT_EQ(s, 0);
    for (float v : r.reconstructed) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(r.distortion[0], 0.0f);
    EXPECT_EQ(r.nonZeroCount[0], 0);
    EXPECT_EQ(r.symbolLogSum[0], 0.0f) << "no symbols: a zero log-sum, not 0 / 0";
    // All three blocks share exponent 30: one bin of each byte histogram holds 3, divisor P = 1.
    EXPECT_EQ(r.lowHistogram[30], 3);
    EXPECT_EQ(r.highHistogram[0], 3);
    EXPECT_FLOAT_EQ(r.lowLogSum[0], 3.0f * std::log2(3.0f + 1e-9f));
    // D = 0: the SNR term is 1e-9 + 90, contributing 0.3 x 100 / 90.
    const float ratio = 8192.0f * 3.0f / r.bits[0];
    EXPECT_NEAR(r.scores[0], 0.7f * std::fabs(5.0f - ratio) + 0.3f * 100.0f / 90.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(r.scores[0]));
}

TEST(EvaluationReference, NegativeBitEstimatesAreFlooredAtOneBit)
{
    // Many identical exponents with P = 1 give -Llow - Lhigh = -2 N log2 N: negative bits.
    EvaluationInputs in = OneChannel(40, kUnsigned, 0.0f);
    in.scalars.headerBits = 0;
    const EvaluationReference r = EvaluateParameterSetsReference(in);
    EXPECT_TRUE(r.bitsFloored[0]);
    EXPECT_EQ(r.bits[0], 1.0f);
    EXPECT_FLOAT_EQ(r.scores[0], 0.7f * std::fabs(5.0f - 8192.0f * 40.0f) + 0.3f * 100.0f / 90.0f);
}

TEST(EvaluationReference, QuantisationTruncatesAndDequantisesBack)
{
    // A ramp gives many non-zero coefficients. With a step of 1 (exponent 0) no companded value reaches
    // the clamp, so every coefficient comes back; with power exponent 1 and no fill the reconstruction
    // then matches the prepared values.
    std::vector<float> params = kUnsigned;
    params[0] = 0.0f;
    params[3] = 0.0f;
    params[5] = 1.0f;
    EvaluationInputs in = OneChannel(1, params, 0.0f);
    for (uint32_t i = 0; i < 512; ++i) in.voxels[i] = static_cast<float>(i % 37) / 37.0f;
    const EvaluationReference r = EvaluateParameterSetsReference(in);
    int nonZero = 0;
    for (size_t i = 0; i < 512; ++i) {
        const int32_t s = r.symbols[i];
        nonZero += s != 0;
        EXPECT_LE(std::abs(s), 127);
        EXPECT_NEAR(r.dequantised[i], r.coefficients[i], 1e-3f * (1.0f + std::fabs(r.coefficients[i]))) << i;
    }
    EXPECT_GT(nonZero, 0);
    EXPECT_EQ(r.nonZeroCount[0], nonZero);
    EXPECT_LT(r.distortion[0], 1e-9f);
}

TEST(EvaluationReference, SignedChannelsUseTheNormalisedValues)
{
    std::vector<float> signedParams = kUnsigned;
    signedParams[7] = 1.0f;
    signedParams[8] = 2.0f;
    EvaluationInputs in = OneChannel(1, signedParams, 0.0f);
    in.voxels[0] = -2.0f;
    in.voxels[1] = 2.0f;
    const EvaluationReference r = EvaluateParameterSetsReference(in);
    EXPECT_EQ(r.prepared[0], -1.0f);
    EXPECT_EQ(r.prepared[1], 1.0f);
    EXPECT_EQ(r.prepared[2], 0.0f);
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
