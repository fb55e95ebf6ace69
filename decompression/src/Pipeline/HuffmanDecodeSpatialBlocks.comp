#version 460
#extension GL_GOOGLE_include_directive : require
// One invocation per spatial block of the request: decodes its header, writes its three info words
// and locates each of its channel blocks for the channel-block decoder. The info words are laid out
// as SpatialBlockInfoWords.h (encoding) says; the C++ readers use that header, and the kernel tests
// hold this program to it.

layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;

#include "HuffmanDecodeSpatialBlocksBindings.glsl"

#include "HuffmanSymbolDecode.glsl"

const uint MAX_BIT_COUNT = 0xFFFFFFu;
const uint NO_CHANNEL = 15u; // more channel blocks than set mask bits

void main()
{
    // Beyond 65535 groups the dispatch wraps into rows of full width.
    uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    if (i >= decode.spatialBlocksCount || i >= uint(spatialBlockBitOffsets.length()) ||
        i >= uint(spatialBlockBitCounts.length())) {
        return;
    }
    uint start = spatialBlockBitOffsets[i] - decode.baseBitOffset;
    uint p = start;
    uint x = DecodeSymbol(0u, p);
    uint y = DecodeSymbol(1u, p);
    uint z = DecodeSymbol(2u, p);
    uint b0 = DecodeSymbol(3u, p);
    uint b1 = DecodeSymbol(4u, p);
    uint b2 = DecodeSymbol(5u, p);
    uint mask = DecodeSymbol(7u, p);
    uint count = DecodeSymbol(6u, p);
    uint first = b0 | (b1 << 8u) | (b2 << 16u);

    uint info = outputs.perSpatialBlockInfoOffset + 3u * i;
    uint infoLength = uint(perSpatialBlockInfo.length());
    if (info < infoLength && infoLength - info >= 3u) {
        perSpatialBlockInfo[info] = (x & 1023u) | ((y & 1023u) << 10u) | ((z & 1023u) << 20u);
        perSpatialBlockInfo[info + 1u] = first;
        perSpatialBlockInfo[info + 2u] = mask;
    }

    uint offsetsLength = uint(channelBlockBitOffsets.length());
    uint decodeInfoBlocks = uint(channelBlockDecodeInfo.length()) / 2u;
    uint remaining = mask;
    for (uint j = 0u; j < count; ++j) {
        // Channel blocks outside the request (or a header naming blocks that do not exist) end the walk.
        uint r = first - decode.firstChannelBlockIndex + j;
        if (first < decode.firstChannelBlockIndex || r >= decode.channelBlocksCount || r >= offsetsLength ||
            r >= decodeInfoBlocks) {
            break;
        }
        uint offset = channelBlockBitOffsets[r];
        bool last = j + 1u == count || r + 1u >= decode.channelBlocksCount || r + 1u >= offsetsLength;
        uint endOffset = last ? spatialBlockBitCounts[i] : channelBlockBitOffsets[r + 1u];
        uint bitCount = endOffset >= offset ? min(endOffset - offset, MAX_BIT_COUNT) : 0u;
        uint channel = NO_CHANNEL;
        if (remaining != 0u) {
            channel = uint(findLSB(remaining));
            remaining &= remaining - 1u;
        }
        channelBlockDecodeInfo[2u * r] = bitCount | (channel << 24u) | ((j & 15u) << 28u);
        channelBlockDecodeInfo[2u * r + 1u] = offset + start;
    }
}
