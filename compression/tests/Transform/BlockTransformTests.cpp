// The block transform on lavapipe against the CPU reference: the transform kernel bit for bit, the steps
// with exp2/log2 within a code where a rounding boundary lies closer than the libraries' error, and the
// program's edge cases.
#include "BlockTransformReference.h"
#include "Support/KernixGpuFixture.h"

#include "Transform/BlockTransformProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace Velmar::QM::Compression::Tests {
namespace {

using namespace Reference;

// lavapipe's exp2 and log2 are not correctly rounded: a ceiling or a rounding whose argument lies this
// close to its boundary may land one code to either side.
constexpr float BOUNDARY_MARGIN = 0.01f;

// True when x lies within BOUNDARY_MARGIN of its nearest integer, where a ceiling computed on the
// GPU may fall to either side; for example 2.995 counts (distance 0.005) and 2.98 does not
// (distance 0.02).
bool NearInteger(float x) { return std::fabs(x - std::round(x)) < BOUNDARY_MARGIN; }
// True when the fractional part of x lies within BOUNDARY_MARGIN of one half; floor makes this
// work for negatives too, e.g. -1.495 has floor -2, so its fraction is 0.505 and it counts.
bool NearHalf(float x) { return std::fabs(std::fabs(x - std::floor(x)) - 0.5f) < BOUNDARY_MARGIN; }

// Concatenates the blocks in order, so block b starts at index b * 512, the row-major layout of a
// {n, 8, 8, 8} tensor.
std::vector<float> Flatten(const std::vector<FloatBlock>& blocks)
{
    std::vector<float> values;
    for (const FloatBlock& block : blocks) {
        values.insert(values.end(), block.begin(), block.end());
    }
    return values;
}

// Concatenates the channels' vectors, so parameter k of channel c sits at c * 9 + k, the layout of
// the parameters tensor with 9 entries per channel.
std::vector<float> Flatten(const std::vector<ChannelParameterVector>& channels)
{
    std::vector<float> values;
    for (const ChannelParameterVector& channel : channels) {
        values.insert(values.end(), channel.begin(), channel.end());
    }
    return values;
}

// A typical unsigned channel inside the decodable domain.
ChannelParameterVector UnsignedChannel(float range)
{
    // Entry 8 is the range the voxels are divided by and entry 5 the power-curve exponent: with
    // range 4, a voxel of 1 normalises to 0.25 and is powered to 0.25^0.5 = 0.5, as the
    // normalisation cases check.
    return {0.5f, 4.0f, 1.0f, 1.2f, 0.5f, 0.5f, 1.5f, 0.0f, range};
}

ChannelParameterVector SignedChannel(float range)
{
    // Differs from the unsigned channel in entries 0, 1, 3, 5 and 7; with it a negative voxel
    // keeps its sign, -2 over range 2 giving -1, where an unsigned channel gives 0.
    return {0.0f, 2.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.5f, 1.0f, range};
}

// Fixture for the block transform on lavapipe: Transform runs the whole program, while
// single-kernel tests dispatch one kernel through Context() and compare it with the matching
// reference step.
class BlockTransformTest : public KernixGpuTest {
protected:
    // Both outputs downloaded whole: capacity rows of 512 coefficients and capacity exponents, so
    // rows beyond the block count can be inspected too.
    struct Result {
        std::vector<int32_t> coefficients;
        std::vector<int32_t> exponents;
    };

