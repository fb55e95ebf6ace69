#version 460
#extension GL_GOOGLE_include_directive : require
// Code table from the numbered trees, and the tree words cleared for kernel 45.

layout(local_size_x = 16, local_size_y = 14, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer TreeWords { int treeWords[]; };  // [14, 1024]
layout(set = 1, binding = 1, std430) buffer CodeTable { int codeTable[]; };  // [14, 512, 2]
layout(set = 1, binding = 2, std430) buffer Numbered { int numbered[]; };    // [14, 1024, 4]

void main()
{
    int g = int(KXGroupIndex());
    int i = 16 * (g % 64) + int(gl_LocalInvocationID.x);
    int t = 14 * (g / 64) + int(gl_LocalInvocationID.y);
    if (i >= 1024 || t >= 14) {
        return;
    }
    treeWords[1024 * t + i] = 0;
    int node = 4 * (1024 * t + i);
    int symbol = numbered[node];
    if (symbol >= 0) {
        int entry = 2 * (512 * t + clamp(symbol, 0, 511));
        codeTable[entry] = numbered[node + 3];
        codeTable[entry + 1] = numbered[node + 2];
    }
}
