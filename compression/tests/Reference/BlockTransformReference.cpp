/*
 * Turns one 8×8×8 block of a channel into integer coefficients on the CPU. The voxels are
 * normalised by the channel's parameter vector, raised to a power and, for unsigned channels,
 * given a fill below a threshold. The block then passes through a separable 3D DCT, each
 * coefficient is divided by a frequency-dependent step, and the block gets one exponent code.
 * Finally each coefficient is companded, rounded to [-127, 127] and zeroed inside a dead zone.
 * TransformBlock chains these steps in that order, and ForwardDct3D follows the kernel's three
 * shared-memory passes. BasisBlock and DefinitionDct3D build the orthonormal DCT directly in
 * double, and the constants are made from their exact bit patterns.
 */
#include "BlockTransformReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Velmar::QM::Compression::Reference {

namespace {

// Kernel constants, by their bit patterns.
const float RADIUS_SCALE = BitsToFloat(0x3D93CD3Au);  // 1 / (8 sqrt 3)
const float LOWEST_FLOAT = BitsToFloat(0xFF7FFFFFu);
const float FILL_THRESHOLD = BitsToFloat(0x358637BDu); // 1e-6
const float MAGNITUDE_OFFSET = BitsToFloat(0x38D1B717u); // 1e-4
const float LOG2_10000 = BitsToFloat(0x41549A78u);
const float CODE_SCALE = BitsToFloat(0x44FDB706u);
const float CODE_STEP = BitsToFloat(0x3A01271Fu);
const float MIN_AMPLITUDE = BitsToFloat(0x358637BDu); // 1e-6

const float C4 = BitsToFloat(0x3F3504F3u);
const float C6S = BitsToFloat(0x3EC3EF15u);
const float NEG_C2C6 = BitsToFloat(0xBF0A8BD4u);
const float C2P6 = BitsToFloat(0x3FA73D74u);
const std::array<float, 8> OUTPUT_SCALE = {
    BitsToFloat(0x3EB504F3u), BitsToFloat(0x3E8281F7u), BitsToFloat(0x3E8A8BD4u), BitsToFloat(0x3E99F1BDu),
    BitsToFloat(0x3EB504F3u), BitsToFloat(0x3EE664D7u), BitsToFloat(0x3F273D74u), BitsToFloat(0x3FA406CEu)};

// The flag is stored as a float and truncated to int, so any value of magnitude below 1, such as
// 0.5, counts as unsigned.
bool IsSigned(const ChannelParameterVector& parameters)
{
    return static_cast<int32_t>(parameters[Voxtrel::CHANNEL_VECTOR_IS_SIGNED]) != 0;
}

} // namespace

// The bytes are copied with memcpy instead of a pointer cast, which keeps the reinterpretation
// defined behaviour; FloatToBits does the reverse.
float BitsToFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t FloatToBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Returns 0 for x ≤ 0 or NaN, including Power(0, 0), where std::pow would give 1. Otherwise x^y is
// computed as exp2(y·log2 x); for example, Power(4, 0.5) = exp2(0.5 × 2) = 2.
float Power(float x, float y)
{
    if (!(x > 0.0f)) {
        return 0.0f;
    }
    return std::exp2(y * std::log2(x));
}

// Ranges from 0 at (0, 0, 0) to √147 ≈ 12.12 at (7, 7, 7); for indices below 8 the unsigned sum
// cannot overflow.
float RadialFrequency(uint32_t u, uint32_t v, uint32_t w)
{
    return std::sqrt(static_cast<float>(u * u + v * v + w * w));
}

