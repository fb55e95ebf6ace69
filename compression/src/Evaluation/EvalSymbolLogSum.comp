#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 27: symbol log-sum of every set over its number of non-zero symbols. A set without symbols has
// a log-sum of 0 (0 / 0 would make its whole score NaN).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer LogSums { float logSums[]; };
layout(set = 1, binding = 1, std430) readonly buffer NonZero { int nonZero[]; };
layout(set = 1, binding = 2, std430) readonly buffer Histogram { int histogram[]; };

void main()
{
    uint sets = kx.setCount;
    uint p = KXGroupIndex() * 256u + gl_LocalInvocationID.x;
    if (p >= sets) {
        return;
    }
    float divisor = float(nonZero[p]);
    precise float sum = 0.0;
    if (divisor != 0.0) {
        for (uint s = 0u; s < 255u; ++s) {
            sum += LogSumTerm(histogram[p * 255u + s], divisor);
        }
    }
    logSums[p] = sum;
}
