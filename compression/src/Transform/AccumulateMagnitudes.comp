#version 460
// Adds the absolute quantised coefficients of a batch into the per-position sums; one thread per position.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer Magnitudes { int accumulator[]; };
layout(set = 1, binding = 1, std430) buffer Coefficients { int coefficients[]; };
layout(set = 1, binding = 2, std430) buffer BatchSize { int batchSize[]; };

void main()
{
    uint blockCapacity = kx.blockCapacity; // N, the first extent of the caller's block tensors
    uint g = KXGroupIndex();
    uint c = g * 256u + gl_LocalInvocationID.x;
    if (c >= 512u) {
        return;
    }
    int n = batchSize[0];
    // 32 bits suffice: |q| <= 127 and a frame has at most 2^24 channel blocks, so a sum stays below
    // 127 x 2^24 < 2^31.
    int s = 0;
    for (int b = 0; b < n; ++b) {
        int q = coefficients[KXClampIndex(uint(b), blockCapacity) * 512u + c];
        s += max(q, -q);
    }
    accumulator[c] += s;
}
