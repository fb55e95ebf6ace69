#version 460
// Divides each coefficient by its channel's quantisation step, which grows with the radial frequency;
// one thread per coefficient, one group per block.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer ScaledCoefficients { float scaled[]; };
layout(set = 1, binding = 1, std430) buffer ChannelParameters { float channelParameters[]; };
layout(set = 1, binding = 2, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 3, std430) buffer BlockChannels { int blockChannels[]; };
layout(set = 1, binding = 4, std430) buffer Coefficients { float coefficients[]; };

void main()
{
    uint blockCapacity = kx.blockCapacity; // N, the first extent of the caller's block tensors
    uint parameterCount = kx.parameterCount; // M, the extent of the parameter tensor
    uint b = KXGroupIndex();
    uint tx = gl_LocalInvocationID.x;
    uint ty = gl_LocalInvocationID.y;
    uint tz = gl_LocalInvocationID.z;
    uint n = blockCount[0];
    if (tx >= 8u || ty >= 8u || tz >= 8u || b >= n) {
        return;
    }
    int channel = blockChannels[KXClampIndex(b, blockCapacity)];
    float slope = channelParameters[KXClampFlat(9 * channel + 1, parameterCount)];
    float base = channelParameters[KXClampFlat(9 * channel + 2, parameterCount)];
    float exponent = channelParameters[KXClampFlat(9 * channel + 3, parameterCount)];

    precise float stepBase = slope * KX_RADIUS_SCALE * KXRadialFrequency(tz, ty, tx) + base;
    float step = KXPow(stepBase, exponent);
    uint index = KXClampIndex(b, n) * 512u + (tz * 8u + ty) * 8u + tx;
    // A step of 0 (outside the parameters' domain) has no quotient: the coefficient is dropped.
    scaled[index] = step != 0.0 ? coefficients[index] / step : 0.0;
}
