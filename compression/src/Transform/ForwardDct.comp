#version 460
// Separable 3-D orthonormal DCT-II of each block: one group per block, three butterfly passes over a
// group-shared copy of the block.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer Coefficients { float coefficients[]; };
layout(set = 1, binding = 1, std430) buffer BlockCount { uint blockCount[]; };
layout(set = 1, binding = 2, std430) buffer PreparedValues { float prepared[]; };

shared float block[512];

void main()
{
    uint b = KXGroupIndex();
    uint n = blockCount[0];
    if (b >= n) {
        return; // the whole group leaves together, before any barrier
    }
    uint row = KXClampIndex(b, n) * 512u;
    uint tx = min(gl_LocalInvocationID.x, 7u);
    uint ty = min(gl_LocalInvocationID.y, 7u);

    float line[8];
    for (uint j = 0u; j < 8u; ++j) {
        line[j] = prepared[row + (tx * 8u + j) * 8u + ty];
    }
    KXForwardDct8(line);
    for (uint f = 0u; f < 8u; ++f) {
        block[ty * 64u + f * 8u + tx] = line[f];
    }
    barrier();

    for (uint j = 0u; j < 8u; ++j) {
        line[j] = block[ty * 64u + tx * 8u + j];
    }
    KXForwardDct8(line);
    for (uint f = 0u; f < 8u; ++f) {
        block[ty * 64u + tx * 8u + f] = line[f];
    }
    barrier();

    for (uint j = 0u; j < 8u; ++j) {
        line[j] = block[ty * 8u + tx + 64u * j];
    }
    KXForwardDct8(line);
    for (uint f = 0u; f < 8u; ++f) {
        coefficients[row + (tx * 8u + ty) * 8u + f] = line[f];
    }
}