// Even outputs 0, 2, 4 and 6 come from sums of mirrored inputs, and odd outputs from their
// differences; each output then takes its own OUTPUT_SCALE factor. For a constant input c every d,
// h2 and h3 is zero, so only out[0] = 8c times its scale is nonzero.
std::array<float, 8> ForwardDct8(const std::array<float, 8>& x)
{
    const float s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
    const float d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];

    const float h0 = s07 + s34, h1 = s16 + s25, h2 = s16 - s25, h3 = s07 - s34;
    std::array<float, 8> out{};
    out[0] = h0 + h1;
    out[4] = h0 - h1;
    const float z1 = (h2 + h3) * C4;
    out[2] = h3 + z1;
    out[6] = h3 - z1;

    const float o0 = d34 + d25, o1 = d25 + d16, o2 = d16 + d07;
    const float z5 = (o0 - o2) * C6S;
    const float z2 = NEG_C2C6 * -o0 + z5;
    const float z4 = C2P6 * o2 + z5;
    const float z3 = o1 * C4;
    const float z11 = d07 + z3, z13 = d07 - z3;
    out[5] = z13 + z2;
    out[3] = z13 - z2;
    out[1] = z11 + z4;
    out[7] = z11 - z4;

    for (uint32_t u = 0; u < 8; ++u) {
        out[u] *= OUTPUT_SCALE[u];
    }
    return out;
}

// Runs three 1-D passes over 64 lines each, one pass per axis, with shared as the buffer between
// them.
FloatBlock ForwardDct3D(const FloatBlock& values)
{
    // shared[] of the kernel; (tx, ty) loop over the 64 threads of the group.
    std::array<float, BLOCK_VALUES> shared{};
    // The first pass transforms along BlockIndex's second index and leaves shared[k*64 + v*8 + i].
    for (uint32_t ty = 0; ty < 8; ++ty) {
        for (uint32_t tx = 0; tx < 8; ++tx) {
            std::array<float, 8> line{};
            for (uint32_t j = 0; j < 8; ++j) {
                line[j] = values[BlockIndex(tx, j, ty)];
            }
            const auto out = ForwardDct8(line);
            for (uint32_t u = 0; u < 8; ++u) {
                shared[ty * 64 + u * 8 + tx] = out[u];
            }
        }
    }
    // The second pass works in place along the lowest stride and leaves shared[k*64 + v*8 + u].
    // Each line is copied out before it is written, so the in-place update reads only old values.
    for (uint32_t ty = 0; ty < 8; ++ty) {
        for (uint32_t tx = 0; tx < 8; ++tx) {
            std::array<float, 8> line{};
            for (uint32_t j = 0; j < 8; ++j) {
                line[j] = shared[ty * 64 + tx * 8 + j];
            }
            const auto out = ForwardDct8(line);
            for (uint32_t u = 0; u < 8; ++u) {
                shared[ty * 64 + tx * 8 + u] = out[u];
            }
        }
    }
    FloatBlock result{};
    // The third pass reads with stride 64, which walks the third axis. It writes result at
    // BlockIndex(u, v, w) with tx = u and ty = v, the same order DefinitionDct3D uses.
    for (uint32_t ty = 0; ty < 8; ++ty) {
        for (uint32_t tx = 0; tx < 8; ++tx) {
            std::array<float, 8> line{};
            for (uint32_t j = 0; j < 8; ++j) {
                line[j] = shared[ty * 8 + tx + 64 * j];
            }
            const auto out = ForwardDct8(line);
            for (uint32_t u = 0; u < 8; ++u) {
                result[BlockIndex(tx, ty, u)] = out[u];
            }
        }
    }
    return result;
}

namespace {

// The weight is √(1/8) for frequency 0 and 0.5 = √(2/8) otherwise, which makes the 1-D basis
// orthonormal; BasisValue(0, t) ≈ 0.3536 for every t.
double BasisValue(uint32_t frequency, uint32_t t)
{
    const double pi = 3.14159265358979323846;
    return (frequency == 0 ? std::sqrt(1.0 / 8.0) : 0.5) * std::cos((2.0 * t + 1.0) * frequency * pi / 16.0);
}

} // namespace

// Builds the spatial pattern of the single coefficient (u, v, w); its orthonormal 3D DCT is 1 at
// (u, v, w) and 0 elsewhere, up to rounding.
FloatBlock BasisBlock(uint32_t u, uint32_t v, uint32_t w)
{
    FloatBlock block{};
    for (uint32_t i = 0; i < 8; ++i) {
        for (uint32_t j = 0; j < 8; ++j) {
            for (uint32_t k = 0; k < 8; ++k) {
                block[BlockIndex(i, j, k)] = static_cast<float>(BasisValue(u, i) * BasisValue(v, j) * BasisValue(w, k));
            }
        }
    }
    return block;
}

