#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 17: block exponent of the unscaled coefficients of every set and block; magnitudes below 1e-6
// count as 1e-6, so no exponent lies below 30.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Exponents { int exponents[]; };
layout(set = 1, binding = 1, std430) readonly buffer CoefficientRows { float coefficients[]; };

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount;
    uint g = KXGroupIndex();
    uint groupsPerRow = CeilDiv(n, 16u);
    uint b = (g % groupsPerRow) * 16u + gl_LocalInvocationID.x;
    uint p = (g / groupsPerRow) * 16u + gl_LocalInvocationID.y;
    if (p >= sets || b >= n) {
        return;
    }
    uint base = (p * n + b) * 512u;
    int e = int(0x80000000u);
    for (uint i = 0u; i < 512u; ++i) {
        e = max(e, KXExponentCode(max(abs(coefficients[base + i]), 0.000001)));
    }
    exponents[p * n + b] = e;
}
