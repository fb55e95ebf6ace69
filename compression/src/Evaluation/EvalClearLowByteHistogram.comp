#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 28: clears the histogram of the low exponent bytes of every set.

const uint BINS = 256u;

#include "Evaluation/ClearEvaluationHistogram.glsl"
