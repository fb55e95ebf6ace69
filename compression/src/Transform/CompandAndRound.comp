#version 460
// Compands each scaled coefficient against its block's amplitude, rounds it to -127..127 and drops it
// inside the frequency-dependent dead zone; one thread per coefficient, one group per block.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer Coefficients { int coefficients[]; };
layout(set = 1, binding = 1, std430) buffer BlockExponents { int blockExponents[]; };
layout(set = 1, binding = 2, std430) buffer ChannelParameters { float channelParameters[]; };
layout(set = 1, binding = 3, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 4, std430) buffer BlockChannels { int blockChannels[]; };
layout(set = 1, binding = 5, std430) buffer ScaledCoefficients { float scaled[]; };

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
    uint callerRow = KXClampIndex(b, blockCapacity);
    int channel = blockChannels[callerRow];
    float strength = channelParameters[KXClampFlat(9 * channel + 4, parameterCount)];
    float deadZone = channelParameters[KXClampFlat(9 * channel + 6, parameterCount)];
    uint position = (tz * 8u + ty) * 8u + tx;
    float q = scaled[KXClampIndex(b, n) * 512u + position];

    float amplitude = max(KXExponentAmplitude(blockExponents[callerRow]), uintBitsToFloat(0x358637BDu) /* 1e-6 */);
    float a = abs(q) / amplitude;
    // Without companding strength the curve is its limit, the straight line t = a.
    precise float t = strength != 0.0 ? (1.0 - KXPow(1.0 - strength, a)) / strength : a;
    precise float companded = sign(q) * 127.0 * t;
    float rounded = clamp(roundEven(companded), -127.0, 127.0);

    float radius = KXRadialFrequency(tz, ty, tx);
    float threshold = radius == 0.0 ? 0.0 : 127.0 * KXPow(radius * KX_RADIUS_SCALE, deadZone);
    coefficients[callerRow * 512u + position] = abs(rounded) > threshold ? int(rounded) : 0;
}