    // Runs the program over n = blocks.size() blocks in tensors of `capacity` rows whose later rows hold
    // `sentinel`.
    Result Transform(const std::vector<FloatBlock>& blocks, const std::vector<int32_t>& blockChannels,
                     const std::vector<ChannelParameterVector>& channels, uint64_t capacity = 0,
                     int32_t sentinel = 0x5A5A5A5A)
    {
        const uint64_t n = blocks.size();
        // A capacity below n is raised to n, so the default of 0 means exactly n rows and no spare
        // rows.
        capacity = std::max(capacity, n);
        std::vector<FloatBlock> voxelRows = blocks;
        // Spare rows are zero voxels of channel 0 (resize value-initialises), while the count
        // tensor holds n, so only the first n rows may be written.
        voxelRows.resize(capacity);
        std::vector<int32_t> channelRows = blockChannels;
        channelRows.resize(capacity);
        KernixBackend& backend = Backend();
        KXTensor voxels = Upload(Flatten(voxelRows), {capacity, 8, 8, 8});
        KXTensor count = Upload(std::vector<int32_t>{int32_t(n)}, {1});
        KXTensor channelTensor = Upload(channelRows, {capacity});
        const std::vector<float> parameterValues = Flatten(channels);
        KXTensor parameters = Upload(parameterValues, {parameterValues.size()});
        // Both outputs start filled with the sentinel, so any row the program leaves alone still
        // holds it after download.
        KXTensor coefficients =
            Upload(std::vector<int32_t>(capacity * 512, sentinel), {capacity, 8, 8, 8});
        KXTensor exponents = Upload(std::vector<int32_t>(capacity, sentinel), {capacity});

        // The program returns its output tensors; the two checks below require them to be the
        // tensors passed in, that is, it writes in place.
        const auto [coefficientResult, exponentResult] =
            KXTransformBlocks(Context(), voxels, count, channelTensor, parameters, coefficients, exponents);
        EXPECT_EQ(coefficientResult.buffer, coefficients.buffer);
        EXPECT_EQ(exponentResult.buffer, exponents.buffer);
        // Downloading submits the recorded work and waits, so both results are complete before the
        // tensors are freed below.
        Result result{Download<int32_t>(coefficients), Download<int32_t>(exponents)};
        for (KXTensor tensor : {voxels, count, channelTensor, parameters, coefficients, exponents}) {
            backend.FreeTensor(tensor);
        }
        return result;
    }

    // The program's block b against the CPU reference: the exponent equal unless the reference's argument
    // lies at an integer, and then one code off at most; the coefficients, quantised by the reference with
    // the GPU's exponent, equal unless their companded value lies at a half or at the dead-zone threshold.
    static void ExpectMatchesReference(const Result& result, uint32_t b, const FloatBlock& voxels,
                                       const ChannelParameterVector& parameters)
    {
        // Rebuilds the reference chain step by step: normalise, prepare with the block's largest
        // powered value, forward DCT, divide by the quantisation step, then take the exponent of
        // the scaled block.
        const NormalisedBlock normalised = NormaliseBlock(voxels, parameters);
        const FloatBlock scaled =
            ScaleCoefficients(ForwardDct3D(PrepareBlock(normalised, BlockMaximum(normalised.powered), parameters)),
                              parameters);
        const int32_t exponent = BlockExponent(scaled);
        const int32_t gpuExponent = result.exponents[b];
        // The exponent code follows from the largest magnitude in the scaled block, so the
        // tolerance depends on whether that magnitude's code argument sits near an integer.
        float largest = 0.0f;
        for (float q : scaled) {
            largest = std::max(largest, std::fabs(q));
        }
        if (NearInteger(ExponentCodeArgument(largest))) {
            EXPECT_LE(std::abs(gpuExponent - exponent), 1) << "block " << b;
        } else {
            EXPECT_EQ(gpuExponent, exponent) << "block " << b;
        }
        // Quantising with the GPU's exponent, not the reference's, keeps an excused one-code
        // exponent difference from turning into a mismatch of every coefficient.
        const IntBlock expected = QuantiseBlock(scaled, gpuExponent, parameters);
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            const int32_t gpu = result.coefficients[b * 512 + i];
            if (gpu == expected[i]) {
                continue;
            }
            const float companded = CompandedValue(scaled[i], gpuExponent, parameters);
            // Coefficient i lies at frequency (i / 64, i / 8 % 8, i % 8); for example i = 75 is
            // (1, 1, 3).
            const float threshold = DeadZoneThreshold(i / 64, i / 8 % 8, i % 8, parameters);
            const bool atHalf = NearHalf(companded) && std::abs(gpu - expected[i]) <= 1;
            // A mismatch is also excused when the rounded companded magnitude sits within the
            // margin of the dead-zone threshold, where the comparison may go either way.
            const bool atThreshold = std::fabs(std::fabs(std::nearbyint(companded)) - threshold) < BOUNDARY_MARGIN;
            EXPECT_TRUE(atHalf || atThreshold) << "block " << b << " coefficient " << i << ": GPU " << gpu
                                               << ", reference " << expected[i] << " from " << companded;
        }
    }
};

