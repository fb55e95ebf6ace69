#version 460
#extension GL_GOOGLE_include_directive : require
// Segment totals: one invocation adds up the last running sum of every segment.

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer SegmentTotals { int segmentTotals[]; };
layout(set = 1, binding = 1, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 2, std430) buffer SegmentSums { int segmentSums[]; };

void main()
{
    if (int(KXGroupIndex()) + int(gl_LocalInvocationID.x) != 0) {
        return;
    }
    int S = chunkScalars[1];
    if (S <= 0) {
        return;
    }
    int running = 0;
    for (int k = 0; k < (S + 127) / 128; ++k) {
        running += segmentSums[128 * k + 127];
        segmentTotals[k] = running;
    }
}
