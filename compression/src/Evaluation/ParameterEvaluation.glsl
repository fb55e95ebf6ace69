// Shared by the parameter-set evaluation kernels (13 to 33). Every tensor carries the candidate set as
// its outermost axis; a sample block reads its parameters from its set's row of the parameter sets.
// Include after KernixCommon.glsl.
#ifndef PARAMETER_EVALUATION_GLSL
#define PARAMETER_EVALUATION_GLSL

uint CeilDiv(uint a, uint b)
{
    return (a + b - 1u) / b;
}

// Element (p, b, i, j, k) of a [P, N, 8, 8, 8] tensor.
uint VoxelIndex(uint p, uint b, uint n, uint i, uint j, uint k)
{
    return (((p * n + b) * 8u + i) * 8u + j) * 8u + k;
}

// Position of parameter k of `channel` in the row of set p; a channel beyond the row reads its ends.
uint ParameterIndex(uint p, int channel, uint k, uint rowLength)
{
    return p * rowLength + KXClampFlat(9 * channel + int(k), rowLength);
}

// One bin's term of a log-sum: (h / T) x log2(h / T + 1e-9).
float LogSumTerm(int count, float divisor)
{
    precise float f = float(count) / divisor;
    precise float term = f * log2(f + 0.000000001);
    return term;
}

#endif