// A block of 512 equal voxels, whose DCT leaves only coefficient 0 nonzero; the constant-block
// edge cases rely on this.
FloatBlock ConstantBlock(float value)
{
    FloatBlock block;
    block.fill(value);
    return block;
}

// Independent uniform values in [low, high), drawn from the caller's generator, so each test's
// fixed seed gives the same blocks on every run with one standard library.
FloatBlock RandomBlock(std::mt19937& random, float low, float high)
{
    std::uniform_real_distribution<float> value(low, high);
    FloatBlock block;
    for (float& v : block) {
        v = value(random);
    }
    return block;
}

// Runs the forward DCT kernel alone over 576 blocks and demands the CPU butterflies' exact bit
// pattern; for the first 512, basis block b must also become a unit impulse at coefficient b,
// within 1e-6.
TEST_F(BlockTransformTest, ForwardDctKernelEqualsTheButterfliesBitForBit)
{
    // The 512 basis blocks, whose transforms are unit impulses, then random blocks.
    std::vector<FloatBlock> blocks;
    for (uint32_t impulse = 0; impulse < BLOCK_VALUES; ++impulse) {
        blocks.push_back(BasisBlock(impulse / 64, impulse / 8 % 8, impulse % 8));
    }
    std::mt19937 random(3);
    for (int i = 0; i < 64; ++i) {
        blocks.push_back(RandomBlock(random, -1000.0f, 1000.0f));
    }
    const uint64_t n = blocks.size();

    KernixBackend& backend = Backend();
    KXTensor count = Upload(std::vector<int32_t>{int32_t(n)}, {1});
    KXTensor prepared = Upload(Flatten(blocks), {n, 8, 8, 8});
    KXTensor transformed = Context().Allocate("transformed", {n, 8, 8, 8}, KXFloat32);
    Context().Dispatch(KXKernelID::ForwardDct, {transformed}, {count, prepared}, {}, {n, 8, 8});
    const std::vector<float> gpu = Download<float>(transformed);

    for (uint32_t b = 0; b < n; ++b) {
        const FloatBlock expected = ForwardDct3D(blocks[b]);
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            // Comparing bit patterns rather than values also separates -0.0 from +0.0.
            ASSERT_EQ(FloatToBits(gpu[b * 512 + i]), FloatToBits(expected[i])) << "block " << b << " coefficient " << i;
            // The basis blocks were built in coefficient order, impulse / 64, impulse / 8 % 8,
            // impulse % 8, so block b's impulse belongs at coefficient b.
            if (b < BLOCK_VALUES) {
                ASSERT_NEAR(gpu[b * 512 + i], i == b ? 1.0f : 0.0f, 1e-6) << "basis " << b << " coefficient " << i;
            }
        }
    }
    for (KXTensor tensor : {count, prepared, transformed}) {
        backend.FreeTensor(tensor);
    }
}

