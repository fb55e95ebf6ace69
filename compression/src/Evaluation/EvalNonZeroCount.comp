#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 26: number of non-zero symbols of every set.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer NonZero { int nonZero[]; };
layout(set = 1, binding = 1, std430) readonly buffer Histogram { int histogram[]; };

void main()
{
    uint sets = kx.setCount;
    uint p = KXGroupIndex() * 256u + gl_LocalInvocationID.x;
    if (p >= sets) {
        return;
    }
    int sum = 0;
    for (uint s = 0u; s < 255u; ++s) {
        sum += histogram[p * 255u + s];
    }
    nonZero[p] = sum;
}
