#version 460
#extension GL_GOOGLE_include_directive : require
// Tree words: a leaf holds (symbol << 1) | 1, an inner node the number of its first child << 1, and
// a word without a node 0.

layout(local_size_x = 16, local_size_y = 14, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer TreeWords { int treeWords[]; }; // [14, 1024]
layout(set = 1, binding = 1, std430) buffer Numbered { int numbered[]; };   // [14, 1024, 4]

void main()
{
    int g = int(KXGroupIndex());
    int i = 16 * (g % 64) + int(gl_LocalInvocationID.x);
    int t = 14 * (g / 64) + int(gl_LocalInvocationID.y);
    if (i >= 1024 || t >= 14) {
        return;
    }
    int node = 4 * (1024 * t + i);
    int symbol = numbered[node];
    int word = symbol >= 0 ? (symbol << 1) | 1 : numbered[node + 1] << 1;
    treeWords[1024 * t + i] = max(word, 0);
}
