#version 460
#extension GL_GOOGLE_include_directive : require
// Zeroes the coefficient storage of one chunk: one group of 128 invocations per channel block.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#include "ClearCoefficientsBindings.glsl"

void main()
{
    uint first = clearParameters.perChannelBlockDataOffset + 512u * clearParameters.chunkStart +
                 4u * gl_GlobalInvocationID.x;
    uint size = uint(imageSize(decompressionPerChannelBlockData));
    for (uint e = 0u; e < 4u; ++e) {
        if (first + e < size) {
            imageStore(decompressionPerChannelBlockData, int(first + e), vec4(0.0));
        }
    }
}