// Runs only the normalisation kernel on constant blocks and checks every voxel: the normalised
// value exactly, against both the case and the reference, and the powered value within 1e-6; a
// range of 0 must give 0 for both.
TEST_F(BlockTransformTest, NormalisationOfSignedAndUnsignedChannels)
{
    struct Case {
        const char* name;
        ChannelParameterVector parameters;
        float voxel;
        float normalised;
        float powered;
    };
    const Case cases[] = {
        {"signed -s", SignedChannel(2.0f), -2.0f, -1.0f, 0.0f},
        {"signed 0", SignedChannel(2.0f), 0.0f, 0.0f, 0.0f},
        {"signed s", SignedChannel(2.0f), 2.0f, 1.0f, 1.0f},
        {"unsigned negative", UnsignedChannel(4.0f), -3.0f, 0.0f, 0.0f},
        {"unsigned s", UnsignedChannel(4.0f), 4.0f, 1.0f, 1.0f},
        {"unsigned half, square root", UnsignedChannel(4.0f), 1.0f, 0.25f, 0.5f},
        {"largest magnitude 0", UnsignedChannel(0.0f), 1.0f, 0.0f, 0.0f},
        {"signed, largest magnitude 0", SignedChannel(0.0f), -1.0f, 0.0f, 0.0f},
    };
    KernixBackend& backend = Backend();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KXTensor voxels = Upload(Flatten({ConstantBlock(c.voxel)}), {1, 8, 8, 8});
        KXTensor count = Upload(std::vector<int32_t>{1}, {1});
        KXTensor channels = Upload(std::vector<int32_t>{0}, {1});
        KXTensor parameters = Upload(Flatten({c.parameters}), {9});
        KXTensor normalised = Context().Allocate("v", {1, 8, 8, 8}, KXFloat32);
        KXTensor powered = Context().Allocate("w", {1, 8, 8, 8}, KXFloat32);
        // The uniform words equal the element counts of the channel tensor and the parameters
        // tensor, here 1 and 9, as in the other dispatches of these kernels.
        Context().Dispatch(KXKernelID::NormalizeAndPowerCurve, {normalised, powered},
                           {parameters, voxels, count, channels}, {1, 9}, {1, 8, 8});
        const auto v = Download<float>(normalised);
        const auto w = Download<float>(powered);
        const NormalisedBlock reference = NormaliseBlock(ConstantBlock(c.voxel), c.parameters);
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            ASSERT_EQ(v[i], c.normalised) << i;
            ASSERT_EQ(v[i], reference.normalised[i]) << i;
            ASSERT_NEAR(w[i], c.powered, 1e-6f) << i;
        }
        for (KXTensor tensor : {voxels, count, channels, parameters, normalised, powered}) {
            backend.FreeTensor(tensor);
        }
    }
}

// Runs the exponent kernel on rows holding one nonzero value, at position 37, and compares each
// row's code with the case; the output has one row more than the count.
TEST_F(BlockTransformTest, BlockExponentCodes)
{
    struct Case {
        float magnitude;
        int32_t code;
        int32_t tolerance; // codes by which lavapipe's log2 may move the ceiling
    };
    // A zero block gets 0 with a correctly rounded log2: log2(1e-4) + log2(1e4) is exactly 0 there, and
    // one unit in the last place of lavapipe's log2 moves the ceiling to 1.
    const Case cases[] = {{0.0f, 0, 1}, {1e-4f, 2030, 0}, {1.0f, 26971, 0}, {-1000.0f, 47199, 0}, {524288.0f, 65534, 0}};
    const uint64_t n = std::size(cases);
    std::vector<float> rows(n * 512, 0.0f);
    for (uint32_t b = 0; b < n; ++b) {
        rows[b * 512 + 37] = cases[b].magnitude;
    }
    KernixBackend& backend = Backend();
    KXTensor count = Upload(std::vector<int32_t>{int32_t(n)}, {1});
    KXTensor scaled = Upload(rows, {n, 512});
    KXTensor exponents = Upload(std::vector<int32_t>(n + 1, -7), {n + 1});
    // The uniform word is n + 1, the length of the exponents tensor, while count holds n and n
    // groups run, so the extra row must keep its -7.
    Context().Dispatch(KXKernelID::BlockExponent, {exponents}, {count, scaled}, {uint32_t(n + 1)}, {n});
    const auto gpu = Download<int32_t>(exponents);
    for (uint32_t b = 0; b < n; ++b) {
        EXPECT_LE(std::abs(gpu[b] - cases[b].code), cases[b].tolerance) << cases[b].magnitude;
    }
    EXPECT_EQ(gpu[n], -7) << "row n stays untouched";
    for (KXTensor tensor : {count, scaled, exponents}) {
        backend.FreeTensor(tensor);
    }
}

// x^y is computed as 2^(y log2 x): an error of a few units in the last place of log2 grows with |y log2 x|.
double PowerTolerance(double result, double exponentArgument)
{
    // Four float units in the last place (2^-23 relative) of the result, widened by 2 +
    // |argument|; for example a result of 1 with argument 3 allows 4 * 2^-23 * 5, about 2.4e-6.
    return 4.0 * std::ldexp(1.0, -23) * std::fabs(result) * (2.0 + std::fabs(exponentArgument));
}

