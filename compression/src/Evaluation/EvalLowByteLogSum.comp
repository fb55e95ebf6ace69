#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 30: log-sum of the low exponent-byte histogram of every set, over the number of sets P (the
// rate model's divisor, not the block count).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer LogSums { float logSums[]; };
layout(set = 1, binding = 1, std430) readonly buffer Histogram { int histogram[]; };

void main()
{
    uint sets = kx.setCount;
    uint p = KXGroupIndex() * 256u + gl_LocalInvocationID.x;
    if (p >= sets) {
        return;
    }
    precise float sum = 0.0;
    for (uint v = 0u; v < 256u; ++v) {
        sum += LogSumTerm(histogram[p * 256u + v], float(sets));
    }
    logSums[p] = sum;
}
