#version 460
#extension GL_GOOGLE_include_directive : require
// Symbol counting: one invocation per spatial block of the chunk adds every symbol of the block's
// stream to the frame's histograms.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

int M; // spatial block rows
int N; // channel block rows

layout(set = 1, binding = 0, std430) buffer Histograms { int histograms[]; };
layout(set = 1, binding = 1, std430) buffer Coefficients { int coefficients[]; };
layout(set = 1, binding = 2, std430) buffer BlockExponents { int blockExponents[]; };
layout(set = 1, binding = 3, std430) buffer Rows { int rows[]; };
layout(set = 1, binding = 4, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 5, std430) buffer Order { int order[]; };

#include "Entropy/EntropySymbols.glsl"

void Symbol(int tree, int value)
{
    atomicAdd(histograms[512 * tree + value], 1);
}

void main()
{
    M = int(kx.rowCount);
    N = int(kx.blockCapacity);
    int s = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (s >= chunkScalars[1]) {
        return;
    }
    HeaderSymbols(s);
    int count = RowWord(s, 5);
    for (int c = 0; c < count; ++c) {
        ChannelBlockSymbols(ChannelBlockRow(s, c));
    }
}
