#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 31: clears the histogram of the high exponent bytes of every set.

const uint BINS = 256u;

#include "Evaluation/ClearEvaluationHistogram.glsl"
