#version 460
#extension GL_GOOGLE_include_directive : require
// Block bit offsets: the exclusive prefix sum of the block bit counts.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer BlockBitOffsets { int blockBitOffsets[]; };
layout(set = 1, binding = 1, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 2, std430) buffer InclusiveSums { int inclusiveSums[]; };

void main()
{
    int S = chunkScalars[1];
    int i = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (i >= S) {
        return;
    }
    blockBitOffsets[i] = i > 0 ? inclusiveSums[clamp(i - 1, 0, S - 1)] : 0;
}
