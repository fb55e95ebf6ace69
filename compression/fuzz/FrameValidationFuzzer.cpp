// Host frame records built from arbitrary bytes (FrameRecordInput.h) through the validation pass that
// runs before any GPU work. A refusal must be VRHI_INVALID_ARGUMENT. A record that passes must keep every
// index the compression flow reads inside the host's arrays and the flow's tensors: the pass is the
// flow's only defence, and the kernels clamp what lies outside instead of reporting it.
#include "FrameRecordInput.h"

#include "Flow/SparseVolume.h"
#include "Frontend/FrameValidation.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Velmar::Fuzz;
using namespace Velmar::QM::Compression;

// Largest block coordinate: the header symbols hold 9 bits.
constexpr int32_t COORDINATE_LIMIT = 511;
// Largest blockBoundsMax: the block grid size (bound + 1) is a non-zero u16.
constexpr int32_t BOUND_LIMIT = 65534;
constexpr size_t NAME_LENGTH_LIMIT = 0xFFFF;

[[noreturn]] void Broken(const char* rule, uint64_t at)
{
    std::fprintf(stderr, "accepted frame breaks \"%s\" at %" PRIu64 "\n", rule, at);
    std::abort();
}

#define REQUIRE(rule, at)          \
    do {                           \
        if (!(rule))               \
            Broken(#rule, (at));   \
    } while (false)

// The chunks of the flow: consecutive runs covering the frame, each within the batch tensors' rows,
// and every spatial block's channel blocks inside its own chunk (the kernels read them as chunk rows).
void CheckChunks(const SparseVolumeSource& source, uint32_t limit)
{
    const SparseFrame& frame = *source.frame;
    const uint64_t batchRows = std::min<uint64_t>(limit, frame.channelBlockCount);
    uint64_t nextSpatial = 0;
    uint64_t nextChannel = 0;
    for (const BlockChunk& chunk : BuildBlockChunks(source, limit)) {
        REQUIRE(chunk.firstSpatialBlock >= 0 && uint64_t(chunk.firstSpatialBlock) == nextSpatial, nextSpatial);
        REQUIRE(chunk.firstChannelBlock >= 0 && uint64_t(chunk.firstChannelBlock) == nextChannel, nextSpatial);
        REQUIRE(chunk.spatialBlockCount >= 1 && uint64_t(chunk.spatialBlockCount) <= limit, nextSpatial);
        REQUIRE(chunk.channelBlockCount >= 0 && uint64_t(chunk.channelBlockCount) <= batchRows, nextSpatial);
        REQUIRE(nextSpatial + uint64_t(chunk.spatialBlockCount) <= frame.spatialBlockCount, nextSpatial);
        REQUIRE(nextChannel + uint64_t(chunk.channelBlockCount) <= frame.channelBlockCount, nextSpatial);
        for (uint64_t s = nextSpatial; s < nextSpatial + uint64_t(chunk.spatialBlockCount); ++s) {
            const SpatialBlockInfo& block = frame.spatialBlocks[s];
            const int64_t row = int64_t(block.firstChannelBlockIndex) - chunk.firstChannelBlock;
            REQUIRE(row >= 0 && row + block.channelBlockCount <= chunk.channelBlockCount, s);
        }
        nextSpatial += uint64_t(chunk.spatialBlockCount);
        nextChannel += uint64_t(chunk.channelBlockCount);
    }
    REQUIRE(nextSpatial == frame.spatialBlockCount, nextSpatial);
    REQUIRE(nextChannel == frame.channelBlockCount, nextChannel);
}

void CheckAccepted(const SparseFrame& frame, const FrameFacts& facts, uint32_t smallChunkLimit)
{
    const uint64_t K = frame.channelCount;
    const uint64_t S = frame.spatialBlockCount;
    const uint64_t N = frame.channelBlockCount;
    // Counts the flow narrows to 32 bits, divides by and sizes its tensors with.
    REQUIRE(K >= 1 && K <= MAX_CHANNELS, K);
    REQUIRE(S >= 1 && S <= N, S);
    REQUIRE(N <= FILE_CHANNEL_BLOCK_LIMIT, N);
    REQUIRE(frame.spatialBlocks != nullptr && frame.channelBlockData != nullptr, 0);
    REQUIRE(frame.channelIndices != nullptr && frame.channels != nullptr, 0);
    for (uint64_t c = 0; c < K; ++c) {
        const char* name = frame.channels[c].name;
        REQUIRE(name != nullptr && std::strlen(name) <= NAME_LENGTH_LIMIT, c);
        // The file keys a channel's parameters by its name.
        for (uint64_t earlier = 0; earlier < c; ++earlier)
            REQUIRE(std::strcmp(frame.channels[earlier].name, name) != 0, c);
    }
    // The decoder places blocks in a grid of blockBoundsMax + 1 blocks per axis.
    for (int axis = 0; axis < 3; ++axis)
        REQUIRE(frame.blockBoundsMax[axis] >= 0 && frame.blockBoundsMax[axis] <= BOUND_LIMIT, uint64_t(axis));

    uint64_t end = 0;
    for (uint64_t b = 0; b < S; ++b) {
        const SpatialBlockInfo& block = frame.spatialBlocks[b];
        const int32_t coordinates[3] = {block.blockX, block.blockY, block.blockZ};
        for (int axis = 0; axis < 3; ++axis)
            REQUIRE(coordinates[axis] >= 0 && coordinates[axis] <= COORDINATE_LIMIT &&
                        coordinates[axis] <= frame.blockBoundsMax[axis],
                    b);
        // Channel blocks follow each other from 0: the chunks and the decoder find them by running sums.
        REQUIRE(block.firstChannelBlockIndex >= 0 && uint64_t(block.firstChannelBlockIndex) == end, b);
        REQUIRE(block.channelBlockCount >= 0 && uint64_t(block.channelBlockCount) <= MAX_CHANNELS, b);
        REQUIRE(end + uint64_t(block.channelBlockCount) <= N, b);
        // The decoder takes each channel block's channel from the mask.
        const auto mask = uint32_t(block.channelMask);
        REQUIRE(block.channelMask >= 0 && mask < (1u << K), b);
        REQUIRE(std::popcount(mask) == block.channelBlockCount, b);
        uint32_t remaining = mask;
        for (int32_t j = 0; j < block.channelBlockCount; ++j) {
            REQUIRE(frame.channelIndices[end + uint64_t(j)] == std::countr_zero(remaining), end + uint64_t(j));
            remaining &= remaining - 1;
        }
        end += uint64_t(block.channelBlockCount);
    }
    REQUIRE(end == N, end);
    // The transform and the parameter estimate index the channel parameters by these.
    for (uint64_t i = 0; i < N; ++i)
        REQUIRE(frame.channelIndices[i] >= 0 && uint64_t(frame.channelIndices[i]) < K, i);

    // What the compressor builds next, as it builds it.
    const SparseVolumeSource source = MakeSparseVolumeSource(frame, facts);
    REQUIRE(source.channelNames.size() == K && source.gridTransforms.size() == K, K);
    REQUIRE(source.channelStats.size() == K, K);
    CheckChunks(source, BLOCK_CHUNK_LIMIT);
    CheckChunks(source, smallChunkLimit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FrameRecordSpec spec = ReadFrameRecordSpec(data, size);
    HostRecord record;
    BuildHostRecord(spec, record);

    FrameFacts facts;
    const ReturnCode status =
        ValidateFrame(record.Desc(spec.nulls), (spec.nulls & NULL_FACTS) != 0 ? nullptr : &facts);
    if (status != VRHI_SUCCESS) {
        REQUIRE(status == VRHI_INVALID_ARGUMENT, uint64_t(status));
        return 0;
    }
    REQUIRE((spec.nulls & (NULL_DESC | NULL_FRAME | NULL_FACTS)) == 0, spec.nulls);
    const SparseFrame& frame = record.frame;
    REQUIRE(frame.channelCount <= MAX_CHANNELS, frame.channelCount);
    // A frame without channel blocks is stored empty: only its original size is read on.
    if (frame.channelBlockCount == 0)
        return 0;
    CheckAccepted(frame, facts, std::max<uint32_t>(uint32_t(MAX_CHANNELS), spec.chunkLimit));
    return 0;
}
