// Adds the block exponent of every set and block into a [P, 256] histogram of one of its bytes; the
// including kernel defines ExponentByte.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) buffer Histogram { int histogram[]; };
layout(set = 1, binding = 1, std430) readonly buffer Exponents { int exponents[]; };

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount;
    uint g = KXGroupIndex();
    uint groupsPerRow = CeilDiv(n, 16u);
    uint b = (g % groupsPerRow) * 16u + gl_LocalInvocationID.x;
    uint p = (g / groupsPerRow) * 16u + gl_LocalInvocationID.y;
    if (p >= sets || b >= n) {
        return;
    }
    atomicAdd(histogram[p * 256u + uint(clamp(ExponentByte(exponents[p * n + b]), 0, 255))], 1);
}
