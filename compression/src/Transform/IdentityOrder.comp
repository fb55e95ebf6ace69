#version 460
#extension GL_GOOGLE_include_directive : require
// The identity coefficient order: order[i] = i for i = 0..511.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer Output { int order[]; };

void main()
{
    uint outer;
    uvec3 p = KXThreadPosition(KXGroupIndex(), uvec3(512u, 1u, 1u), outer);
    if (outer != 0u || p.x >= 512u) {
        return;
    }
    if (p.x < uint(order.length())) {
        order[p.x] = int(p.x);
    }
}
