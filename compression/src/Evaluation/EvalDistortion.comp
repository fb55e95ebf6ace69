#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 23: distortion D of each set, the sum of its block errors / 8 (divided by N only in the score).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Distortion { float distortion[]; };
layout(set = 1, binding = 1, std430) readonly buffer BlockErrors { float blockErrors[]; };

void main()
{
    uint sets = kx.setCount, n = kx.sampleCount;
    uint p = KXGroupIndex() * 256u + gl_LocalInvocationID.x;
    if (p >= sets) {
        return;
    }
    precise float sum = 0.0;
    for (uint b = 0u; b < n; ++b) {
        sum += 0.125 * blockErrors[p * n + b];
    }
    distortion[p] = sum;
}
