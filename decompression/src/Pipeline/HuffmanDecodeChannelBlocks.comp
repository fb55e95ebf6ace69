#version 460
#extension GL_GOOGLE_include_directive : require
// One invocation per channel block of the request: decodes its scale code and its quantised
// coefficients, written at their coding positions.

layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;

#include "HuffmanDecodeChannelBlocksBindings.glsl"

#include "HuffmanSymbolDecode.glsl"

const uint MAX_COEFFICIENTS = 512u;
const uint LAST_POSITION = 511u;

void main()
{
    // Beyond 65535 groups the dispatch wraps into rows of full width.
    uint k = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    if (k >= decode.channelBlocksCount || k >= uint(channelBlockDecodeInfo.length()) / 2u) {
        return;
    }
    uint start = channelBlockDecodeInfo[2u * k + 1u];
    uint end = start + (channelBlockDecodeInfo[2u * k] & 0xFFFFFFu);
    uint p = start;

    uint low = DecodeSymbol(8u, p);
    uint high = DecodeSymbol(9u, p);
    uint info = outputs.perChannelBlockInfoOffset + k;
    if (info < uint(perChannelBlockInfo.length())) {
        perChannelBlockInfo[info] = (high << 8u) | low;
    }
    low = DecodeSymbol(10u, p);
    high = DecodeSymbol(11u, p);
    uint lastDense = (high << 8u) | low;

    uint base = outputs.perChannelBlockDataOffset + 512u * k;
    uint size = uint(imageSize(decompressionPerChannelBlockData));
    uint position = 0u;
    uint n = 0u;
    // Each value goes out as soon as it is decoded: on CPU devices a local batch array lives in
    // per-invocation memory and costs more than the store.
    for (uint coefficient = 0u; coefficient < MAX_COEFFICIENTS; ++coefficient) {
        uint next;
        if (n <= lastDense) {
            next = n;
        } else {
            uint run = DecodeSymbol(12u, p);
            if (run > 255u) {
                run = (run - 256u) + DecodeSymbol(12u, p) * 128u;
            }
            next = position + 1u + run;
        }
        uint v = DecodeSymbol(13u, p);
        if (next > LAST_POSITION) {
            break;
        }
        position = next;
        uint element = base + position;
        if (element < size) {
            float value = (v & 1u) != 0u ? -float((v + 1u) >> 1u) : float(v >> 1u);
            imageStore(decompressionPerChannelBlockData, int(element), vec4(value));
        }
        if (p >= end) {
            break;
        }
        ++n;
    }
}
