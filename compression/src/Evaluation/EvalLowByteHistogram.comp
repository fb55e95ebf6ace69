#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 29: histogram of the low bytes of the block exponents of every set.

int ExponentByte(int e)
{
    return e & 255;
}

#include "Evaluation/ExponentByteHistogram.glsl"
