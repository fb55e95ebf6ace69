#version 460
// Normalises each voxel into the channel's range and applies the power curve; one thread per row of
// eight voxels, eight blocks per group.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer NormalisedValues { float normalised[]; };
layout(set = 1, binding = 1, std430) buffer PoweredValues { float powered[]; };
layout(set = 1, binding = 2, std430) buffer ChannelParameters { float channelParameters[]; };
layout(set = 1, binding = 3, std430) buffer Voxels { float voxels[]; };
layout(set = 1, binding = 4, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 5, std430) buffer BlockChannels { int blockChannels[]; };

void main()
{
    uint blockCapacity = kx.blockCapacity; // N, the first extent of the caller's block tensors
    uint parameterCount = kx.parameterCount; // M, the extent of the parameter tensor
    uint g = KXGroupIndex();
    uint tx = gl_LocalInvocationID.x;
    uint ty = gl_LocalInvocationID.y;
    uint n = blockCount[0];
    uint b = g * 8u + gl_LocalInvocationID.z;
    if (tx >= 8u || ty >= 8u || b >= n) {
        return;
    }
    uint callerRow = KXClampIndex(b, blockCapacity);
    uint temporaryRow = KXClampIndex(b, n);
    int channel = blockChannels[callerRow];
    float s = channelParameters[KXClampFlat(9 * channel + 8, parameterCount)];
    bool isSigned = int(channelParameters[KXClampFlat(9 * channel + 7, parameterCount)]) != 0;
    float curve = channelParameters[KXClampFlat(9 * channel + 5, parameterCount)];

    uint row = (ty * 8u + tx) * 8u;
    for (uint k = 0u; k < 8u; ++k) {
        float x = voxels[callerRow * 512u + row + k];
        precise float v;
        if (s == 0.0) {
            v = 0.0; // a channel whose largest magnitude is 0 holds only zeros
        } else if (!isSigned) {
            v = max(x, 0.0) / s;
        } else {
            v = ((x + s) / (2.0 * s)) * 2.0 - 1.0; // [-s, s] onto [-1, 1]
        }
        normalised[temporaryRow * 512u + row + k] = v;
        powered[temporaryRow * 512u + row + k] = KXPow(max(v, 0.0), curve);
    }
}
