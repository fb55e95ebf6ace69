#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 22: block error / 8 of every set and block from its eight row sums.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer BlockErrors { float blockErrors[]; };
layout(set = 1, binding = 1, std430) readonly buffer RowSums { float rowSums[]; };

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
    uint at = p * n + b;
    precise float sum = 0.0;
    for (uint row = 0u; row < 8u; ++row) {
        sum += 0.125 * rowSums[at * 8u + row];
    }
    blockErrors[at] = sum;
}
