#version 460
#extension GL_GOOGLE_include_directive : require
// Packing: one invocation per spatial block writes its codes, most significant bit first, from the
// block's bit position on. Neighbouring blocks share the words at their borders, so every write is
// an atomic OR.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

int M; // spatial block rows
int N; // channel block rows

layout(set = 1, binding = 0, std430) buffer DataWords { uint dataWords[]; };
layout(set = 1, binding = 1, std430) buffer Coefficients { int coefficients[]; };
layout(set = 1, binding = 2, std430) buffer BlockExponents { int blockExponents[]; };
layout(set = 1, binding = 3, std430) buffer Rows { int rows[]; };
layout(set = 1, binding = 4, std430) buffer Order { int order[]; };
layout(set = 1, binding = 5, std430) buffer CodeTable { int codeTable[]; };
layout(set = 1, binding = 6, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 7, std430) buffer InclusiveSums { int inclusiveSums[]; };

#include "Entropy/EntropySymbols.glsl"

int pos;
int lastWord;

void Or(int w, uint bits)
{
    atomicOr(dataWords[clamp(w, 0, lastWord)], bits);
}

void Symbol(int tree, int value)
{
    int entry = 2 * (512 * tree + value);
    uint code = uint(codeTable[entry]);
    int length = codeTable[entry + 1];
    if (length <= 0) {
        return; // a one-leaf tree codes its symbol without bits
    }
    int w = pos >> 5;
    int sh = 32 - length - (pos & 31);
    if (sh >= 0) {
        Or(w, code << uint(sh & 31));
    } else {
        Or(w, code >> uint(-sh & 31));
        Or(w + 1, code << uint((32 + sh) & 31));
    }
    pos += length;
}

void main()
{
    M = int(kx.rowCount);
    N = int(kx.blockCapacity);
    int S = chunkScalars[1];
    int s = 256 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (s >= S) {
        return;
    }
    lastWord = (chunkScalars[2] + 31 + max(1, inclusiveSums[clamp(S - 1, 0, S - 1)])) / 32 - 1;
    pos = (s > 0 ? inclusiveSums[clamp(s - 1, 0, S - 1)] : 0) + chunkScalars[2];
    HeaderSymbols(s);
    int count = RowWord(s, 5);
    for (int c = 0; c < count; ++c) {
        ChannelBlockSymbols(ChannelBlockRow(s, c));
    }
}
