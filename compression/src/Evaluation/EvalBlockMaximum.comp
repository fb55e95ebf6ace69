#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 14: largest powered value of every block of every set.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Maxima { float maxima[]; };
layout(set = 1, binding = 1, std430) readonly buffer PoweredRows { float powered[]; };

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
    float m = -3.4028235e38;
    for (uint i = 0u; i < 512u; ++i) {
        m = max(m, powered[base + i]);
    }
    maxima[p * n + b] = m;
}
