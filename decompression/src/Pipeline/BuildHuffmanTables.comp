#version 460
#extension GL_GOOGLE_include_directive : require
// One invocation per lookup-table entry: entry x of table t describes the 12 code bits x.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#include "BuildHuffmanTablesBindings.glsl"

const uint TREE_COUNT = 14u;
const uint TREE_WORDS = 1024u;
const uint TABLE_WORDS = 4096u;

void main()
{
    uint x = gl_GlobalInvocationID.x;
    uint tree = gl_GlobalInvocationID.y;
    if (x >= TABLE_WORDS || tree >= TREE_COUNT) {
        return;
    }
    uint node = 0u;
    for (uint depth = 0u; depth < 12u; ++depth) {
        if (node >= TREE_WORDS) {
            break; // a child outside the tree: the continuation below fails the decode
        }
        uint word = huffmanTrees[tree * TREE_WORDS + node];
        if ((word & 1u) != 0u) {
            huffmanLookupTables[tree * TABLE_WORDS + x] = 1u | (depth << 1u) | (((word >> 1u) & 511u) << 9u);
            return;
        }
        node = (word >> 1u) + ((x >> (11u - depth)) & 1u);
    }
    huffmanLookupTables[tree * TABLE_WORDS + x] = min(node, TREE_WORDS) << 1u;
}
