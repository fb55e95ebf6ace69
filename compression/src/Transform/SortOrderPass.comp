#version 460
// One pass of the bitonic network that sorts the 512 magnitude sums into non-increasing order and
// carries the coefficient order along; one thread per compare-exchange pair.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer Order { int order[]; };
layout(set = 1, binding = 1, std430) buffer Magnitudes { int accumulator[]; };

void main()
{
    uint networkPass = kx.networkPass; // the pass of the network
    uint g = KXGroupIndex();
    uint t = g * 256u + gl_LocalInvocationID.x;
    if (t >= 256u) {
        return;
    }
    // Stage k and step j of the pass: k is the largest integer with k (k + 1) / 2 <= p.
    float p = float(networkPass);
    float k = floor(sqrt(2.0 * p + 1.0) - 0.5);
    float j = roundEven(p - 0.5 * k * (k + 1.0));
    // Passes 0 to 44 give distances 1 to 256; the clamp only keeps the division defined.
    uint distance = clamp(uint(roundEven(exp2(k - j))), 1u, 256u);
    uint mask = j == 0.0 ? 2u * distance - 1u : distance;
    uint a = 2u * distance * (t / distance) + t % distance;
    uint b = a ^ mask;
    if (a < 512u && b < 512u) {
        a = min(a, 511u);
        b = min(b, 511u);
        int left = accumulator[a];
        int right = accumulator[b];
        if (left < right) { // equal sums are never exchanged
            accumulator[a] = right;
            accumulator[b] = left;
            int orderA = order[a];
            order[a] = order[b];
            order[b] = orderA;
        }
    }
}
