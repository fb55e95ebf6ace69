#version 460
// Counts the eight header symbols of each spatial block of a chunk into the header histograms.
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer HeaderHistograms { int histograms[]; };
layout(set = 1, binding = 1, std430) buffer SpatialBlockRows { int rows[]; };
layout(set = 1, binding = 2, std430) buffer ChunkScalars { int chunkScalars[]; };

uint ClampedSymbol(int word)
{
    return uint(clamp(word, 0, 511));
}

void main()
{
    uint rowCount = kx.rowCount; // M, the rows of the spatial block tensor
    uint g = KXGroupIndex();
    uint i = g * 256u + gl_LocalInvocationID.x;
    int count = chunkScalars[1];
    if (count <= 0 || i >= uint(count)) {
        return;
    }
    uint row = KXClampIndex(i, rowCount) * 6u;
    uint first = uint(rows[row + 3u]);
    uint symbols[8] = uint[8](ClampedSymbol(rows[row + 0u]), ClampedSymbol(rows[row + 1u]),
                              ClampedSymbol(rows[row + 2u]), first & 255u, (first >> 8u) & 255u,
                              (first >> 16u) & 255u, ClampedSymbol(rows[row + 5u]),
                              ClampedSymbol(rows[row + 4u]));
    for (uint k = 0u; k < 8u; ++k) {
        atomicAdd(histograms[k * 512u + symbols[k]], 1);
    }
}
