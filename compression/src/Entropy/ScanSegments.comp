#version 460
#extension GL_GOOGLE_include_directive : require
// Segment scan: one invocation per segment of 128 spatial blocks writes the running sums of their bit
// counts (all 128 elements, zero-extended past the last block).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer SegmentSums { int segmentSums[]; };
layout(set = 1, binding = 1, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 2, std430) buffer BlockBitCounts { int blockBitCounts[]; };

void main()
{
    int S = chunkScalars[1];
    int k = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (k >= (S + 127) / 128) {
        return;
    }
    int running = 0;
    for (int j = 0; j < 128; ++j) {
        int i = 128 * k + j;
        running += i < S ? blockBitCounts[clamp(i, 0, S - 1)] : 0;
        segmentSums[i] = running;
    }
}
