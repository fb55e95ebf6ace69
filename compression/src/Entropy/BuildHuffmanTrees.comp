#version 460
#extension GL_GOOGLE_include_directive : require
// Huffman tree construction: one invocation per tree. The used symbols go into a list sorted by
// weight, the two lightest nodes are merged until one remains, and the tree is numbered so that the
// two children of every inner node get consecutive numbers. Counts are first scaled down until their
// total fits in 2^30, and halved (rounding up) until no code is longer than 27 bits, which is what
// the decoder resolves; a tree that fits is built from its counts unchanged.

layout(local_size_x = 14, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer Stack { int stack[]; };       // [14, 1024, 2]
layout(set = 1, binding = 1, std430) buffer List { int list[]; };         // [14, 1024, 5]
layout(set = 1, binding = 2, std430) buffer Numbered { int numbered[]; }; // [14, 1024, 4]
layout(set = 1, binding = 3, std430) buffer Histograms { uint histograms[]; };

const int NODES = 1024;
const int VALUE_TREE = 13;
const int MAX_CODE_LENGTH = 27;
const uint TOTAL_LIMIT = 1u << 30;

// List fields.
const int SYMBOL = 0;
const int NEXT = 1;
const int WEIGHT = 2;
const int FIRST = 3;
const int SECOND = 4;
// Numbered tree fields (SYMBOL and FIRST as above, at 0 and 1).
const int N_FIRST = 1;
const int N_DEPTH = 2;
const int N_CODE = 3;

int t;
int extraSymbol; // the partner leaf of a lone value symbol, -1 when there is none

int Node(int i)
{
    return clamp(i, 0, NODES - 1);
}

int L(int node, int field)
{
    return list[(t * NODES + Node(node)) * 5 + field];
}

void SetL(int node, int field, int value)
{
    list[(t * NODES + Node(node)) * 5 + field] = value;
}

int T(int node, int field)
{
    return numbered[(t * NODES + Node(node)) * 4 + field];
}

void SetT(int node, int symbol, int first, int depth, int code)
{
    int at = (t * NODES + Node(node)) * 4;
    numbered[at] = symbol;
    numbered[at + 1] = first;
    numbered[at + 2] = depth;
    numbered[at + 3] = code;
}

// ceil(f / 2^r): halvings that round up, so that a used symbol stays used.
uint Scaled(uint f, uint r)
{
    if (r >= 32u) {
        return f != 0u ? 1u : 0u;
    }
    return (f >> r) + ((f & ((1u << r) - 1u)) != 0u ? 1u : 0u);
}

uint Count(int s, uint r)
{
    if (s == extraSymbol) {
        return 1u;
    }
    return Scaled(histograms[512 * t + s], r);
}

uint Weight(int s, uint r)
{
    return Count(clamp(s, 0, 511), r);
}

// The leaf taken next from the front of the leaves (sorted) or of the merged nodes (made in order of
// nondecreasing weight): the lighter one, a leaf on equal weight. This gives the order of the
// weight-sorted list in which a merged node goes after every node of equal weight, without walking it.
int leafAt;
int leafEnd;
int mergedAt;
int mergedEnd;

int TakeLightest()
{
    if (leafAt < leafEnd && (mergedAt >= mergedEnd || L(leafAt, WEIGHT) <= L(mergedAt, WEIGHT))) {
        return leafAt++;
    }
    return mergedAt++;
}

// Builds the tree from the counts scaled by r; returns the depth of the deepest leaf. Loops stay flat
// (a few thousand iterations in all), since software devices bound the iterations of one invocation.
int Build(uint r)
{
    // The used symbols in increasing symbol order, then a stable merge sort by weight (runs of 1, 2,
    // 4, ...), with the stack as scratch: equal weights keep increasing symbol order.
    int scratch = t * NODES * 2;
    int used = 0;
    for (int s = 0; s < 512; ++s) {
        if (Weight(s, r) > 0u) {
            stack[scratch + used] = s;
            ++used;
        }
    }
    int from = scratch;
    int to = scratch + 512;
    for (int width = 1; width < used; width *= 2) {
        int runStart = 0;
        int left = 0;
        int leftEnd = min(width, used);
        int right = leftEnd;
        int rightEnd = min(2 * width, used);
        for (int k = 0; k < used; ++k) {
            if (left >= leftEnd && right >= rightEnd) {
                runStart += 2 * width;
                left = runStart;
                leftEnd = min(runStart + width, used);
                right = leftEnd;
                rightEnd = min(runStart + 2 * width, used);
            }
            bool takeLeft = right >= rightEnd ||
                            (left < leftEnd && Weight(stack[from + left], r) <= Weight(stack[from + right], r));
            if (takeLeft) {
                stack[to + k] = stack[from + left];
                ++left;
            } else {
                stack[to + k] = stack[from + right];
                ++right;
            }
        }
        int swapped = from;
        from = to;
        to = swapped;
    }
    for (int i = 0; i < used; ++i) {
        int s = stack[from + i];
        SetL(i, SYMBOL, s);
        SetL(i, NEXT, i + 1 < used ? i + 1 : -1);
        SetL(i, WEIGHT, int(Weight(s, r)));
        SetL(i, FIRST, -1);
        SetL(i, SECOND, -1);
    }

    // Merging the two lightest nodes until one remains.
    leafAt = 0;
    leafEnd = used;
    mergedAt = used;
    mergedEnd = used;
    for (int round = 0; round < NODES && (leafEnd - leafAt) + (mergedEnd - mergedAt) >= 2; ++round) {
        int a = TakeLightest();
        int b = TakeLightest();
        int at = Node(mergedEnd);
        SetL(at, SYMBOL, -1);
        SetL(at, NEXT, -1);
        SetL(at, WEIGHT, L(a, WEIGHT) + L(b, WEIGHT));
        SetL(at, FIRST, a);
        SetL(at, SECOND, b);
        ++mergedEnd;
    }
    int root = leafAt < leafEnd ? leafAt : mergedAt;

    // Numbering: the second child's subtree before the first child's (last in, first out).
    int stackBase = t * NODES * 2;
    SetT(0, L(root, SYMBOL), -1, 0, 0);
    stack[stackBase] = root;
    stack[stackBase + 1] = 0;
    int size = 1;
    int next = 1;
    int deepest = 0;
    for (int round = 0; round < NODES && size > 0; ++round) {
        int top = stackBase + 2 * Node(size - 1);
        int x = stack[top];
        int k = stack[top + 1];
        numbered[(t * NODES + Node(k)) * 4 + N_FIRST] = next;
        int depth = T(k, N_DEPTH) + 1;
        int code = T(k, N_CODE);
        int a = L(x, FIRST);
        int b = L(x, SECOND);
        if (a >= 0) {
            SetT(next, L(a, SYMBOL), -1, depth, 2 * code);
            stack[top] = a;
            stack[top + 1] = next;
            deepest = max(deepest, depth);
            ++next;
        } else {
            --size;
        }
        if (b >= 0) {
            SetT(next, L(b, SYMBOL), -1, depth, 2 * code + 1);
            int pushed = stackBase + 2 * Node(size);
            stack[pushed] = b;
            stack[pushed + 1] = next;
            ++size;
            ++next;
        }
    }
    return deepest;
}

void main()
{
    t = 14 * int(KXGroupIndex()) + int(gl_LocalInvocationID.x);
    if (t >= 14) {
        return;
    }
    int used = 0;
    int lone = 0;
    for (int s = 0; s < 512; ++s) {
        if (histograms[512 * t + s] != 0u) {
            ++used;
            lone = s;
        }
    }
    // A value code needs at least one bit: the decoder finds the end of a block only by its bits.
    extraSymbol = (t == VALUE_TREE && used == 1) ? (lone == 0 ? 1 : 0) : -1;

    if (used == 0) {
        // No symbol of this tree is ever coded: a chain of inner nodes without a leaf.
        for (int i = 0; i < NODES; ++i) {
            SetT(i, -1, i + 1 < NODES ? i + 1 : -1, i, 0);
        }
        return;
    }

    uint r = 0u;
    for (; r < 32u; ++r) {
        uint total = 0u;
        for (int s = 0; s < 512 && total <= TOTAL_LIMIT; ++s) {
            uint f = Count(s, r);
            total = f > TOTAL_LIMIT - total ? TOTAL_LIMIT + 1u : total + f;
        }
        if (total <= TOTAL_LIMIT) {
            break;
        }
    }
    for (; r <= 32u; ++r) {
        if (Build(r) <= MAX_CODE_LENGTH) {
            break;
        }
    }
}