// Sums all 512 voxels for each of the 512 coefficients (262144 products), with the 1-D basis
// precomputed into an 8×8 table.
std::array<double, BLOCK_VALUES> DefinitionDct3D(const std::array<double, BLOCK_VALUES>& values)
{
    std::array<std::array<double, 8>, 8> basis{};
    for (uint32_t u = 0; u < 8; ++u) {
        for (uint32_t t = 0; t < 8; ++t) {
            basis[u][t] = BasisValue(u, t);
        }
    }
    std::array<double, BLOCK_VALUES> result{};
    for (uint32_t u = 0; u < 8; ++u) {
        for (uint32_t v = 0; v < 8; ++v) {
            for (uint32_t w = 0; w < 8; ++w) {
                double sum = 0.0;
                for (uint32_t i = 0; i < 8; ++i) {
                    for (uint32_t j = 0; j < 8; ++j) {
                        for (uint32_t k = 0; k < 8; ++k) {
                            sum += values[BlockIndex(i, j, k)] * basis[u][i] * basis[v][j] * basis[w][k];
                        }
                    }
                }
                result[BlockIndex(u, v, w)] = sum;
            }
        }
    }
    return result;
}

// For unsigned channels negatives clamp to 0 and values are divided by s; for example, s = 2 and x
// = 1 give 0.5. For signed channels [-s, s] maps to [-1, 1]: x = s gives 1 and x = -s gives -1.
// powered raises only the non-negative part by parameters[5], so negative normalised values give
// 0.
NormalisedBlock NormaliseBlock(const FloatBlock& voxels, const ChannelParameterVector& parameters)
{
    const float s = parameters[Voxtrel::CHANNEL_VECTOR_LARGEST_VALUE];
    NormalisedBlock block{};
    for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
        const float x = voxels[i];
        float v;
        if (s == 0.0f) {
            v = 0.0f; // a channel without range maps everything to 0
        } else if (!IsSigned(parameters)) {
            v = std::max(x, 0.0f) / s;
        } else {
            v = ((x + s) / (2.0f * s)) * 2.0f - 1.0f;
        }
        block.normalised[i] = v;
        block.powered[i] = Power(std::max(v, 0.0f), parameters[5]);
    }
    return block;
}

// Starts at the lowest finite float, so any finite value replaces it; std::max keeps the current
// maximum when w is NaN.
float BlockMaximum(const FloatBlock& powered)
{
    float maximum = LOWEST_FLOAT;
    for (float w : powered) {
        maximum = std::max(maximum, w);
    }
    return maximum;
}

// The fill is maximum × ratio; for example, p0 = 0.1, p6 = 0.5 and maximum 0.8 give ratio -0.2 and
// fill -0.16. Signed channels keep their normalised values and get no fill.
FloatBlock PrepareBlock(const NormalisedBlock& block, float maximum, const ChannelParameterVector& parameters)
{
    const float ratio = parameters[6] != 0.0f ? -parameters[0] / parameters[6] : 0.0f;
    FloatBlock prepared{};
    for (uint32_t i = 0; i < BLOCK_VALUES; ++i) {
        if (IsSigned(parameters)) {
            prepared[i] = block.normalised[i];
        } else {
            const float w = block.powered[i];
            prepared[i] = w < FILL_THRESHOLD ? maximum * ratio : w;
        }
    }
    return prepared;
}

// The step grows with radial frequency according to parameters 1 to 3. A step of 0, including one
// from a base ≤ 0 in Power, yields coefficient 0. At DC r = 0, so the step is Power(p2, p3); p2 =
// 1 gives 1 and leaves DC unchanged.
FloatBlock ScaleCoefficients(const FloatBlock& coefficients, const ChannelParameterVector& parameters)
{
    FloatBlock scaled{};
    for (uint32_t u = 0; u < 8; ++u) {
        for (uint32_t v = 0; v < 8; ++v) {
            for (uint32_t w = 0; w < 8; ++w) {
                const float r = RadialFrequency(u, v, w);
                const float step = Power(parameters[1] * RADIUS_SCALE * r + parameters[2], parameters[3]);
                const uint32_t index = BlockIndex(u, v, w);
                scaled[index] = step != 0.0f ? coefficients[index] / step : 0.0f;
            }
        }
    }
    return scaled;
}

