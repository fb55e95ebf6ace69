/* Plain records that the decompression exports return to the host. C11; usable from C++, where they
 * live in Velmar::QM::Decompression. */
#ifndef VELMAR_DECOMPRESSION_TYPES_H
#define VELMAR_DECOMPRESSION_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include <Velmar/VelmarCommon.h>
#include <Velmar/VelmarRHI.h>

#define VELMAR_DECOMPRESSION_MAX_CHANNEL_COUNT 8

#ifdef __cplusplus
namespace Velmar {
namespace QM {
namespace Decompression {
class DecompressorFactory;
class Decompressor;
class FormatMapper;
class CompressedFrameContainer;
#  define VELMAR_DECOMPRESSION_RHI_BUFFER ::Velmar::RHI::Buffer
#else
typedef struct DecompressorFactory DecompressorFactory;
typedef struct Decompressor Decompressor;
typedef struct FormatMapper FormatMapper;
typedef struct CompressedFrameContainer CompressedFrameContainer;
#  define VELMAR_DECOMPRESSION_RHI_BUFFER Buffer
#endif

/* Identity and sizes of a sequence. Name pointers belong to the format mapper. */
typedef struct SequenceInfo {
    uint64_t sequenceUUID[2];
    uint32_t maxBlockGridSize[3];
    uint64_t originalSize;
    uint64_t channelsCount;
    const char* channelNames[VELMAR_DECOMPRESSION_MAX_CHANNEL_COUNT];
} SequenceInfo;

/* Playback timing, straight from the sequence header's frame mapping. */
typedef struct PlaybackInfo {
    uint32_t frameCount;
    uint32_t framerateNumerator;
    uint32_t framerateDenominator;
    int32_t sequenceStartIndex;
    uint32_t sequenceIndexIncrement;
} PlaybackInfo;

/* Inclusive range of frame numbers; end < start when the sequence has no frame. */
typedef struct FrameRange {
    int32_t start;
    int32_t end;
} FrameRange;

typedef struct ChannelInfo {
    const char* name;
    float minValue;
    float maxValue;
    float gridTransform[16];
} ChannelInfo;

typedef struct FrameInfo {
    uint64_t channelsCount;
    ChannelInfo channels[VELMAR_DECOMPRESSION_MAX_CHANNEL_COUNT];
    uint32_t spatialBlockCount;
    uint32_t channelBlockCount;
    uint16_t blockGridSize[3];
} FrameInfo;

/* Texts owned by the format mapper (sequence metadata) or the frame container (frame metadata). */
typedef struct MetadataEntry {
    const char* key;
    const char* value;
} MetadataEntry;

/* How many blocks one DecompressFrame call may take. */
typedef struct MaxDimensionsPerSubmit {
    uint64_t maxSpatialBlocks;
    uint64_t maxChannelBlocks;
} MaxDimensionsPerSubmit;

/* stride 0: a formatted buffer of 16-bit floats; 4: a structured buffer of 32-bit words. */
typedef struct BufferRequirements {
    uint64_t size;
    uint64_t stride;
} BufferRequirements;

typedef struct DecompressorResourcesRequirements {
    BufferRequirements decompressionPerChannelBlockData;
    BufferRequirements decompressionPerSpatialBlockInfo;
    BufferRequirements decompressionPerChannelBlockInfo;
} DecompressorResourcesRequirements;

/* The host's three output buffers, created through the decompressor's runtime. Note the order: the
 * per-spatial-block buffer is second in the requirements and third here.
 *
 * What a DecompressFrame call of S spatial blocks leaves in them once the recorded work has run, C
 * being the feedback's channelBlocksCount and each offset the DecompressFrameDesc's offset for that
 * buffer, in its elements:
 * - decompressionPerSpatialBlockInfo: three 32-bit words per spatial block i of the request
 *   (0 <= i < S), from word offset + 3i:
 *     word 0: blockX | blockY << 10 | blockZ << 20, the block's coordinates, 10 bits each;
 *     word 1: the index in the frame of the block's first channel block;
 *     word 2: the channel mask, bit c set when channel c has a channel block here. The block's
 *             channel blocks follow one another from its first, lowest channel first.
 * - decompressionPerChannelBlockInfo: one 32-bit word per covered channel block k (0 <= k < C,
 *   frame index firstChannelBlockIndex + k), at word offset + k: the block's largest value divided
 *   by its channel's maxValue (ChannelInfo; its largest magnitude so divided instead when that
 *   quotient is -0.0001 or less), as the code w from 0 to 65534 that stands for
 *   2^(w * 0.000492678897 - 13.2877121) - 0.0001.
 * - decompressionPerChannelBlockData: 512 16-bit floats per covered channel block k, from element
 *   offset + 512k: the decoded voxels, element a + 8b + 64c for the voxel at (a, b, c) of the block. */
typedef struct DecompressorResources {
    VELMAR_DECOMPRESSION_RHI_BUFFER* decompressionPerChannelBlockData;
    VELMAR_DECOMPRESSION_RHI_BUFFER* decompressionPerChannelBlockInfo;
    VELMAR_DECOMPRESSION_RHI_BUFFER* decompressionPerSpatialBlockInfo;
} DecompressorResources;

/* Decode spatial blocks first to first + count - 1 of a fetched frame. The offsets are bytes into the
 * host's buffers: a multiple of 2 for the channel-block data, of 4 for the two info buffers. */
typedef struct DecompressFrameDesc {
    CompressedFrameContainer* frame;
    uint64_t firstSpatialBlockIndex;
    uint64_t spatialBlocksCount;
    uint64_t decompressionPerChannelBlockDataOffset;
    uint64_t decompressionPerChannelBlockInfoOffset;
    uint64_t decompressionPerSpatialBlockInfoOffset;
} DecompressFrameDesc;

/* The channel blocks that a DecompressFrame call covered and wrote to the host buffers. */
typedef struct DecompressFrameFeedback {
    uint64_t firstChannelBlockIndex;
    uint64_t channelBlocksCount;
} DecompressFrameFeedback;

VELMAR_STATIC_ASSERT(sizeof(SequenceInfo) == 112, "SequenceInfo is 112 bytes");
VELMAR_STATIC_ASSERT(offsetof(SequenceInfo, maxBlockGridSize) == 16, "SequenceInfo.maxBlockGridSize at 16");
VELMAR_STATIC_ASSERT(offsetof(SequenceInfo, originalSize) == 32, "SequenceInfo.originalSize at 32");
VELMAR_STATIC_ASSERT(offsetof(SequenceInfo, channelsCount) == 40, "SequenceInfo.channelsCount at 40");
VELMAR_STATIC_ASSERT(offsetof(SequenceInfo, channelNames) == 48, "SequenceInfo.channelNames at 48");
VELMAR_STATIC_ASSERT(sizeof(PlaybackInfo) == 20, "PlaybackInfo is 20 bytes");
VELMAR_STATIC_ASSERT(offsetof(PlaybackInfo, sequenceIndexIncrement) == 16, "PlaybackInfo.sequenceIndexIncrement at 16");
VELMAR_STATIC_ASSERT(sizeof(FrameRange) == 8, "FrameRange is 8 bytes");
VELMAR_STATIC_ASSERT(sizeof(ChannelInfo) == 80, "ChannelInfo is 80 bytes");
VELMAR_STATIC_ASSERT(offsetof(ChannelInfo, minValue) == 8, "ChannelInfo.minValue at 8");
VELMAR_STATIC_ASSERT(offsetof(ChannelInfo, gridTransform) == 16, "ChannelInfo.gridTransform at 16");
VELMAR_STATIC_ASSERT(sizeof(FrameInfo) == 664, "FrameInfo is 664 bytes");
VELMAR_STATIC_ASSERT(offsetof(FrameInfo, channels) == 8, "FrameInfo.channels at 8");
VELMAR_STATIC_ASSERT(offsetof(FrameInfo, spatialBlockCount) == 648, "FrameInfo.spatialBlockCount at 648");
VELMAR_STATIC_ASSERT(offsetof(FrameInfo, channelBlockCount) == 652, "FrameInfo.channelBlockCount at 652");
VELMAR_STATIC_ASSERT(offsetof(FrameInfo, blockGridSize) == 656, "FrameInfo.blockGridSize at 656");
VELMAR_STATIC_ASSERT(sizeof(MetadataEntry) == 16, "MetadataEntry is 16 bytes");
VELMAR_STATIC_ASSERT(sizeof(MaxDimensionsPerSubmit) == 16, "MaxDimensionsPerSubmit is 16 bytes");
VELMAR_STATIC_ASSERT(sizeof(BufferRequirements) == 16, "BufferRequirements is 16 bytes");
VELMAR_STATIC_ASSERT(sizeof(DecompressorResourcesRequirements) == 48, "DecompressorResourcesRequirements is 48 bytes");
VELMAR_STATIC_ASSERT(sizeof(DecompressFrameFeedback) == 16, "DecompressFrameFeedback is 16 bytes");
VELMAR_STATIC_ASSERT(sizeof(DecompressorResources) == 24, "DecompressorResources is 24 bytes");
VELMAR_STATIC_ASSERT(sizeof(DecompressFrameDesc) == 48, "DecompressFrameDesc is 48 bytes");

#undef VELMAR_DECOMPRESSION_RHI_BUFFER

#ifdef __cplusplus
} /* namespace Decompression */
} /* namespace QM */
} /* namespace Velmar */
#endif

#endif /* VELMAR_DECOMPRESSION_TYPES_H */
