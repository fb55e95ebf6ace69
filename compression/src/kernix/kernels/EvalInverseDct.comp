#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 19: inverse 3-D DCT of the dequantised coefficients of every set and block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "KernixCommon.glsl"
#include "ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Reconstructed { float target[]; };
layout(set = 1, binding = 1, std430) readonly buffer Dequantised { float source[]; };

// Orthonormal 8-point DCT-III.
void Transform8(inout float X[8])
{
    float a1 = X[1] * 3.923141, a2 = X[2] * 3.695518, a3 = X[3] * 3.3258784;
    float a5 = X[5] * 2.222281, a6 = X[6] * 1.5307337, a7 = X[7] * 0.7803613;
    float m53 = a5 - a3, m17 = a1 - a7, s17 = a1 + a7, s35 = a3 + a5;
    float h = (s17 + s35) * 0.25;
    float c26 = (a2 + a6) * 0.5;
    float d17 = s17 - s35, e26 = a2 - a6;
    float E0 = (X[0] + X[4]) * 1.4142135, E1 = (X[0] - X[4]) * 1.4142135;
    float z = (m53 - m17) * 0.19134171;
    float f53 = m53 * 0.65328145 - z;
    float f17 = m17 * 0.27059805 - z;
    float o1 = f17 - h;
    float o2 = d17 * 0.35355338 - o1;
    float o3 = f53 - o2;
    float t = e26 * 0.70710677 - c26;
    float A0 = (E0 + c26) * 0.5, A1 = (E1 + t) * 0.5, A2 = (E1 - t) * 0.5, A3 = (E0 - c26) * 0.5;
    X[0] = (A0 + h) * 0.5;
    X[1] = (A1 + o1) * 0.5;
    X[2] = (A2 + o2) * 0.5;
    X[3] = (A3 + o3) * 0.5;
    X[4] = (A3 - o3) * 0.5;
    X[5] = (A2 - o2) * 0.5;
    X[6] = (A1 - o1) * 0.5;
    X[7] = (A0 - h) * 0.5;
}

#include "SeparableBlockTransform.glsl"
