#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 33: estimated bits, compression ratio and score of every set (lower is better).
// The bit estimate is floored at 1 bit; a floored set's score is stored negated so that the host can
// count how often the floor fires (the magnitude is the score, which is never negative itself).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Scores { float scores[]; };
layout(set = 1, binding = 1, std430) readonly buffer Scalars { KXEvaluationScalars scalars; };
layout(set = 1, binding = 2, std430) readonly buffer SymbolLogSums { float symbolLogSums[]; };
layout(set = 1, binding = 3, std430) readonly buffer NonZero { int nonZero[]; };
layout(set = 1, binding = 4, std430) readonly buffer Distortion { float distortion[]; };
layout(set = 1, binding = 5, std430) readonly buffer LowLogSums { float lowLogSums[]; };
layout(set = 1, binding = 6, std430) readonly buffer HighHistogram { int highHistogram[]; };

// Keeps the inverse signal-to-noise term positive and finite when the error exceeds the signal.
const float SNR_FLOOR = 0.001;

void main()
{
    uint sets = kx.setCount, n = kx.sampleCount;
    uint p = KXGroupIndex() * 256u + gl_LocalInvocationID.x;
    if (p >= sets) {
        return;
    }
    precise float highLogSum = 0.0;
    for (uint v = 0u; v < 256u; ++v) {
        highLogSum += LogSumTerm(highHistogram[p * 256u + v], float(sets));
    }
    float channelBlocks = float(scalars.channelBlockCount);
    float weight = scalars.ratioWeight;
    float target = scalars.targetRatio;
    float headerBits = float(scalars.headerBits);
    precise float density = float(nonZero[p]) / float(512u * n);
    precise float bits = channelBlocks * (-lowLogSums[p] - highLogSum) + headerBits -
                 1024.0 * channelBlocks * symbolLogSums[p] * density;
    bool floored = !(bits >= 1.0);
    bits = floored ? 1.0 : bits;
    precise float ratio = 8192.0 * channelBlocks / bits;
    precise float snr = 0.000000001 - 3.0103 * log2(distortion[p] / float(n) + 0.000000001);
    snr = snr > SNR_FLOOR ? snr : SNR_FLOOR; // NaN too
    precise float score = weight * abs(target - ratio) + (1.0 - weight) * 100.0 / snr;
    scores[p] = floored ? -score : score;
}
