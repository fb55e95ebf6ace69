// Clears a [P, BINS] histogram of the evaluation: 16 x 16 threads per group, 16 groups per set row.
// The including kernel defines BINS.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Histogram { int histogram[]; };

void main()
{
    uint sets = kx.setCount;
    uint g = KXGroupIndex();
    uint bin = (g % 16u) * 16u + gl_LocalInvocationID.x;
    uint p = (g / 16u) * 16u + gl_LocalInvocationID.y;
    if (bin < BINS && p < sets) {
        histogram[p * BINS + bin] = 0;
    }
}
