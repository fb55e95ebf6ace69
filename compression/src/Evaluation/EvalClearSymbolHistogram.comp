#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 24: clears the histogram of the non-zero symbols of every set.

const uint BINS = 255u;

#include "Evaluation/ClearEvaluationHistogram.glsl"
