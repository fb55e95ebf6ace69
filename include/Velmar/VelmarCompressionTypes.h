/* Plain records that a host hands to the compression exports. C11; usable from C++, where they live in
 * Velmar::QM::Compression. Little-endian, 64-bit pointers. */
#ifndef VELMAR_COMPRESSION_TYPES_H
#define VELMAR_COMPRESSION_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include <Velmar/VelmarCommon.h>

#define VELMAR_COMPRESSION_MAX_CHANNEL_COUNT 8
/* Voxels of one 8 x 8 x 8 channel block. */
#define VELMAR_COMPRESSION_BLOCK_VOXEL_COUNT 512
/* Largest voxel magnitude a frame may hold: the largest finite half float, since decoded voxels are
 * 16-bit floats. */
#define VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE 65504.0f
/* The lower end, from the same half floats; frames are not refused for it. From the smallest normal
 * half float (2^-14) down, a decoded voxel's step no longer shrinks with its magnitude but stays 2^-24,
 * so precision falls off: a smooth channel whose largest magnitude is 1e-6 comes back at about 30 dB,
 * one of 1e-7 at about 10 dB. A decoded voxel below VELMAR_COMPRESSION_MIN_NONZERO_VOXEL_MAGNITUDE
 * (2^-24, the smallest half float) is 0 (or, from 2^-25 up, 2^-24 on a device that rounds to nearest),
 * so a channel whose largest magnitude is below it decodes as zeros. A host with a channel of tiny
 * values scales it (by a power of two, say) before compressing and scales the decoded voxels back. */
#define VELMAR_COMPRESSION_MIN_NORMAL_VOXEL_MAGNITUDE 6.103515625e-5f
#define VELMAR_COMPRESSION_MIN_NONZERO_VOXEL_MAGNITUDE 5.9604644775390625e-8f

