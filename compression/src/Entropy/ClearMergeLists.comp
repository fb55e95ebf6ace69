#version 460
#extension GL_GOOGLE_include_directive : require
// Zero fill of the [14, 1024, 5] leaf and merge lists.

layout(local_size_x = 5, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer Output { int lists[]; };

void main()
{
    const uvec3 extents = uvec3(5u, 1024u, 14u);
    uint outer;
    uvec3 p = KXThreadPosition(KXGroupIndex(), extents, outer);
    if (outer != 0u || any(greaterThanEqual(p, extents))) {
        return;
    }
    uint i = (p.z * extents.y + p.y) * extents.x + p.x;
    if (i < uint(lists.length())) {
        lists[i] = 0;
    }
}
