#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 19: inverse 3-D DCT of the dequantised coefficients of every set and block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Reconstructed { float target[]; };
layout(set = 1, binding = 1, std430) readonly buffer Dequantised { float source[]; };

void Transform8(inout float v[8])
{
    KXInverseDct8(v);
}

#include "Evaluation/SeparableBlockTransform.glsl"