#ifdef __cplusplus
namespace Velmar {
namespace QM {
namespace Compression {
class CompressorFactory;
class Compressor;
class FrameManager;
#else
typedef struct CompressorFactory CompressorFactory;
typedef struct Compressor Compressor;
typedef struct FrameManager FrameManager;
#endif

/* How frame numbers map to the stored frames of a sequence: frame i of the file has the number
 * sequenceStartIndex + i x sequenceIndexIncrement, played at framerateNumerator / framerateDenominator
 * frames per second. */
typedef struct FrameMapping {
    uint32_t framerateNumerator;
    uint32_t framerateDenominator;
    int32_t sequenceStartIndex;
    uint32_t sequenceIndexIncrement;
} FrameMapping;

/* One 8 x 8 x 8 block position of a frame and the channel blocks stored for it. The spatial blocks of
 * a frame list their channel blocks without gaps: the first starts at channel block 0 and each next one
 * where the previous one ends. Bit c of channelMask is set when channel c has a channel block here; the
 * block's channel blocks are those channels in ascending order. No two blocks of a frame share a
 * position. */
typedef struct SpatialBlockInfo {
    int32_t blockX; /* 0 to 511 */
    int32_t blockY;
    int32_t blockZ;
    int32_t firstChannelBlockIndex;
    int32_t channelMask;
    int32_t channelBlockCount; /* 0 to 8: the bits set in channelMask */
} SpatialBlockInfo;

/* stats: [0] and [1] bound the channel's values, the larger magnitude of the two being its range; [2]
 * and [3] are its largest and most negative value: the channel is coded without sign when [2] is
 * positive and 0.01 x [2] > |[3]|, and its negative values then decode as 0. The compressor holds the
 * stats against the frame's values: a range that falls short of their largest magnitude, or exceeds
 * a non-zero one more than 1000 times (quiet blocks would lose their values), is replaced by that
 * magnitude, and negative values beyond what the sign rule lets pass make the channel signed. */
typedef struct SparseFrameChannel {
    const char* name;
    float gridTransform[16]; /* 4 x 4 matrix, stored unchanged */
    float stats[4];
    uint8_t reserved[8];
} SparseFrameChannel;

/* One frame: channelBlockCount blocks of 512 floats in channelBlockData, the channel of each in
 * channelIndices. A frame without channel blocks is stored as an empty frame. */
typedef struct SparseFrame {
    int32_t blockBoundsMin[3];
    int32_t blockBoundsMax[3]; /* every channel's block grid is blockBoundsMax + 1 blocks per axis */
    uint64_t spatialBlockCount;
    const SpatialBlockInfo* spatialBlocks;
    uint64_t channelBlockCount;
    const float* channelBlockData;
    const int32_t* channelIndices;
    uint64_t channelCount;
    const SparseFrameChannel* channels;
    uint64_t originalSize; /* bytes of the frame's uncompressed source */
} SparseFrame;

typedef struct CompressFrameDesc {
    const SparseFrame* sparseFrame;
} CompressFrameDesc;

VELMAR_STATIC_ASSERT(sizeof(FrameMapping) == 16, "FrameMapping is four 32-bit words");
VELMAR_STATIC_ASSERT(offsetof(FrameMapping, framerateDenominator) == 4, "FrameMapping.framerateDenominator at 4");
VELMAR_STATIC_ASSERT(offsetof(FrameMapping, sequenceStartIndex) == 8, "FrameMapping.sequenceStartIndex at 8");
VELMAR_STATIC_ASSERT(offsetof(FrameMapping, sequenceIndexIncrement) == 12, "FrameMapping.sequenceIndexIncrement at 12");
VELMAR_STATIC_ASSERT(sizeof(SpatialBlockInfo) == 24, "SpatialBlockInfo is 24 bytes");
VELMAR_STATIC_ASSERT(offsetof(SpatialBlockInfo, firstChannelBlockIndex) == 12, "SpatialBlockInfo.firstChannelBlockIndex at 12");
VELMAR_STATIC_ASSERT(offsetof(SpatialBlockInfo, channelMask) == 16, "SpatialBlockInfo.channelMask at 16");
VELMAR_STATIC_ASSERT(offsetof(SpatialBlockInfo, channelBlockCount) == 20, "SpatialBlockInfo.channelBlockCount at 20");
VELMAR_STATIC_ASSERT(sizeof(SparseFrameChannel) == 96, "SparseFrameChannel is 96 bytes");
VELMAR_STATIC_ASSERT(offsetof(SparseFrameChannel, gridTransform) == 8, "SparseFrameChannel.gridTransform at 8");
VELMAR_STATIC_ASSERT(offsetof(SparseFrameChannel, stats) == 72, "SparseFrameChannel.stats at 72");
VELMAR_STATIC_ASSERT(offsetof(SparseFrameChannel, reserved) == 88, "SparseFrameChannel.reserved at 88");
VELMAR_STATIC_ASSERT(sizeof(SparseFrame) == 88, "SparseFrame is 88 bytes");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, blockBoundsMax) == 12, "SparseFrame.blockBoundsMax at 12");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, spatialBlockCount) == 24, "SparseFrame.spatialBlockCount at 24");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, spatialBlocks) == 32, "SparseFrame.spatialBlocks at 32");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, channelBlockCount) == 40, "SparseFrame.channelBlockCount at 40");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, channelBlockData) == 48, "SparseFrame.channelBlockData at 48");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, channelIndices) == 56, "SparseFrame.channelIndices at 56");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, channelCount) == 64, "SparseFrame.channelCount at 64");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, channels) == 72, "SparseFrame.channels at 72");
VELMAR_STATIC_ASSERT(offsetof(SparseFrame, originalSize) == 80, "SparseFrame.originalSize at 80");
VELMAR_STATIC_ASSERT(sizeof(CompressFrameDesc) == 8, "CompressFrameDesc is one pointer");

#ifdef __cplusplus
} /* namespace Compression */
} /* namespace QM */
} /* namespace Velmar */
#endif

#endif /* VELMAR_COMPRESSION_TYPES_H */
