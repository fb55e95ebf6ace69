#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 15: prepared values of every set; empty voxels of a non-negative channel take the fill value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Prepared { float prepared[]; };
layout(set = 1, binding = 1, std430) readonly buffer Normalised { float normalised[]; };
layout(set = 1, binding = 2, std430) readonly buffer Powered { float powered[]; };
layout(set = 1, binding = 3, std430) readonly buffer SampleChannels { int sampleChannels[]; };
layout(set = 1, binding = 4, std430) readonly buffer ParameterSets { float parameterSets[]; };
layout(set = 1, binding = 5, std430) readonly buffer Maxima { float maxima[]; };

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
    precise float fill = maxima[p * n + b] * (-parameterSets[ParameterIndex(p, channel, 0u, rowLength)] /
                                      parameterSets[ParameterIndex(p, channel, 6u, rowLength)]);
    for (uint k = 0u; k < 8u; ++k) {
        uint at = VoxelIndex(p, b, n, i, j, k);
        float w = powered[at];
        prepared[at] = signedChannel ? normalised[at] : (w < 0.000001 ? fill : w);
    }
}
