// Writes the frame validation fuzzer's starting corpus into a directory: host frame records that the
// pass must refuse and ones it accepts, among them the hostile cases met so far.
#include "FrameRecordInput.h"

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Velmar::Fuzz;

// `spatialBlocks` blocks of `channels` channels laid out along x, y, z, masks repeating.
FrameRecordSpec Frame(uint64_t channels, uint64_t spatialBlocks, std::vector<uint8_t> masks = {})
{
    FrameRecordSpec spec;
    spec.channelCount = channels;
    spec.spatialBlockCount = spatialBlocks;
    spec.masks = std::move(masks);
    // The z bound comes from integer division: 12 blocks give 12 / 64 = 0, and 64 blocks give 1.
    spec.boundsMax = {7, 7, int32_t(spatialBlocks / 64)};
    // At most MAX_CHANNELS channel specs are built, so a seed such as nine_channels states more
    // channels than it has specs.
    for (uint64_t c = 0; c < std::min(channels, MAX_CHANNELS); ++c) {
        ChannelSpec& channel = spec.channels.emplace_back();
        channel.name = "channel" + std::to_string(c);
    }
    return spec;
}

// Three channels, twelve spatial blocks with masks 7, 1, 6, 4 (21 channel blocks).
FrameRecordSpec ValidFrame()
{
    // The repeating masks hold 3, 1, 2 and 1 bits, 7 per round of four blocks, and twelve blocks
    // make three rounds.
    return Frame(3, 12, {7, 1, 6, 4});
}

FrameRecordSpec WithBlockEdits(FrameRecordSpec spec, std::vector<BlockEdit> edits)
{
    // Replaces any earlier edits instead of adding to them.
    spec.blockEdits = std::move(edits);
    return spec;
}

// Every channel's values from the palette, with the stats given.
FrameRecordSpec WithValues(FrameRecordSpec spec, std::vector<float> palette, std::array<float, 4> stats)
{
    // One palette serves the whole frame, while the stats are copied into every built channel
    // spec.
    spec.palette = std::move(palette);
    for (ChannelSpec& channel : spec.channels)
        channel.stats = stats;
    return spec;
}

FrameRecordSpec WithNames(FrameRecordSpec spec, const std::vector<std::string>& names)
{
    for (size_t c = 0; c < names.size(); ++c)
        spec.channels.at(c).name = names[c];
    return spec;
}

FrameRecordSpec WithNulls(uint8_t nulls)
{
    // Starting from ValidFrame leaves the null flags as the only difference from the accepted
    // seed.
    FrameRecordSpec spec = ValidFrame();
    spec.nulls = nulls;
    return spec;
}

// The block edits below read as {block, field, value}, with blocks 0 to 11 for ValidFrame's twelve
// blocks.
enum Field : uint8_t { X, Y, Z, FIRST, MASK, COUNT };

struct Seed {
    // Becomes the file name with ".frame" added, so each name must differ or a later seed
    // overwrites an earlier file.
    const char* name;
    std::function<FrameRecordSpec()> make;
};

const float FLT_BIG = std::numeric_limits<float>::max();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
const float INFINITE = std::numeric_limits<float>::infinity();

