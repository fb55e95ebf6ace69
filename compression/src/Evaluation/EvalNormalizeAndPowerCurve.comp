#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 13: normalisation and power curve of every sample block with the parameters of every set.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Normalised { float normalised[]; };
layout(set = 1, binding = 1, std430) writeonly buffer Powered { float powered[]; };
layout(set = 1, binding = 2, std430) readonly buffer SampleChannels { int sampleChannels[]; };
layout(set = 1, binding = 3, std430) readonly buffer SampleVoxels { float sampleVoxels[]; };
layout(set = 1, binding = 4, std430) readonly buffer ParameterSets { float parameterSets[]; };

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount, rowLength = kx.rowLength;
    uint g = KXGroupIndex();
    uint groupsPerSet = CeilDiv(n, 8u);
    uint p = g / groupsPerSet;
    uint b = (g % groupsPerSet) * 8u + gl_LocalInvocationID.z;
    uint i = gl_LocalInvocationID.y;
    uint j = gl_LocalInvocationID.x;
    if (p >= sets || b >= n) {
        return;
    }
    int channel = sampleChannels[b];
    bool signedChannel = int(parameterSets[ParameterIndex(p, channel, 7u, rowLength)]) != 0;
    float range = parameterSets[ParameterIndex(p, channel, 8u, rowLength)];
    float exponent = parameterSets[ParameterIndex(p, channel, 5u, rowLength)];
    for (uint k = 0u; k < 8u; ++k) {
        float x = sampleVoxels[VoxelIndex(0u, b, n, i, j, k)];
        precise float v = signedChannel ? ((x + range) / (2.0 * range)) * 2.0 - 1.0 : max(x, 0.0) / range;
        uint at = VoxelIndex(p, b, n, i, j, k);
        normalised[at] = v;
        powered[at] = KXPow(max(v, 0.0), exponent);
    }
}
