#version 460
// The Shannon entropy of each header histogram in bits per spatial block, at least 1.
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;
#include "Runtime/KernixCommon.glsl"


layout(set = 1, binding = 0, std430) buffer HeaderEntropies { float entropies[]; };
layout(set = 1, binding = 1, std430) buffer ChunkScalars { int chunkScalars[]; };
layout(set = 1, binding = 2, std430) buffer HeaderHistograms { int histograms[]; };

void main()
{
    uint g = KXGroupIndex();
    uint k = g * 8u + gl_LocalInvocationID.x;
    if (k >= 8u) {
        return;
    }
    float total = float(chunkScalars[1]);
    float h = 0.0;
    for (uint v = 0u; v < 512u; ++v) {
        // No blocks counted means no probabilities, not a division by zero.
        float p = total != 0.0 ? float(histograms[k * 512u + v]) / total : 0.0;
        h = fma(log2(p + uintBitsToFloat(0x3089705Fu) /* 1e-9 */), p, h);
    }
    entropies[k] = max(-h, 1.0);
}