// Gives each block its own channel with random entries 1, 2, 3 and 5, then checks the
// normalisation kernel's powered values and the step-division kernel's scaled values against the
// reference within PowerTolerance.
TEST_F(BlockTransformTest, PowerStepsStayWithinAFewUnitsInTheLastPlace)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> curve(0.05f, 3.0f);
    std::uniform_real_distribution<float> slope(0.0f, 20.0f);
    std::uniform_real_distribution<float> base(0.1f, 4.0f);
    const uint64_t n = 64;
    std::vector<FloatBlock> blocks;
    std::vector<ChannelParameterVector> channels;
    std::vector<int32_t> blockChannels;
    for (uint32_t b = 0; b < n; ++b) {
        blocks.push_back(RandomBlock(random, -1.0f, 10.0f));
        ChannelParameterVector parameters = UnsignedChannel(10.0f);
        parameters[5] = curve(random);
        parameters[1] = slope(random);
        parameters[2] = base(random);
        parameters[3] = curve(random);
        channels.push_back(parameters);
        blockChannels.push_back(int32_t(b));
    }
    KernixBackend& backend = Backend();
    KXTensor voxels = Upload(Flatten(blocks), {n, 8, 8, 8});
    KXTensor count = Upload(std::vector<int32_t>{int32_t(n)}, {1});
    KXTensor channelTensor = Upload(blockChannels, {n});
    KXTensor parameters = Upload(Flatten(channels), {n * 9});
    KXTensor normalised = Context().Allocate("v", {n, 8, 8, 8}, KXFloat32);
    KXTensor powered = Context().Allocate("w", {n, 8, 8, 8}, KXFloat32);
    KXTensor scaled = Context().Allocate("q", {n, 8, 8, 8}, KXFloat32);
    const std::vector<uint32_t> sizes = {uint32_t(n), uint32_t(n * 9)};
    Context().Dispatch(KXKernelID::NormalizeAndPowerCurve, {normalised, powered},
                       {parameters, voxels, count, channelTensor}, sizes, {n, 8, 8});
    // The voxels stand in for transform coefficients of the quantisation step.
    Context().Dispatch(KXKernelID::DivideByQuantisationStep, {scaled}, {parameters, count, channelTensor, voxels},
                       sizes, {n, 8, 8, 8});
    const auto gpuPowered = Download<float>(powered);
    const auto gpuScaled = Download<float>(scaled);
    for (uint32_t b = 0; b < n; ++b) {
        const ChannelParameterVector& p = channels[b];
        const NormalisedBlock reference = NormaliseBlock(blocks[b], p);
        const FloatBlock referenceScaled = ScaleCoefficients(blocks[b], p);
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            const float v = reference.normalised[i];
            // The curve's argument is entry 5 times log2 of the normalised value; a value of 0 or
            // less has no logarithm, and its tolerance keeps only the base of 2.
            const double curveArgument = v > 0.0f ? p[5] * std::log2(double(v)) : 0.0;
            ASSERT_NEAR(gpuPowered[b * 512 + i], reference.powered[i], PowerTolerance(reference.powered[i], curveArgument))
                << "block " << b << " voxel " << i;
            // The quantisation step is stepBase raised to entry 3, with stepBase linear in the
            // radial frequency through entries 1 and 2; its argument is entry 3 times
            // log2(stepBase).
            const double stepBase = p[1] * 0.072168782 * RadialFrequency(i / 64, i / 8 % 8, i % 8) + p[2];
            ASSERT_NEAR(gpuScaled[b * 512 + i], referenceScaled[i],
                        PowerTolerance(referenceScaled[i], p[3] * std::log2(stepBase)))
                << "block " << b << " coefficient " << i;
        }
    }
    for (KXTensor tensor : {voxels, count, channelTensor, parameters, normalised, powered, scaled}) {
        backend.FreeTensor(tensor);
    }
}

