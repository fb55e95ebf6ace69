#version 460
#extension GL_GOOGLE_include_directive : require
// Block sizes: one invocation per spatial block of the chunk sums the code lengths of its symbols and
// records where each of its channel blocks begins.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

int M; // spatial block rows
int N; // channel block rows

layout(set = 1, binding = 0, std430) buffer BlockBitCounts { int blockBitCounts[]; };
layout(set = 1, binding = 1, std430) buffer ChannelBitOffsets { int channelBitOffsets[]; };
layout(set = 1, binding = 2, std430) buffer Coefficients { int coefficients[]; };
layout(set = 1, binding = 3, std430) buffer BlockExponents { int blockExponents[]; };
layout(set = 1, binding = 4, std430) buffer Rows { int rows[]; };
layout(set = 1, binding = 5, std430) buffer Order { int order[]; };
layout(set = 1, binding = 6, std430) buffer CodeTable { int codeTable[]; };
layout(set = 1, binding = 7, std430) buffer ChunkScalars { int chunkScalars[]; };

#include "Entropy/EntropySymbols.glsl"

int bits;

void Symbol(int tree, int value)
{
    bits += codeTable[2 * (512 * tree + value) + 1];
}

void main()
{
    M = int(kx.rowCount);
    N = int(kx.blockCapacity);
    int s = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    int S = chunkScalars[1];
    if (s >= S) {
        return;
    }
    bits = 0;
    HeaderSymbols(s);
    int count = RowWord(s, 5);
    for (int c = 0; c < count; ++c) {
        int b = ChannelBlockRow(s, c);
        channelBitOffsets[b] = bits;
        ChannelBlockSymbols(b);
    }
    blockBitCounts[clamp(s, 0, S - 1)] = bits;
}
