#version 460
#extension GL_GOOGLE_include_directive : require
// Inclusive block sums: the running sum inside the segment plus the total of the segments before it.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer InclusiveSums { int inclusiveSums[]; };
layout(set = 1, binding = 1, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 2, std430) buffer SegmentSums { int segmentSums[]; };
layout(set = 1, binding = 3, std430) buffer SegmentTotals { int segmentTotals[]; };

void main()
{
    int S = chunkScalars[1];
    int G = (S + 127) / 128;
    int i = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (i >= S) {
        return;
    }
    int k = i / 128;
    int j = i - 128 * k;
    inclusiveSums[i] = segmentSums[128 * clamp(k, 0, G - 1) + clamp(j, 0, 127)] +
                       (i < 128 ? 0 : segmentTotals[clamp(k - 1, 0, G - 1)]);
}
