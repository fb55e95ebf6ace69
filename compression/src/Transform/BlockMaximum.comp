#version 460
// The largest powered value of each block; one thread per block.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer BlockMaxima { float blockMaxima[]; };
layout(set = 1, binding = 1, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 2, std430) buffer PoweredValues { float powered[]; };

void main()
{
    uint g = KXGroupIndex();
    uint n = blockCount[0];
    uint b = g * 256u + gl_LocalInvocationID.x;
    if (b >= n) {
        return;
    }
    uint row = KXClampIndex(b, n);
    float maximum = uintBitsToFloat(0xFF7FFFFFu); // the lowest finite float
    for (uint i = 0u; i < 512u; ++i) {
        maximum = max(maximum, powered[row * 512u + i]);
    }
    blockMaxima[row] = maximum;
}
