#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 21: sum of the eight voxel-row errors of each row of a block plane.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer RowSums { float rowSums[]; };
layout(set = 1, binding = 1, std430) readonly buffer RowErrors { float rowErrors[]; };

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount;
    uint g = KXGroupIndex();
    uint groupsPerSet = CeilDiv(n, 8u);
    uint p = (g / groupsPerSet) * 8u + gl_LocalInvocationID.z;
    uint b = (g % groupsPerSet) * 8u + gl_LocalInvocationID.y;
    uint row = gl_LocalInvocationID.x;
    if (p >= sets || b >= n) {
        return;
    }
    uint at = (p * n + b) * 8u + row;
    precise float sum = 0.0;
    for (uint j = 0u; j < 8u; ++j) {
        sum += rowErrors[at * 8u + j];
    }
    rowSums[at] = sum;
}
