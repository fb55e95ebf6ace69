// Shared by the compression kernels: the constant words, the group index and thread positions.
// Include it after the layout that fixes the thread-group size.
//
// Every kernel binds its constant buffer at set 0, binding 0 and its tensors at set 1, bindings 0 to n - 1.
// The constant buffer holds the dispatch's uniform words; the last of them is the group offset, which the
// kernel adds to its group index first, so that a grid larger than one dispatch allows can be recorded as
// several dispatches.
#ifndef KERNIX_COMMON_GLSL
#define KERNIX_COMMON_GLSL

// 128 bytes; std140 gives a uint array a 16-byte stride, so the words are packed four to a vector.
layout(set = 0, binding = 0, std140) uniform KXConstants {
    uvec4 kxWords[8];
};

// Uniform word i of the dispatch (i < 32).
uint KXWord(uint i)
{
    return kxWords[(i >> 2u) & 7u][i & 3u];
}

float KXWordFloat(uint i)
{
    return uintBitsToFloat(KXWord(i));
}

int KXWordInt(uint i)
{
    return int(KXWord(i));
}

// The linear group index: the dispatch's group plus the group offset held in word offsetWord (the
// kernel's last uniform word).
uint KXGroupIndex(uint offsetWord)
{
    return gl_WorkGroupID.x + KXWord(offsetWord);
}

// The thread's position in a grid whose last shape entries, innermost first, are `extents`, covered by
// groups of gl_WorkGroupSize: the group index is read as a mixed-radix number, the innermost tile fastest
// (the inverse of how the host counts the groups). `outer` receives what remains: the index over the
// leading shape entries, outermost first. A position at or beyond `extents` (or an `outer` beyond the
// leading entries) lies outside the grid; the caller tests it.
uvec3 KXThreadPosition(uint g, uvec3 extents, out uint outer)
{
    uvec3 tiles = (extents + gl_WorkGroupSize - 1u) / gl_WorkGroupSize;
    uvec3 tile;
    tile.x = g % tiles.x;
    g /= tiles.x;
    tile.y = g % tiles.y;
    g /= tiles.y;
    tile.z = g % tiles.z;
    outer = g / tiles.z;
    return tile * gl_WorkGroupSize + gl_LocalInvocationID;
}

// An index into a tensor dimension of `extent` elements, clamped into [0, extent - 1].
uint KXClampIndex(int index, uint extent)
{
    return uint(clamp(index, 0, max(int(extent) - 1, 0)));
}

uint KXClampIndex(uint index, uint extent)
{
    return min(index, max(extent, 1u) - 1u);
}

#endif