// A float a for which 127 x a rounds to exactly `target`, and the q that gives a = q / 1e-6.
float ScaledValueFor(float target)
{
    // Starts at target / 127 and moves up one float at a time, for at most 64 steps, testing each
    // a and its two neighbours; it throws if no candidate passes both checks.
    const float amplitude = BitsToFloat(0x358637BDu);
    float a = target / 127.0f;
    for (int step = 0; step < 64; ++step) {
        for (float candidate : {std::nextafter(a, 0.0f), a, std::nextafter(a, 1.0f)}) {
            const float q = candidate * amplitude;
            // Both checks are needed: a is recovered as q / amplitude, so a q whose quotient
            // rounds to a neighbouring float would no longer land exactly on the half.
            if (127.0f * candidate == target && q / amplitude == candidate) {
                return q;
            }
        }
        a = std::nextafter(a, 1.0f);
    }
    throw std::logic_error("no scaled value rounds to the target");
}

// Runs only the companding kernel at exponent 0, one channel per case and every block filled with
// its q, and checks coefficient 0 against the hand-worked value and all 512 against the reference.
TEST_F(BlockTransformTest, CompandingExtremesAndRoundingOfHalves)
{
    // Exponent 0 gives the smallest amplitude, 1e-6 exactly, so a = |q| / 1e-6.
    const float amplitude = BitsToFloat(0x358637BDu);
    struct Case {
        const char* name;
        float strength; // param[4]
        float q;
        int32_t expected; // at frequency (0, 0, 0), where the dead zone is 0
    };
    // The three half cases pin ties to the even neighbour: 42.5 goes to 42, 43.5 to 44 and -42.5
    // to -42.
    const Case cases[] = {
        {"strength -1, a = 1: 2^a - 1 = 1", -1.0f, amplitude, 127},
        {"strength -1, a = 1, negative", -1.0f, -amplitude, -127},
        {"strength -1, a = 1/2", -1.0f, 0.5f * amplitude, 53},        // 127 (sqrt 2 - 1) = 52.6
        {"strength 0.999, a = 1/8", 0.999f, 0.125f * amplitude, 74},    // 127 (1 - 0.001^(1/8)) / 0.999 = 73.6
        {"strength 1: any a > 0 gives 1", 1.0f, 0.001f * amplitude, 127},
        {"beyond the amplitude clamps", -1.0f, 4.0f * amplitude, 127},
        {"zero stays zero", -1.0f, 0.0f, 0},
        {"no strength: the straight line", 0.0f, 0.25f * amplitude, 32}, // 31.75
        {"42.5 rounds to 42", 0.0f, ScaledValueFor(42.5f), 42},
        {"43.5 rounds to 44", 0.0f, ScaledValueFor(43.5f), 44},
        {"-42.5 rounds to -42", 0.0f, -ScaledValueFor(42.5f), -42},
    };
    const uint64_t n = std::size(cases);
    std::vector<ChannelParameterVector> channels;
    std::vector<float> scaled;
    for (const Case& c : cases) {
        ChannelParameterVector parameters = UnsignedChannel(1.0f);
        parameters[4] = c.strength;
        parameters[6] = 40.0f; // a dead zone far below 1 everywhere but at the highest frequencies
        channels.push_back(parameters);
        scaled.insert(scaled.end(), 512, c.q);
    }
    std::vector<int32_t> blockChannels(n);
    for (uint32_t b = 0; b < n; ++b) {
        blockChannels[b] = int32_t(b);
    }
    KernixBackend& backend = Backend();
    // Coefficients start at 99, a value that no case expects at coefficient 0, so a coefficient
    // left unwritten shows up.
    KXTensor coefficients = Upload(std::vector<int32_t>(n * 512, 99), {n, 8, 8, 8});
    KXTensor exponents = Upload(std::vector<int32_t>(n, 0), {n});
    KXTensor parameters = Upload(Flatten(channels), {n * 9});
    KXTensor count = Upload(std::vector<int32_t>{int32_t(n)}, {1});
    KXTensor channelTensor = Upload(blockChannels, {n});
    KXTensor scaledTensor = Upload(scaled, {n, 8, 8, 8});
    Context().Dispatch(KXKernelID::CompandAndRound, {coefficients},
                       {exponents, parameters, count, channelTensor, scaledTensor}, {uint32_t(n), uint32_t(n * 9)},
                       {n, 8, 8, 8});
    const auto gpu = Download<int32_t>(coefficients);
    for (uint32_t b = 0; b < n; ++b) {
        SCOPED_TRACE(cases[b].name);
        EXPECT_EQ(gpu[b * 512], cases[b].expected);
        FloatBlock block;
        block.fill(cases[b].q);
        // The reference quantises at exponent 0 too; checking its coefficient 0 against the case
        // confirms the hand-worked values, so the GPU and the reference cannot agree on a wrong
        // number.
        const IntBlock reference = QuantiseBlock(block, 0, channels[b]);
        EXPECT_EQ(reference[0], cases[b].expected);
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            ASSERT_EQ(gpu[b * 512 + i], reference[i]) << "coefficient " << i;
        }
    }
    for (KXTensor tensor : {coefficients, exponents, parameters, count, channelTensor, scaledTensor}) {
        backend.FreeTensor(tensor);
    }
}

