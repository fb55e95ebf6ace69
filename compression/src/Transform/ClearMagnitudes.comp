#version 460
#extension GL_GOOGLE_include_directive : require
// Zero fill of the [512] coefficient magnitude accumulator.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer Output { int magnitudes[]; };

void main()
{
    const uvec3 extents = uvec3(512u, 1u, 1u);
    uint outer;
    uvec3 p = KXThreadPosition(KXGroupIndex(), extents, outer);
    if (outer != 0u || any(greaterThanEqual(p, extents))) {
        return;
    }
    uint i = (p.z * extents.y + p.y) * extents.x + p.x;
    if (i < uint(magnitudes.length())) {
        magnitudes[i] = 0;
    }
}
