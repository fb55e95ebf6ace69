/*
 * Recomputes on the CPU, in float, every stage the evaluation kernels run for P candidate
 * parameter sets over N sampled blocks: normalisation and power curve, block maximum and fill,
 * forward DCT, block exponent, soft quantisation and dequantisation, inverse DCT, distortion,
 * histograms, log-sums, bit estimate and score. Each stage fills its own arrays of
 * EvaluationReference from the stage before, so a GPU test can check any intermediate. Every
 * per-block parameter is looked up through the block's channel in the set's row.
 */
#include "Evaluation/ParameterEvaluationReference.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Velmar::QM::Compression::Tests {

using Reference::Power;
using Reference::RadialFrequency;

namespace {

constexpr float RADIUS_SCALE = 0.072168782f;
constexpr float LOG2_10000 = 13.287712f;
constexpr float CODE_SCALE = 2029.7195f;
constexpr float CODE_STEP = 0.0004926789f;
constexpr float INV_127 = 0.007874016f;
constexpr float LOG_EPSILON = 0.000000001f;
constexpr float TEN_LOG10_2 = 3.0103f;
constexpr float SNR_FLOOR = 0.001f;

// NaN falls through both comparisons and also gives 0, so a zero or NaN quotient yields a zero
// symbol and a zero dequantised value.
float Sign(float x)
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// Applies a 1-D transform along j, then i, then k of every block (the kernels' pass order).
template <typename Transform>
void Separable3D(const std::vector<float>& in, std::vector<float>& out, size_t blocks, Transform transform)
{
    out = in;
    for (size_t b = 0; b < blocks; ++b) {
        float* block = out.data() + b * 512;
        auto pass = [&](auto index) {
            for (uint32_t a = 0; a < 8; ++a) {
                for (uint32_t c = 0; c < 8; ++c) {
                    std::array<float, 8> line{};
                    for (uint32_t t = 0; t < 8; ++t) line[t] = block[index(a, c, t)];
                    line = transform(line);
                    for (uint32_t t = 0; t < 8; ++t) block[index(a, c, t)] = line[t];
                }
            }
        };
        // Each lambda maps (a, c, t) to the flat offset (i * 8 + j) * 8 + k, with t the position
        // along the line: the first pass runs along j, the second along i, the third along k.
        pass([](uint32_t i, uint32_t k, uint32_t j) { return (i * 8 + j) * 8 + k; });
        pass([](uint32_t j, uint32_t k, uint32_t i) { return (i * 8 + j) * 8 + k; });
        pass([](uint32_t i, uint32_t j, uint32_t k) { return (i * 8 + j) * 8 + k; });
    }
}

// sum of (h / T) x log2(h / T + 1e-9); no entries at all give 0.
float LogSum(const int32_t* histogram, uint32_t bins, float divisor, bool guardEmpty)
{
    // Only the symbol histogram sets guardEmpty: with no non-zero symbols its divisor is 0 and
    // every term would be 0 / 0.
    if (guardEmpty && divisor == 0.0f) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < bins; ++i) {
        const float f = static_cast<float>(histogram[i]) / divisor;
        // An empty bin adds 0 x log2(1e-9) = 0; with f between 0 and 1 each term is at most 0, so
        // the sum is too.
        sum += f * std::log2(f + LOG_EPSILON);
    }
    return sum;
}

} // namespace

// The reference tests check that this butterfly form returns ForwardDct8's input to within 1e-5.
std::array<float, 8> InverseDct8(const std::array<float, 8>& X)
{
    const float a1 = X[1] * 3.923141f, a2 = X[2] * 3.695518f, a3 = X[3] * 3.3258784f;
    const float a5 = X[5] * 2.222281f, a6 = X[6] * 1.5307337f, a7 = X[7] * 0.7803613f;
    const float m53 = a5 - a3, m17 = a1 - a7, s17 = a1 + a7, s35 = a3 + a5;
    const float h = (s17 + s35) * 0.25f;
    const float c26 = (a2 + a6) * 0.5f;
    const float d17 = s17 - s35, e26 = a2 - a6;
    const float E0 = (X[0] + X[4]) * 1.4142135f, E1 = (X[0] - X[4]) * 1.4142135f;
    const float z = (m53 - m17) * 0.19134171f;
    const float f53 = m53 * 0.65328145f - z;
    const float f17 = m17 * 0.27059805f - z;
    const float o1 = f17 - h;
    const float o2 = d17 * 0.35355338f - o1;
    const float o3 = f53 - o2;
    const float t = e26 * 0.70710677f - c26;
    const float A0 = (E0 + c26) * 0.5f, A1 = (E1 + t) * 0.5f, A2 = (E1 - t) * 0.5f, A3 = (E0 - c26) * 0.5f;
    return {(A0 + h) * 0.5f, (A1 + o1) * 0.5f, (A2 + o2) * 0.5f, (A3 + o3) * 0.5f,
            (A3 - o3) * 0.5f, (A2 - o2) * 0.5f, (A1 - o1) * 0.5f, (A0 - h) * 0.5f};
}

