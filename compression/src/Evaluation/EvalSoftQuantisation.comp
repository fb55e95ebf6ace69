#version 460
#extension GL_GOOGLE_include_directive : require
// Kernel 18: soft quantisation of every set. The companded value is not rounded: a symbol is its
// truncation past the dead zone, and every coefficient is also dequantised back (ignoring the dead
// zone).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "Runtime/KernixCommon.glsl"
#include "Evaluation/ParameterEvaluation.glsl"

layout(set = 1, binding = 0, std430) writeonly buffer Symbols { int symbols[]; };
layout(set = 1, binding = 1, std430) writeonly buffer Dequantised { float dequantised[]; };
layout(set = 1, binding = 2, std430) readonly buffer SampleChannels { int sampleChannels[]; };
layout(set = 1, binding = 3, std430) readonly buffer ParameterSets { float parameterSets[]; };
layout(set = 1, binding = 4, std430) readonly buffer Coefficients { float coefficients[]; };
layout(set = 1, binding = 5, std430) readonly buffer Exponents { int exponents[]; };

void main()
{
    uint n = kx.sampleCount, sets = kx.setCount, rowLength = kx.rowLength;
    uint g = KXGroupIndex();
    uint groupsPerSet = CeilDiv(n, 8u);
    uint p = g / groupsPerSet;
    uint b = (g % groupsPerSet) * 8u + gl_LocalInvocationID.z;
    uint fu = gl_LocalInvocationID.y;
    uint fv = gl_LocalInvocationID.x;
    if (p >= sets || b >= n) {
        return;
    }
    int channel = sampleChannels[b];
    float slope = parameterSets[ParameterIndex(p, channel, 1u, rowLength)];
    float base = parameterSets[ParameterIndex(p, channel, 2u, rowLength)];
    float stepExponent = parameterSets[ParameterIndex(p, channel, 3u, rowLength)];
    float strength = parameterSets[ParameterIndex(p, channel, 4u, rowLength)];
    float deadZoneExponent = parameterSets[ParameterIndex(p, channel, 6u, rowLength)];
    float amp = KXExponentAmplitude(exponents[p * n + b]); // no lower bound: the exponent is at least 30
    for (uint fw = 0u; fw < 8u; ++fw) {
        uint at = VoxelIndex(p, b, n, fu, fv, fw);
        precise float rn = sqrt(float(fu * fu + fv * fv + fw * fw)) * KX_RADIUS_SCALE;
        precise float step = KXPow(slope * rn + base, stepExponent);
        precise float q = coefficients[at] / step;
        precise float a = abs(q) / amp;
        precise float qf = clamp(sign(q) * (127.0 / strength) * (1.0 - KXPow(1.0 - strength, a)), -127.0, 127.0);
        symbols[at] = abs(qf) > 127.0 * KXPow(rn, deadZoneExponent) ? int(qf) : 0;
        precise float restored = sign(qf) * step * amp * log2(1.0 - abs(qf) * strength * 0.007874016) / log2(1.0 - strength);
        dequantised[at] = restored;
    }
}