// MAGNITUDE_OFFSET keeps the logarithm finite when q is 0, and the argument grows with |q|.
float ExponentCodeArgument(float q)
{
    return (std::log2(std::fabs(q) + MAGNITUDE_OFFSET) + LOG2_10000) * CODE_SCALE;
}

int32_t ExponentCode(float q)
{
    // The argument is rounded up and then clamped, so every code lies in 0 to 65534.
    return static_cast<int32_t>(std::clamp(std::ceil(ExponentCodeArgument(q)), 0.0f, 65534.0f));
}

// Takes the largest code among the 512 values, so the block's biggest scaled coefficient sets the
// amplitude that every coefficient is companded against.
int32_t BlockExponent(const FloatBlock& scaled)
{
    int32_t exponent = std::numeric_limits<int32_t>::min();
    for (float q : scaled) {
        exponent = std::max(exponent, ExponentCode(q));
    }
    return exponent;
}

float CompandedValue(float q, int32_t exponent, const ChannelParameterVector& parameters)
{
    // The amplitude is found from the exponent code and floored at MIN_AMPLITUDE, so the division
    // below never uses a value below that floor.
    const float amplitude =
        std::max(std::exp2(static_cast<float>(exponent) * CODE_STEP - LOG2_10000) - MAGNITUDE_OFFSET, MIN_AMPLITUDE);
    const float a = std::fabs(q) / amplitude;
    const float strength = parameters[4];
    // With strength 0.5, a = 1 gives t = 1, a = 2 gives 1.5, and t approaches 2 as a grows.
    // Strength 0 stays linear, and strength ≥ 1 makes Power's base ≤ 0, so t = 1/strength.
    const float t = strength != 0.0f ? (1.0f - Power(1.0f - strength, a)) / strength : a;
    const float sign = q > 0.0f ? 1.0f : (q < 0.0f ? -1.0f : 0.0f);
    return sign * 127.0f * t;
}

float DeadZoneThreshold(uint32_t u, uint32_t v, uint32_t w, const ChannelParameterVector& parameters)
{
    // The DC threshold is 0, so any nonzero rounded DC survives.
    if (u == 0 && v == 0 && w == 0) {
        return 0.0f;
    }
    // Parameter 6 = 0 makes every AC threshold 127, and since |qf| ≤ 127 is never strictly above
    // it, all AC coefficients are dropped.
    return 127.0f * Power(RadialFrequency(u, v, w) * RADIUS_SCALE, parameters[6]);
}

IntBlock QuantiseBlock(const FloatBlock& scaled, int32_t exponent, const ChannelParameterVector& parameters)
{
    IntBlock coefficients{};
    for (uint32_t u = 0; u < 8; ++u) {
        for (uint32_t v = 0; v < 8; ++v) {
            for (uint32_t w = 0; w < 8; ++w) {
                const uint32_t index = BlockIndex(u, v, w);
                // std::nearbyint rounds half to even in the default rounding mode.
                const float qf = std::clamp(std::nearbyint(CompandedValue(scaled[index], exponent, parameters)), -127.0f, 127.0f);
                // The comparison is strict, so a value exactly at the threshold becomes 0.
                coefficients[index] = std::fabs(qf) > DeadZoneThreshold(u, v, w, parameters) ? static_cast<int32_t>(qf) : 0;
            }
        }
    }
    return coefficients;
}

TransformedBlock TransformBlock(const FloatBlock& voxels, const ChannelParameterVector& parameters)
{
    const NormalisedBlock normalised = NormaliseBlock(voxels, parameters);
    // BlockMaximum reads the powered values before the fill replaces any, because the fill itself
    // is scaled by that maximum.
    const FloatBlock prepared = PrepareBlock(normalised, BlockMaximum(normalised.powered), parameters);
    const FloatBlock scaled = ScaleCoefficients(ForwardDct3D(prepared), parameters);
    TransformedBlock result;
    // The exponent comes from the whole scaled block before quantising, because every
    // coefficient's amplitude depends on it.
    result.exponent = BlockExponent(scaled);
    result.coefficients = QuantiseBlock(scaled, result.exponent, parameters);
    return result;
}

} // namespace Velmar::QM::Compression::Reference