EvaluationReference EvaluateParameterSetsReference(const EvaluationInputs& in)
{
    const uint32_t N = in.sampleCount, P = in.setCount, Q = in.rowLength;
    const size_t voxelsPerSet = size_t{N} * 512;
    EvaluationReference r;
    auto param = [&](uint32_t p, uint32_t b, uint32_t k) {
        // Entry k of channel c sits at 9 c + k in a set's row; clamping into [0, Q - 1] makes an
        // out-of-range channel read the row's first or last entry rather than past the row.
        const int64_t index = int64_t{9} * in.channels[b] + k;
        return in.parameterSets[size_t{p} * Q + static_cast<size_t>(std::clamp<int64_t>(index, 0, Q - 1))];
    };
    // Entry 7 is truncated to an integer, so any value of magnitude below 1 counts as unsigned.
    auto isSigned = [&](uint32_t p, uint32_t b) { return static_cast<int32_t>(param(p, b, 7)) != 0; };

    // Kernels 13 to 15: normalisation, power curve, block maximum, fill.
    r.normalised.resize(P * voxelsPerSet);
    r.powered.resize(P * voxelsPerSet);
    r.blockMaximum.assign(size_t{P} * N, -std::numeric_limits<float>::max());
    r.prepared.resize(P * voxelsPerSet);
    for (uint32_t p = 0; p < P; ++p) {
        for (uint32_t b = 0; b < N; ++b) {
            const float s = param(p, b, 8);
            for (uint32_t i = 0; i < 512; ++i) {
                const size_t at = p * voxelsPerSet + size_t{b} * 512 + i;
                const float x = in.voxels[size_t{b} * 512 + i];
                // The signed form equals x / s in exact arithmetic: with s = 2, x = -2 gives -1
                // and x = 2 gives 1. Unsigned channels drop negatives before dividing by s.
                const float v = isSigned(p, b) ? ((x + s) / (2.0f * s)) * 2.0f - 1.0f : std::max(x, 0.0f) / s;
                // The power curve sees only non-negative values, and the block maximum is taken
                // over the powered values.
                const float w = Power(std::max(v, 0.0f), param(p, b, 5));
                r.normalised[at] = v;
                r.powered[at] = w;
                float& m = r.blockMaximum[size_t{p} * N + b];
                m = std::max(m, w);
            }
        }
    }
    for (uint32_t p = 0; p < P; ++p) {
        for (uint32_t b = 0; b < N; ++b) {
            const float m = r.blockMaximum[size_t{p} * N + b];
            for (uint32_t i = 0; i < 512; ++i) {
                const size_t at = p * voxelsPerSet + size_t{b} * 512 + i;
                float y = r.powered[at];
                // Signed blocks keep the normalised value without the power curve; unsigned values
                // below 1e-6 become the block maximum m times -entry0 / entry6.
                if (isSigned(p, b)) {
                    y = r.normalised[at];
                } else if (y < 0.000001f) {
                    y = m * (-param(p, b, 0) / param(p, b, 6));
                }
                r.prepared[at] = y;
            }
        }
    }

    // Kernels 16 and 17: forward transform, block exponent of the unscaled coefficients.
    Separable3D(r.prepared, r.coefficients, size_t{P} * N, ForwardDct8);
    // Every code is clamped to [0, 65534] before the max, so each block's exponent ends in that
    // range despite the INT_MIN start.
    r.exponents.assign(size_t{P} * N, std::numeric_limits<int32_t>::min());
    for (size_t pb = 0; pb < size_t{P} * N; ++pb) {
        for (uint32_t i = 0; i < 512; ++i) {
            const float c = std::fabs(r.coefficients[pb * 512 + i]);
            // For c = 0, log2(1e-6 + 1e-4) + log2 10000 is about 0.0144, times CODE_SCALE about
            // 29.1, rounded up to 30: the exponent of an all-zero block.
            const float code = std::ceil((std::log2(std::max(c, 0.000001f) + 0.0001f) + LOG2_10000) * CODE_SCALE);
            r.exponents[pb] = std::max(r.exponents[pb], static_cast<int32_t>(std::clamp(code, 0.0f, 65534.0f)));
        }
    }

    // Kernel 18: soft quantisation.
    r.symbols.resize(P * voxelsPerSet);
    r.dequantised.resize(P * voxelsPerSet);
    for (uint32_t p = 0; p < P; ++p) {
        for (uint32_t b = 0; b < N; ++b) {
            // CODE_STEP is the reciprocal of CODE_SCALE, so this undoes the encoding; because the
            // encoding rounds up, amp is no smaller than the block's largest max(|c|, 1e-6), up to
            // rounding, about 1.03e-6 for exponent 30.
            const float amp = std::exp2(static_cast<float>(r.exponents[size_t{p} * N + b]) * CODE_STEP - LOG2_10000) - 0.0001f;
            const float p1 = param(p, b, 1), p2 = param(p, b, 2), p3 = param(p, b, 3);
            const float p4 = param(p, b, 4), p6 = param(p, b, 6);
            for (uint32_t u = 0; u < 8; ++u) {
                for (uint32_t v = 0; v < 8; ++v) {
                    for (uint32_t w = 0; w < 8; ++w) {
                        const size_t at = p * voxelsPerSet + size_t{b} * 512 + (u * 8 + v) * 8 + w;
                        const float rn = RadialFrequency(u, v, w) * RADIUS_SCALE;
                        // The step depends on the scaled radial frequency through entries 1 to 3;
                        // q counts the coefficient in steps and a measures |q| against the block
                        // amplitude.
                        const float step = Power(p1 * rn + p2, p3);
                        const float q = r.coefficients[at] / step;
                        const float a = std::fabs(q) / amp;
                        // Companding maps a to (127 / p4)(1 - (1 - p4)^a), clamped to ±127; this
                        // needs p4 other than 0 and 1 - p4 above 0.
                        const float qf = std::clamp(Sign(q) * (127.0f / p4) * (1.0f - Power(1.0f - p4, a)), -127.0f, 127.0f);
                        // The symbol is qf truncated toward zero, kept only when |qf| exceeds 127
                        // rn^p6, and 0 otherwise.
                        r.symbols[at] = std::fabs(qf) > 127.0f * Power(rn, p6) ? static_cast<int32_t>(qf) : 0;
                        // Dequantisation inverts the companding from qf, not from the truncated
                        // symbol: without the clamp the log ratio equals a, so the value returns
                        // to q x step, the coefficient itself, whether or not the symbol was
                        // zeroed.
                        r.dequantised[at] = Sign(qf) * step * amp * std::log2(1.0f - std::fabs(qf) * p4 * INV_127) /
                                            std::log2(1.0f - p4);
                    }
                }
            }
        }
    }

    // Kernels 19 to 23: inverse transform and the distortion.
    Separable3D(r.dequantised, r.reconstructed, size_t{P} * N, InverseDct8);
    r.distortion.assign(P, 0.0f);
    for (uint32_t p = 0; p < P; ++p) {
        float total = 0.0f;
        for (uint32_t b = 0; b < N; ++b) {
            const float p5 = param(p, b, 5);
            float blockError = 0.0f;
            for (uint32_t row8 = 0; row8 < 8; ++row8) {
                float rowSum = 0.0f;
                for (uint32_t col = 0; col < 8; ++col) {
                    float rowError = 0.0f;
                    for (uint32_t k = 0; k < 8; ++k) {
                        const size_t at = p * voxelsPerSet + size_t{b} * 512 + (row8 * 8 + col) * 8 + k;
                        float rec = r.reconstructed[at];
                        if (!isSigned(p, b)) {
                            rec = Power(std::max(rec, 0.0f), 1.0f / p5);
                        }
                        float d = std::fabs(rec - r.prepared[at]);
                        // A NaN difference counts as no error, so it cannot make the distortion
                        // NaN.
                        d = std::isnan(d) ? 0.0f : d;
                        rowError += d * d;
                    }
                    rowSum += rowError;
                }
                // The two 0.125 factors divide each block's sum of squares by 64.
                blockError += 0.125f * rowSum;
            }
            total += 0.125f * blockError;
        }
        r.distortion[p] = total;
    }

    // Kernels 24 to 33: histograms, log-sums, bit estimate and score.
    r.symbolHistogram.assign(size_t{P} * 255, 0);
    r.lowHistogram.assign(size_t{P} * 256, 0);
    r.highHistogram.assign(size_t{P} * 256, 0);
    for (uint32_t p = 0; p < P; ++p) {
        for (size_t i = 0; i < voxelsPerSet; ++i) {
            const int32_t s = r.symbols[p * voxelsPerSet + i];
            if (s != 0) {
                // Only non-zero symbols are counted, in bin s + 127, so bins 0 to 254 cover -127
                // to 127.
                ++r.symbolHistogram[size_t{p} * 255 + static_cast<size_t>(std::clamp(s + 127, 0, 254))];
            }
        }
        for (uint32_t b = 0; b < N; ++b) {
            const int32_t e = r.exponents[size_t{p} * N + b];
            // Each exponent goes into a histogram of its low 8 bits and one of the bits above;
            // exponents stay within 65534, so e >> 8 is at most 255.
            ++r.lowHistogram[size_t{p} * 256 + static_cast<size_t>(std::clamp(e & 255, 0, 255))];
            ++r.highHistogram[size_t{p} * 256 + static_cast<size_t>(std::clamp(e >> 8, 0, 255))];
        }
    }
    const float C = static_cast<float>(in.scalars.channelBlockCount);
    const float weight = in.scalars.ratioWeight;
    const float target = in.scalars.targetRatio;
    const float H = static_cast<float>(in.scalars.headerBits);
    for (uint32_t p = 0; p < P; ++p) {
        int32_t nz = 0;
        for (uint32_t s = 0; s < 255; ++s) nz += r.symbolHistogram[size_t{p} * 255 + s];
        r.nonZeroCount.push_back(nz);
        const float Ls = LogSum(&r.symbolHistogram[size_t{p} * 255], 255, static_cast<float>(nz), true);
        r.symbolLogSum.push_back(Ls);
        const float Llow = LogSum(&r.lowHistogram[size_t{p} * 256], 256, static_cast<float>(P), false);
        r.lowLogSum.push_back(Llow);
        const float Lhigh = LogSum(&r.highHistogram[size_t{p} * 256], 256, static_cast<float>(P), false);
        const float density = static_cast<float>(nz) / static_cast<float>(512u * N);
        // Ls is at most 0, so the last term adds bits that grow with the share of non-zero
        // symbols; with nz = 0 both Ls and density are 0, leaving C(-Llow - Lhigh) + H.
        float bits = C * (-Llow - Lhigh) + H - 1024.0f * C * Ls * density;
        // The negated comparison floors a NaN estimate too.
        const bool floored = !(bits >= 1.0f);
        bits = floored ? 1.0f : bits;
        r.bits.push_back(bits);
        r.bitsFloored.push_back(floored);
        const float ratio = 8192.0f * C / bits;
        // TEN_LOG10_2 turns log2 into decibels: with D = 0 the SNR is about 3.0103 x 29.9 = 90,
        // and the floor of 0.001 bounds 100 / snr.
        float snr = LOG_EPSILON - TEN_LOG10_2 * std::log2(r.distortion[p] / static_cast<float>(N) + LOG_EPSILON);
        snr = snr > SNR_FLOOR ? snr : SNR_FLOOR;
        r.scores.push_back(weight * std::fabs(target - ratio) + (1.0f - weight) * 100.0f / snr);
    }
    return r;
}

} // namespace Velmar::QM::Compression::Tests
