#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 20: squared error of each voxel row of every set between the reconstruction (taken back
// through the inverse power curve for a non-negative channel) and the prepared values; a NaN
// difference counts as 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer RowErrors { float rowErrors[]; };
layout(set = 1, binding = 1, std430) readonly buffer Prepared { float prepared[]; };
layout(set = 1, binding = 2, std430) readonly buffer SampleChannels { int sampleChannels[]; };
layout(set = 1, binding = 3, std430) readonly buffer ParameterSets { float parameterSets[]; };
layout(set = 1, binding = 4, std430) readonly buffer Reconstructed { float reconstructed[]; };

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
    float inverseExponent = 1.0 / parameterSets[ParameterIndex(p, channel, 5u, rowLength)];
    precise float sum = 0.0;
    for (uint k = 0u; k < 8u; ++k) {
        uint at = VoxelIndex(p, b, n, i, j, k);
        float rec = reconstructed[at];
        if (!signedChannel) {
            rec = KXPow(max(rec, 0.0), inverseExponent);
        }
        precise float d = abs(rec - prepared[at]);
        d = isnan(d) ? 0.0 : d;
        sum += d * d;
    }
    rowErrors[((p * n + b) * 8u + i) * 8u + j] = sum;
}