// Runs the whole program on five hand-picked blocks and applies each case's own check before the
// reference comparison.
TEST_F(BlockTransformTest, ProgramEdgeCases)
{
    struct Case {
        const char* name;
        FloatBlock voxels;
        ChannelParameterVector parameters;
        // Checks on the GPU's block beyond the comparison with the reference.
        void (*check)(const int32_t* coefficients, int32_t exponent);
    };
    const Case cases[] = {
        {"zero block of an unsigned channel: all zero, exponent 0", ConstantBlock(0.0f), UnsignedChannel(10.0f),
         [](const int32_t* coefficients, int32_t exponent) {
             for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
                 ASSERT_EQ(coefficients[i], 0) << i;
             }
             EXPECT_LE(exponent, 1); // 0 with a correctly rounded log2
         }},
        {"constant block: only the first coefficient survives", ConstantBlock(3.0f), UnsignedChannel(10.0f),
         [](const int32_t* coefficients, int32_t) {
             EXPECT_NE(coefficients[0], 0);
             for (uint32_t i = 1; i < BLOCK_VALUES; ++i) {
                 ASSERT_EQ(coefficients[i], 0) << i;
             }
         }},
        {"constant block, strength -1: the largest coefficient is 127", ConstantBlock(3.0f),
         [] {
             ChannelParameterVector p = UnsignedChannel(10.0f);
             p[4] = -1.0f;
             return p;
         }(),
         [](const int32_t* coefficients, int32_t) { EXPECT_EQ(coefficients[0], 127); }},
        {"constant negative block of a signed channel: -127", ConstantBlock(-8.0f),
         [] {
             ChannelParameterVector p = SignedChannel(10.0f);
             p[4] = -1.0f;
             return p;
         }(),
         [](const int32_t* coefficients, int32_t) { EXPECT_EQ(coefficients[0], -127); }},
        {"channel whose largest magnitude is 0", ConstantBlock(5.0f), UnsignedChannel(0.0f),
         [](const int32_t* coefficients, int32_t exponent) {
             for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
                 ASSERT_EQ(coefficients[i], 0) << i;
             }
             EXPECT_LE(exponent, 1);
         }},
    };
    std::vector<FloatBlock> blocks;
    std::vector<ChannelParameterVector> channels;
    std::vector<int32_t> blockChannels;
    for (const Case& c : cases) {
        // Block b gets channel b, so the parameter row b belongs to it alone.
        blockChannels.push_back(int32_t(blocks.size()));
        blocks.push_back(c.voxels);
        channels.push_back(c.parameters);
    }
    const Result result = Transform(blocks, blockChannels, channels);
    for (uint32_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(cases[b].name);
        // Each check receives a pointer to its block's 512 coefficients and its exponent.
        cases[b].check(&result.coefficients[b * 512], result.exponents[b]);
        ExpectMatchesReference(result, b, blocks[b], channels[b]);
    }
}

