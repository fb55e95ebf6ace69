// The three passes of a separable 8 x 8 x 8 block transform, one thread group per set and block: along
// the middle voxel axis, then the first, then the last. The including kernel defines Transform8 and
// the buffers `source` and `target` of [P, N, 8, 8, 8] floats;

shared float transformShared[512];

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount;
    uint g = KXGroupIndex();
    uint p = g / n;
    uint b = g % n;
    uint tx = gl_LocalInvocationID.x;
    uint ty = gl_LocalInvocationID.y;
    // The whole group leaves together, so the barriers below are reached by all threads or none.
    if (p >= sets) {
        return;
    }
    float line[8];
    for (uint j = 0u; j < 8u; ++j) {
        line[j] = source[VoxelIndex(p, b, n, tx, j, ty)];
    }
    Transform8(line);
    for (uint v = 0u; v < 8u; ++v) {
        transformShared[ty * 64u + v * 8u + tx] = line[v];
    }
    barrier();
    for (uint i = 0u; i < 8u; ++i) {
        line[i] = transformShared[ty * 64u + tx * 8u + i];
    }
    Transform8(line);
    for (uint v = 0u; v < 8u; ++v) {
        transformShared[ty * 64u + tx * 8u + v] = line[v];
    }
    barrier();
    for (uint k = 0u; k < 8u; ++k) {
        line[k] = transformShared[ty * 8u + tx + 64u * k];
    }
    Transform8(line);
    for (uint w = 0u; w < 8u; ++w) {
        target[VoxelIndex(p, b, n, tx, ty, w)] = line[w];
    }
}
