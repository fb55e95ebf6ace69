#version 460
// The block exponent: the largest exponent code of the block's scaled coefficients; one thread per block.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer BlockExponents { int blockExponents[]; };
layout(set = 1, binding = 1, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 2, std430) buffer ScaledCoefficients { float scaled[]; };

void main()
{
    uint blockCapacity = kx.blockCapacity; // N, the first extent of the caller's block tensors
    uint g = KXGroupIndex();
    uint n = blockCount[0];
    uint b = g * 256u + gl_LocalInvocationID.x;
    if (b >= n) {
        return;
    }
    uint row = KXClampIndex(b, n) * 512u;
    int exponent = int(0x80000000u);
    for (uint i = 0u; i < 512u; ++i) {
        exponent = max(exponent, KXExponentCode(abs(scaled[row + i])));
    }
    blockExponents[KXClampIndex(b, blockCapacity)] = exponent;
}