// Three hundred random blocks over three channels with 40 spare rows after them: every block must
// match the reference, and every spare row must keep the sentinel in both outputs.
TEST_F(BlockTransformTest, RandomBlocksMatchTheReferenceAndLaterRowsStayUntouched)
{
    std::mt19937 random(5);
    const std::vector<ChannelParameterVector> channels = {UnsignedChannel(10.0f), SignedChannel(50.0f),
                                                          {0.9f, 8.0f, 0.5f, 1.5f, 0.9f, 0.3f, 0.5f, 0.0f, 1000.0f}};
    std::vector<FloatBlock> blocks;
    std::vector<int32_t> blockChannels;
    for (int i = 0; i < 300; ++i) {
        const int32_t channel = i % 3;
        const float range = channels[channel][8];
        // Channel 1 draws from [-range, range), while channels 0 and 2 draw from [-0.2 range,
        // range), so they also meet some negative voxels.
        FloatBlock block = RandomBlock(random, channel == 1 ? -range : -0.2f * range, range);
        // Every seventh block, starting with block 0, gets every third voxel zeroed.
        if (i % 7 == 0) {
            for (uint32_t v = 0; v < BLOCK_VALUES; v += 3) {
                block[v] = 0.0f; // empty voxels to fill
            }
        }
        blocks.push_back(block);
        blockChannels.push_back(channel);
    }
    const uint64_t capacity = blocks.size() + 40;
    const int32_t sentinel = 0x5A5A5A5A;
    const Result result = Transform(blocks, blockChannels, channels, capacity, sentinel);
    for (uint32_t b = 0; b < blocks.size(); ++b) {
        ExpectMatchesReference(result, b, blocks[b], channels[blockChannels[b]]);
    }
    for (uint64_t b = blocks.size(); b < capacity; ++b) {
        EXPECT_EQ(result.exponents[b], sentinel) << b;
        for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
            ASSERT_EQ(result.coefficients[b * 512 + i], sentinel) << "block " << b;
        }
    }
}

// Each case breaks one input of the program and expects the thrown runtime_error to name the
// offending tensor; the tensors are freed whether or not the call throws.
TEST_F(BlockTransformTest, InputChecksNameTheirTensor)
{
    KernixBackend& backend = Backend();
    auto floats = [&](std::vector<uint64_t> shape) {
        return Upload(std::vector<float>(KXElementCount(shape.data(), shape.size())), shape);
    };
    auto ints = [&](std::vector<uint64_t> shape, int32_t value = 1) {
        return Upload(std::vector<int32_t>(KXElementCount(shape.data(), shape.size()), value), shape);
    };
    struct Case {
        const char* expected;
        KXTensor voxels, count, channels, parameters, coefficients, exponents;
    };
    // In order, the cases pass voxels of the wrong type, a channel tensor of 3 rows for 2 blocks,
    // coefficients with 2 dimensions instead of 4, and a count of 0.
    const Case cases[] = {
        {"Invalid type for id_2. Expected Float, got Int", ints({2, 8, 8, 8}), ints({1}), ints({2}), floats({9}),
         ints({2, 8, 8, 8}), ints({2})},
        {"Invalid shape for dimension 0 in id_4. Expected 2, got 3", floats({2, 8, 8, 8}), ints({1}), ints({3}),
         floats({9}), ints({2, 8, 8, 8}), ints({2})},
        {"Invalid number of dimensions for id_7. Expected 4, got 2", floats({2, 8, 8, 8}), ints({1}), ints({2}),
         floats({9}), ints({2, 512}), ints({2})},
        {"Invalid shape on dimension 0 for id_9. Expected positive integer, got 0", floats({2, 8, 8, 8}),
         ints({1}, 0), ints({2}), floats({9}), ints({2, 8, 8, 8}), ints({2})},
    };
    for (const Case& c : cases) {
        try {
            KXTransformBlocks(Context(), c.voxels, c.count, c.channels, c.parameters, c.coefficients, c.exponents);
            // Reached only when the call returned normally; the case fails, but the loop still
            // frees its tensors.
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.expected);
        }
        for (KXTensor tensor : {c.voxels, c.count, c.channels, c.parameters, c.coefficients, c.exponents}) {
            backend.FreeTensor(tensor);
        }
    }
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
