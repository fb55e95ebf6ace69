#version 460
// Chooses the values that the transform sees: the normalised values of a signed channel, the powered
// values otherwise, with the near-empty voxels filled from the block's maximum.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer PreparedValues { float prepared[]; };
layout(set = 1, binding = 1, std430) buffer ChannelParameters { float channelParameters[]; };
layout(set = 1, binding = 2, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 3, std430) buffer BlockChannels { int blockChannels[]; };
layout(set = 1, binding = 4, std430) buffer NormalisedValues { float normalised[]; };
layout(set = 1, binding = 5, std430) buffer PoweredValues { float powered[]; };
layout(set = 1, binding = 6, std430) buffer BlockMaxima { float blockMaxima[]; };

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
    bool isSigned = int(channelParameters[KXClampFlat(9 * channel + 7, parameterCount)]) != 0;
    float fillRatio = channelParameters[KXClampFlat(9 * channel + 0, parameterCount)];
    float divisor = channelParameters[KXClampFlat(9 * channel + 6, parameterCount)];
    // A divisor of 0 has no fill ratio: the empty voxels then stay at 0.
    precise float fill = divisor != 0.0 ? blockMaxima[temporaryRow] * (-fillRatio / divisor) : 0.0;

    uint row = temporaryRow * 512u + (ty * 8u + tx) * 8u;
    for (uint k = 0u; k < 8u; ++k) {
        float y;
        if (isSigned) {
            y = normalised[row + k];
        } else {
            float w = powered[row + k];
            y = w < uintBitsToFloat(0x358637BDu) /* 1e-6 */ ? fill : w;
        }
        prepared[row + k] = y;
    }
}
