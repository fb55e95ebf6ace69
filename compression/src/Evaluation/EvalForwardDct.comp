#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 16: forward 3-D DCT of the prepared values of every set and block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Coefficients { float target[]; };
layout(set = 1, binding = 1, std430) readonly buffer Prepared { float source[]; };

void Transform8(inout float v[8])
{
    KXForwardDct8(v);
}

#include "Evaluation/SeparableBlockTransform.glsl"
