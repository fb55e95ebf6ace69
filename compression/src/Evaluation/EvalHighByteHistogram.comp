#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 32: histogram of the high bytes of the block exponents of every set.

int ExponentByte(int e)
{
    return e >> 8;
}

#include "Evaluation/ExponentByteHistogram.glsl"