const Seed SEEDS[] = {
    // Accepted.
    {"valid_three_channels", [] { return ValidFrame(); }},
    {"one_channel", [] { return Frame(1, 8); }},
    {"eight_channels", [] { return Frame(8, 3, {255, 1, 128}); }},
    {"spatial_block_without_channel_blocks", [] { return Frame(2, 4, {3, 0, 1, 2}); }},
    {"largest_coordinate_and_bound",
     [] {
         // X 511 and bound 65534 sit exactly at the fuzzer's COORDINATE_LIMIT and BOUND_LIMIT, the
         // top of the accepted ranges.
         FrameRecordSpec spec = WithBlockEdits(ValidFrame(), {{11, X, 511}});
         spec.boundsMax[0] = 65534;
         return spec;
     }},
    {"name_of_65535_bytes",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.channels[1].nameKind = NameKind::Long;
         // A longExtra of 1 gives the 65535-byte name that NAME_LENGTH_LIMIT still allows;
         // name_of_65536_bytes uses 2 to go one byte over.
         spec.channels[1].longExtra = 1;
         return spec;
     }},
    {"names_that_differ_in_one_byte", [] { return WithNames(ValidFrame(), {"c0", "C0", "c0\xff"}); }},
    {"empty_frame", [] { return Frame(0, 0); }},
    {"empty_frame_with_spatial_blocks",
     [] {
         // Every block has mask 0, so there are no channel blocks and the fuzzer stops before
         // CheckAccepted.
         FrameRecordSpec spec = Frame(2, 5, {0});
         return spec;
     }},
    {"largest_original_size",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.originalSize = UINT64_MAX;
         return spec;
     }},
    {"explicit_rows_and_indices",
     [] {
         FrameRecordSpec spec = Frame(2, 3);
         spec.explicitBlocks = 1;
         // Rows follow the Field order: the masks 3, 1 and 2 give 2 + 1 + 1 = 4 channel blocks
         // starting at 0, 2 and 3, and the indices 0, 1, 0, 1 name each mask's set bits in turn.
         spec.rows = {{{0, 0, 0, 0, 3, 2}}, {{1, 0, 0, 2, 1, 1}}, {{0, 1, 0, 3, 2, 1}}};
         spec.explicitIndices = 1;
         spec.indices = {0, 1, 0, 1};
         return spec;
     }},
    // Chunk edges with a small limit: seven blocks of two channel blocks and one of one reach 15.
    {"chunk_limit_reached_exactly",
     [] {
         FrameRecordSpec spec = Frame(2, 8, {3, 3, 3, 3, 3, 3, 3, 1});
         spec.chunkLimit = 15;
         return spec;
     }},
    {"eight_channels_in_chunks_of_eight",
     [] {
         FrameRecordSpec spec = Frame(8, 64);
         // The fuzzer raises any chunk limit below MAX_CHANNELS to MAX_CHANNELS, so this sits at
         // that floor.
         spec.chunkLimit = 8;
         return spec;
     }},
    {"two_channels_in_chunks_of_nine",
     [] {
         // Masks of 2, 1, 1, 2 and 0 bits repeat over 64 blocks: twelve rounds of 6 plus 2 + 1 + 1
         // + 2 make 78 channel blocks, and an odd limit of 9 cannot be filled evenly by two-block
         // runs.
         FrameRecordSpec spec = Frame(2, 64, {3, 1, 2, 3, 0});
         spec.chunkLimit = 9;
         return spec;
     }},
    // Values and stats that a host may state; some must be coded as the data needs, some refused.
    {"ranges_50_times_too_wide", [] { return WithValues(ValidFrame(), {-1.0f, 0.5f, 1.0f}, {-50, 50, 50, -50}); }},
    {"signed_values_with_unsigned_stats", [] { return WithValues(ValidFrame(), {-2, -1, 0, 1, 2}, {0, 2, 2, 0}); }},
    {"pressure_in_pascals",
     [] { return WithValues(ValidFrame(), {100325.0f, 101325.0f, 102325.0f}, {100325, 102325, 102325, 100325}); }},
    {"values_of_1e6", [] { return WithValues(ValidFrame(), {1e6f, -1e6f, 0.0f}, {-1e6f, 1e6f, 1e6f, -1e6f}); }},
    {"values_of_1e38", [] { return WithValues(ValidFrame(), {1e38f, 0.0f}, {0, 1e38f, 1e38f, 0}); }},
    {"blocks_of_flt_max", [] { return WithValues(ValidFrame(), {FLT_BIG, -FLT_BIG}, {-FLT_BIG, FLT_BIG, FLT_BIG, -FLT_BIG}); }},
    {"largest_half_float", [] { return WithValues(ValidFrame(), {65504.0f, -65504.0f}, {-65504, 65504, 65504, -65504}); }},
    {"stats_1e4_times_the_data", [] { return WithValues(ValidFrame(), {-1.0f, 1.0f}, {-1e4f, 1e4f, 1e4f, -1e4f}); }},
    {"stats_of_1e38", [] { return WithValues(ValidFrame(), {-1.0f, 1.0f}, {-1e38f, 1e38f, 1e38f, -1e38f}); }},
    {"signed_range_above_half_flt_max",
     [] { return WithValues(ValidFrame(), {-1.0f, 1.0f}, {-2e38f, 2e38f, 2e38f, -2e38f}); }},
    {"nan_stats", [] { return WithValues(ValidFrame(), {-1.0f, 1.0f}, {NOT_A_NUMBER, NOT_A_NUMBER, 1, -1}); }},
    // Refused: counts.
    {"nine_channels", [] { return Frame(9, 4); }},
    {"nine_channels_of_an_empty_frame", [] { return Frame(9, 0); }},
    {"no_channel_with_channel_blocks",
     [] {
         FrameRecordSpec spec = Frame(0, 4);
         // With no channels, any channel block is more than the frame can hold.
         spec.channelBlockDelta = 4;
         return spec;
     }},
    {"no_spatial_block_with_channel_blocks",
     [] {
         FrameRecordSpec spec = Frame(1, 0);
         spec.channelBlockDelta = 3;
         return spec;
     }},
    {"channel_blocks_beyond_2_to_24",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.channelBlockCountMode = 1;
         // One past the FILE_CHANNEL_BLOCK_LIMIT that the fuzzer requires of an accepted frame.
         spec.channelBlockCount = FILE_CHANNEL_BLOCK_LIMIT + 1;
         return spec;
     }},
    {"channel_block_count_of_all_ones",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.channelBlockCountMode = 1;
         spec.channelBlockCount = UINT64_MAX;
         return spec;
     }},
    {"spatial_blocks_beyond_2_to_31",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // 2^31 is one more than the largest int32_t, so this count cannot be narrowed to 32
         // signed bits.
         spec.spatialBlockCount = uint64_t(1) << 31;
         return spec;
     }},
    {"ranges_end_before_the_last_channel_block",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // A delta of +1 and -1 in this seed and the next gives the two sides of a mismatch
         // between the stated count and the ranges.
         spec.channelBlockDelta = 1;
         return spec;
     }},
    {"ranges_end_after_the_last_channel_block",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.channelBlockDelta = -1;
         return spec;
     }},
    // Refused: null pointers and names.
    {"null_desc", [] { return WithNulls(NULL_DESC); }},
    {"null_frame", [] { return WithNulls(NULL_FRAME); }},
    {"null_spatial_blocks", [] { return WithNulls(NULL_SPATIAL_BLOCKS); }},
    {"null_voxels", [] { return WithNulls(NULL_VOXELS); }},
    {"null_channel_indices", [] { return WithNulls(NULL_CHANNEL_INDICES); }},
    {"null_channels", [] { return WithNulls(NULL_CHANNELS); }},
    {"null_facts", [] { return WithNulls(NULL_FACTS); }},
    {"null_name",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // Channel 1 is in the middle, so entries before and after it are still read.
         spec.channels[1].nameKind = NameKind::Null;
         return spec;
     }},
    {"name_of_65536_bytes",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.channels[2].nameKind = NameKind::Long;
         // One byte past NAME_LENGTH_LIMIT.
         spec.channels[2].longExtra = 2;
         return spec;
     }},
    {"two_channels_of_one_name", [] { return WithNames(ValidFrame(), {"c0", "c0", "c2"}); }},
    {"three_channels_of_one_name", [] { return WithNames(ValidFrame(), {"v", "v", "v"}); }},
    {"two_long_names_alike",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // Channels 0 and 2 get the same kind and extra length, so their long names match.
         for (size_t c : {0, 2}) {
             spec.channels[c].nameKind = NameKind::Long;
             spec.channels[c].longExtra = 1;
         }
         return spec;
     }},
    // Refused: transforms, bounds and coordinates.
    {"zero_grid_transform",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // The transform is left as built, unlike the next seed, which fills it with NaN.
         spec.channels[0].explicitTransform = 1;
         return spec;
     }},
    {"nan_grid_transform",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.channels[2].explicitTransform = 1;
         spec.channels[2].transform.fill(NOT_A_NUMBER);
         return spec;
     }},
    {"negative_bound",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // The fuzzer requires each bound to be at least 0.
         spec.boundsMax[1] = -1;
         return spec;
     }},
    {"block_grid_beyond_u16",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // One above BOUND_LIMIT, so the grid size bound + 1 no longer fits in a u16.
         spec.boundsMax[0] = 65535;
         return spec;
     }},
    {"block_beyond_bounds",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // Frame sets the x bound to 7, and twelve blocks laid along x put one at x 7, past this
         // bound.
         spec.boundsMax[0] = 6;
         return spec;
     }},
    {"negative_coordinate", [] { return WithBlockEdits(ValidFrame(), {{3, Y, -1}}); }},
    {"coordinate_512",
     [] {
         // Z 512 is one above the 9-bit limit of 511; raising the z bound to 600 keeps the bound
         // from being the reason for refusal.
         FrameRecordSpec spec = WithBlockEdits(ValidFrame(), {{5, Z, 512}});
         spec.boundsMax[2] = 600;
         return spec;
     }},
    {"two_blocks_at_one_position", [] { return WithBlockEdits(ValidFrame(), {{9, X, 2}, {9, Y, 0}}); }},
    // Refused: channel block ranges, masks and channel indices.
    {"gap_between_ranges", [] { return WithBlockEdits(ValidFrame(), {{4, FIRST, 9}}); }},
    {"first_range_not_at_zero", [] { return WithBlockEdits(ValidFrame(), {{0, FIRST, 1}}); }},
    {"overlapping_ranges", [] { return WithBlockEdits(ValidFrame(), {{2, FIRST, 3}}); }},
    {"first_channel_block_of_int32_max", [] { return WithBlockEdits(ValidFrame(), {{11, FIRST, INT32_MAX}}); }},
    {"negative_channel_block_count", [] { return WithBlockEdits(ValidFrame(), {{11, COUNT, -1}}); }},
    {"nine_channel_blocks_in_a_block", [] { return WithBlockEdits(ValidFrame(), {{11, COUNT, 9}}); }},
    {"mask_bit_above_the_channels", [] { return WithBlockEdits(ValidFrame(), {{1, MASK, 1 | 8}}); }},
    {"negative_mask", [] { return WithBlockEdits(ValidFrame(), {{1, MASK, int32_t(0x80000001u)}}); }},
    {"mask_disagrees_with_count", [] { return WithBlockEdits(ValidFrame(), {{1, MASK, 3}}); }},
    {"channel_index_not_the_masks_channel",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // ValidFrame's indices run 0, 1, 2, 0, 1, 2, 1, 2, ... from masks 7, 1 and 6, so position
         // 4 should be 1, not 0.
         spec.indexEdits = {{4, 0}};
         return spec;
     }},
    {"channel_indices_out_of_order",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // Swapping the first two gives 1, 0 where mask 7 needs 0, 1.
         spec.indexEdits = {{0, 1}, {1, 0}};
         return spec;
     }},
    {"channel_index_out_of_range",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // Position 20 is the last of the 21 channel blocks, and 3 is past the three channels 0 to
         // 2.
         spec.indexEdits = {{20, 3}};
         return spec;
     }},
    // Refused: voxels that are not numbers.
    {"nan_voxel",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // Counting 512 voxels per channel block, this lands inside channel block 5.
         spec.voxelEdits = {{512 * 5 + 17, NOT_A_NUMBER}};
         return spec;
     }},
    {"infinite_voxel",
     [] {
         FrameRecordSpec spec = ValidFrame();
         // On the same count, this is the last voxel of the 21 channel blocks, and the next seed
         // takes the first.
         spec.voxelEdits = {{512 * 21 - 1, INFINITE}};
         return spec;
     }},
    {"negative_infinite_voxel",
     [] {
         FrameRecordSpec spec = ValidFrame();
         spec.voxelEdits = {{0, -INFINITE}};
         return spec;
     }},
};

} // namespace

int main(int argc, char** argv)
{
    // Any other argument count prints the usage and exits with 2, so that status is kept apart
    // from write failures.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : SEEDS) {
        const std::vector<uint8_t> bytes = WriteFrameRecordSpec(seed.make());
        // The directory must already exist; if it does not, the stream fails and the check below
        // reports it.
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".frame";
        // Opening an existing file truncates it, so running again replaces each seed.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Checked after the write, so a failure to open and a failure to write both end the run
        // with 1, leaving the files already written.
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
