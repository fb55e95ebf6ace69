#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 25: histogram of the non-zero symbols of every set (bin = symbol + 127), one group per set and
// block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer Histogram { int histogram[]; };
layout(set = 1, binding = 1, std430) readonly buffer Symbols { int symbols[]; };

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount;
    uint g = KXGroupIndex();
    uint p = g / n;
    uint b = g % n;
    if (p >= sets) {
        return;
    }
    uvec3 t = gl_LocalInvocationID;
    int symbol = symbols[(((p * n + b) * 8u + t.z) * 8u + t.y) * 8u + t.x];
    if (symbol != 0) {
        atomicAdd(histogram[p * 255u + uint(clamp(symbol + 127, 0, 254))], 1);
    }
}
