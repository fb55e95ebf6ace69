#version 460
#extension GL_GOOGLE_include_directive : require
// Clears the chunk's data words, which come from the buffer cache with stale contents, before the
// packing ORs codes into them.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer DataWords { uint dataWords[]; };
layout(set = 1, binding = 1, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 2, std430) buffer InclusiveSums { int inclusiveSums[]; };

void main()
{
    int S = chunkScalars[1];
    int wordCount = (chunkScalars[2] + 31 + max(1, inclusiveSums[clamp(S - 1, 0, S - 1)])) / 32;
    int i = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (i >= wordCount) {
        return;
    }
    dataWords[i] = 0u;
}
