// Every host record field that the file cannot hold is refused with VRHI_INVALID_ARGUMENT before any
// runtime call; a frame that passes is handed on to the GPU flow.
#include "CompressionHost.h"

#include "AnalyticsHeartbeat.h"
#include "Frontend/FrameValidation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace Velmar::QM::Compression {
namespace {

using namespace Testing;

// One case of the refusal suite: a name for the generated test and its failure output, and an edit
// applied to a fresh ValidFrame so that only one field is broken.
struct FrameCase {
    const char* name;
    std::function<void(HostFrame&)> change;
};

// Googletest finds this through argument-dependent lookup, so a failing case prints its name
// instead of the raw bytes of the struct and its std::function.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Three channels, twelve spatial blocks with masks 7, 1, 6, 4, ... (21 channel blocks).
HostFrame ValidFrame()
{
    // The four masks repeat over the twelve blocks and have 3, 1, 2 and 1 bits set, so each group
    // of four blocks holds 7 channel blocks and the frame holds 3 × 7 = 21.
    return MakeHostFrame(12, 3, {7, 1, 6, 4});
}

// Fixture shared by the parameterised refusal cases and the plain tests below; each test gets its
// own session, opened in SetUp.
class FrameChecks : public testing::TestWithParam<FrameCase> {
protected:
    // ASSERT inside SetUp stops the test before its body when the session cannot open, so no case
    // runs against an unopened compressor.
    void SetUp() override { ASSERT_EQ(session.Open(), VRHI_SUCCESS); }
    void TearDown() override { Voxtrel::StopAnalyticsHeartbeat(); }

    // The status of CompressFrame, which must leave no frame manager and make no runtime call.
    ReturnCode Compress(const CompressFrameDesc* desc)
    {
        const size_t callsBefore = session.host.calls.size();
        // The pointer is seeded with a non-null value that is never dereferenced. If CompressFrame
        // returned without writing the out-parameter, the check below would still see 0x1 and
        // fail, so passing proves the refusal clears it.
        FrameManager* manager = reinterpret_cast<FrameManager*>(0x1);
        const ReturnCode status = Velmar_QM_Compression_Compressor_CompressFrame(session.compressor, desc, &manager);
        EXPECT_EQ(manager, nullptr);
        // The recorded call count must not grow, which shows validation finished before anything
        // reached the runtime table.
        EXPECT_EQ(session.host.calls.size(), callsBefore) << "a runtime call before the frame was accepted";
        return status;
    }

    // Holds the compressor under test and the recording host whose calls list the checks count.
    HostSession session;
};

float Nan()
{
    return std::numeric_limits<float>::quiet_NaN();
}

// Each entry breaks one rule of the 21-block frame. FewerChannelBlocks sets 22 spatial blocks, and
// (1 << 24) + 1 is 16777217. ChannelIndexNotTheMasksChannel edits position 4, the first index of
// block 2 (after mask 7's three indices and mask 1's one); block 2's mask 6 needs channel 1 there.
// MaskDisagreesWithCount gives block 1 two mask bits for its single channel block. Voxel offsets
// such as 512 * 5 + 17 pick voxel 17 of channel block 5, with 512 voxels per block. Entries that
// rewrite names call Link afterwards.
const FrameCase INVALID_FRAMES[] = {
    {"NineChannels", [](HostFrame& f) { f.frame.channelCount = 9; }},
    {"NineChannelsOfAnEmptyFrame", [](HostFrame& f) { f = MakeEmptyHostFrame(1); f.frame.channelCount = 9; }},
    {"NoChannelWithBlocks", [](HostFrame& f) { f.frame.channelCount = 0; }},
    {"NoSpatialBlockWithChannelBlocks", [](HostFrame& f) { f.frame.spatialBlockCount = 0; }},
    {"FewerChannelBlocksThanSpatialBlocks", [](HostFrame& f) { f.frame.spatialBlockCount = f.frame.channelBlockCount + 1; }},
    {"MoreChannelBlocksThanTwoTo24", [](HostFrame& f) { f.frame.channelBlockCount = (1u << 24) + 1; }},
    {"NullSpatialBlocks", [](HostFrame& f) { f.frame.spatialBlocks = nullptr; }},
    {"NullChannelBlockData", [](HostFrame& f) { f.frame.channelBlockData = nullptr; }},
    {"NullChannelIndices", [](HostFrame& f) { f.frame.channelIndices = nullptr; }},
    {"NullChannels", [](HostFrame& f) { f.frame.channels = nullptr; }},
    {"NullChannelName", [](HostFrame& f) { f.channels[1].name = nullptr; }},
    {"ChannelNameBeyond65535Bytes", [](HostFrame& f) { f.names[2] = std::string(65536, 'n'); f.Link(); }},
    // The decoder could not tell the two apart, nor keep their parameters apart.
    {"TwoChannelsOfOneName", [](HostFrame& f) { f.names = {"c0", "c0", "c2"}; f.Link(); }},
    {"FirstAndLastChannelOfOneName", [](HostFrame& f) { f.names = {"v", "w", "v"}; f.Link(); }},
    {"ThreeChannelsOfOneName", [](HostFrame& f) { f.names = {"v", "v", "v"}; f.Link(); }},
    {"TwoEmptyNames", [](HostFrame& f) { f.names = {"", "a", ""}; f.Link(); }},
    {"ZeroGridTransform", [](HostFrame& f) { std::memset(f.channels[0].gridTransform, 0, 64); }},
    {"GridTransformWithinEpsilonOfZero",
     [](HostFrame& f) { std::fill_n(f.channels[2].gridTransform, 16, std::numeric_limits<float>::epsilon()); }},
    {"GridTransformOfNaN", [](HostFrame& f) { std::fill_n(f.channels[2].gridTransform, 16, Nan()); }},
    {"NegativeBlockBoundsMax", [](HostFrame& f) { f.frame.blockBoundsMax[1] = -1; }},
    {"BlockGridBeyondU16", [](HostFrame& f) { f.frame.blockBoundsMax[0] = 65535; }},
    {"BlockBeyondBlockBoundsMax", [](HostFrame& f) { f.frame.blockBoundsMax[0] = 6; }},
    {"NegativeCoordinate", [](HostFrame& f) { f.blocks[3].blockY = -1; }},
    {"CoordinateBeyond511",
     [](HostFrame& f) {
         // The bounds are widened to 600 first, so only the coordinate limit refuses z = 512; 511
         // passes in FramesAtTheLimitsPass.
         f.frame.blockBoundsMax[2] = 600;
         f.blocks[5].blockZ = 512;
     }},
    {"TwoBlocksAtOnePosition",
     [](HostFrame& f) {
         f.blocks[9].blockX = f.blocks[2].blockX;
         f.blocks[9].blockY = f.blocks[2].blockY;
     }},
    {"GapBetweenChannelBlockRanges",
     [](HostFrame& f) {
         // Blocks 0 to 3 hold 3 + 1 + 2 + 1 = 7 channel blocks. Shifting every later start by one
         // therefore skips index 7, and the last range runs one past the 21 channel blocks.
         for (size_t b = 4; b < f.blocks.size(); ++b) {
             ++f.blocks[b].firstChannelBlockIndex;
         }
     }},
    {"FirstRangeNotAtZero", [](HostFrame& f) { f.blocks[0].firstChannelBlockIndex = 1; }},
    {"OverlappingRanges", [](HostFrame& f) { --f.blocks[2].firstChannelBlockIndex; }},
    {"RangesEndBeforeTheLastChannelBlock", [](HostFrame& f) { f.frame.channelBlockCount += 1; }},
    {"RangesEndAfterTheLastChannelBlock", [](HostFrame& f) { f.frame.channelBlockCount -= 1; }},
    {"NegativeChannelBlockCount", [](HostFrame& f) { f.blocks.back().channelBlockCount = -1; }},
    {"NineChannelBlocksInASpatialBlock", [](HostFrame& f) { f.blocks.back().channelBlockCount = 9; }},
    {"MaskBitAboveTheChannels", [](HostFrame& f) { f.blocks[1].channelMask = 1 | 8; }},
    {"NegativeMask", [](HostFrame& f) { f.blocks[1].channelMask = int32_t(0x80000001u); }},
    {"MaskDisagreesWithCount", [](HostFrame& f) { f.blocks[1].channelMask = 2 | 1; }},
    {"ChannelIndexNotTheMasksChannel", [](HostFrame& f) { f.channelIndices[4] = 0; }},
    {"ChannelIndicesOutOfOrder", [](HostFrame& f) { std::swap(f.channelIndices[0], f.channelIndices[1]); }},
    {"ChannelIndexOutOfRange", [](HostFrame& f) { f.channelIndices.back() = 3; }},
    {"NaNVoxel", [](HostFrame& f) { f.voxels[512 * 5 + 17] = Nan(); }},
    {"InfiniteVoxel", [](HostFrame& f) { f.voxels.back() = std::numeric_limits<float>::infinity(); }},
    {"NegativeInfiniteVoxel", [](HostFrame& f) { f.voxels.front() = -std::numeric_limits<float>::infinity(); }},
    // Decoded voxels are half floats: larger magnitudes cannot come back.
    {"VoxelJustAboveTheLargestHalfFloat",
     [](HostFrame& f) { f.voxels[512 * 7 + 100] = std::nextafter(VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE, INFINITY); }},
    {"VoxelJustBelowTheLowestHalfFloat",
     [](HostFrame& f) { f.voxels[512 * 20 + 511] = -std::nextafter(VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE, INFINITY); }},
    {"PressureInPascals",
     [](HostFrame& f) {
         // Every voxel of channel block 4 becomes 101325 plus 1000 times its old value. Each value
         // is finite, but it is larger than a half float can hold.
         for (size_t i = 512 * 4; i < 512 * 5; ++i) {
             f.voxels[i] = 101325.0f + 1000.0f * f.voxels[i];
         }
     }},
    {"VoxelOf1e6", [](HostFrame& f) { f.voxels[512 * 2 + 3] = 1e6f; }},
    {"VoxelOf1e38", [](HostFrame& f) { f.voxels[512 * 2 + 3] = -1e38f; }},
    {"BlockOfLargestFloats", [](HostFrame& f) { std::fill_n(f.voxels.begin() + 512 * 9, 512, std::numeric_limits<float>::max()); }},
    {"LowestFloatVoxel", [](HostFrame& f) { f.voxels[3] = -std::numeric_limits<float>::max(); }},
};

// Every case starts from a fresh valid frame, so a refusal can only come from the field that case
// changed.
TEST_P(FrameChecks, InvalidFieldIsRefusedBeforeAnyRuntimeCall)
{
    HostFrame frame = ValidFrame();
    GetParam().change(frame);
    EXPECT_EQ(Compress(&frame.desc), VRHI_INVALID_ARGUMENT);
}

// The generator makes each case name the test's suffix; googletest needs these unique and made of
// letters, digits or underscores, which every name in the table is.
INSTANTIATE_TEST_SUITE_P(CompressFrame, FrameChecks, testing::ValuesIn(INVALID_FRAMES),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(FrameChecks, NullRecordsAreRefused)
{
    EXPECT_EQ(Compress(nullptr), VRHI_INVALID_ARGUMENT);
    // A value-initialised record: every count zero and every pointer null.
    const CompressFrameDesc empty{};
    EXPECT_EQ(Compress(&empty), VRHI_INVALID_ARGUMENT);
    HostFrame frame = ValidFrame();
    // This is called directly instead of through Compress, because a null out-pointer leaves
    // nothing to compare with nullptr.
    EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(session.compressor, &frame.desc, nullptr),
              VRHI_INVALID_ARGUMENT);
}

// Frames at the edges of what the file holds pass the check.
TEST_F(FrameChecks, FramesAtTheLimitsPass)
{
    // Each case sits just inside a refusal above: 8 channels against 9, an x bound of 65534
    // against 65535, coordinate 511 against 512, and the largest half-float magnitude against its
    // next float. Mask 255 sets all eight channel bits, and mask 0 gives a spatial block with no
    // channel blocks. NaN and largest-float stats pass, so the check does not refuse channel
    // stats.
    const FrameCase valid[] = {
        {"Unchanged", [](HostFrame&) {}},
        {"EightChannels", [](HostFrame& f) { f = MakeHostFrame(3, 8, {255, 1, 128}); }},
        {"OneChannel", [](HostFrame& f) { f = MakeHostFrame(5, 1); }},
        {"SpatialBlockWithoutChannelBlocks", [](HostFrame& f) { f = MakeHostFrame(4, 2, {3, 0, 1, 2}); }},
        {"NonZeroBoundsMin",
         [](HostFrame& f) {
             f.frame.blockBoundsMin[0] = 3;
             // A negative minimum is accepted, whereas a negative maximum is refused in
             // NegativeBlockBoundsMax.
             f.frame.blockBoundsMin[1] = -40;
         }},
        {"LargestCoordinatesAndBounds",
         [](HostFrame& f) {
             f.frame.blockBoundsMax[0] = 65534;
             f.blocks.back().blockX = 511;
         }},
        {"OneGridElement",
         [](HostFrame& f) {
             std::memset(f.channels[0].gridTransform, 0, 64);
             // A single nonzero element is enough to keep the grid transform from counting as all
             // zero.
             f.channels[0].gridTransform[7] = -0.5f;
         }},
        {"LargestHalfFloatVoxels",
         [](HostFrame& f) {
             f.voxels[3] = -VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE;
             f.voxels[4] = VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE;
         }},
        {"NamesThatDifferInOneByte",
         [](HostFrame& f) {
             // Names are told apart byte by byte, so a difference in case or one trailing byte is
             // enough; only exact duplicates are refused.
             f.names = {"c0", "C0", "c0\xff"};
             f.Link();
         }},
        {"NaNStats", [](HostFrame& f) { f.channels[0].stats[0] = Nan(); }},
        {"StatsOfLargestFloats",
         [](HostFrame& f) {
             std::fill_n(f.channels[1].stats, 4, std::numeric_limits<float>::max());
             f.channels[1].stats[0] = -std::numeric_limits<float>::max();
         }},
    };
    for (const FrameCase& c : valid) {
        SCOPED_TRACE(c.name);
        HostFrame frame = ValidFrame();
        c.change(frame);
        // The frame reaches the GPU flow, which the recording host table only pretends to run.
        const size_t callsBefore = session.host.calls.size();
        FrameManager* manager = nullptr;
        // Anything written to stderr while the frame runs is captured and dropped, keeping the
        // test log quiet.
        testing::internal::CaptureStderr();
        // Any status other than VRHI_INVALID_ARGUMENT passes, because the recording host only
        // pretends to run the GPU flow. What matters is that validation let the frame through.
        EXPECT_NE(Velmar_QM_Compression_Compressor_CompressFrame(session.compressor, &frame.desc, &manager),
                  VRHI_INVALID_ARGUMENT);
        testing::internal::GetCapturedStderr();
        EXPECT_GT(session.host.calls.size(), callsBefore) << "the frame never reached the GPU flow";
        // The manager stays null if the flow returned none, so Finish is called only for a real
        // one.
        if (manager != nullptr) {
            Velmar_QM_Compression_FrameManager_Finish(manager);
        }
    }
    // An empty frame with up to eight channels becomes a frame manager at once.
    HostFrame empty = MakeEmptyHostFrame(10);
    // Eight channels pass on an empty frame while nine are refused in NineChannelsOfAnEmptyFrame,
    // so the channel limit holds even when there are no blocks.
    empty.frame.channelCount = 8;
    FrameManager* manager = nullptr;
    EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(session.compressor, &empty.desc, &manager), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
}

// What the check measures for the range and sign decisions: per channel the largest value, the most
// negative one and the largest magnitude, all counting the zeros of the voxels a frame leaves out.
TEST(FrameFacts, ChannelValuesAreMeasured)
{
    // Channel 0: values in [0.5, 2] (its absent voxels make the smallest 0); channel 1: [-3, -1] (its
    // largest is 0); channel 2: [-4, 1]; channel 3 has no channel block.
    HostFrame frame = MakeHostFrame(6, 4, {3, 6, 7, 1, 2, 5});
    const float lows[3] = {0.5f, -3.0f, -4.0f};
    const float highs[3] = {2.0f, -1.0f, 1.0f};
    for (size_t k = 0; k < frame.channelIndices.size(); ++k) {
        // channelIndices gives the channel of the k-th channel block, so voxels k*512 to k*512+511
        // take that channel's range.
        const auto c = size_t(frame.channelIndices[k]);
        for (size_t v = 0; v < 512; ++v) {
            // Values cycle through four evenly spaced steps, v % 4 = 0 to 3, from low to high, so
            // both ends occur exactly. Channel 2, for example, gets -4, -7/3, -2/3 and 1.
            frame.voxels[k * 512 + v] = lows[c] + (highs[c] - lows[c]) * float(v % 4) / 3.0f;
        }
    }
    FrameFacts facts;
    ASSERT_EQ(ValidateFrame(&frame.desc, &facts), VRHI_SUCCESS);
    // Channel 0 is absent from the blocks with masks 6 and 2, and channel 1 from those with masks
    // 1 and 5, so their zeros set channel 0's smallest value and channel 1's largest. Channel 2's
    // range already spans 0. No mask sets bit 3, so channel 3 reads only zeros, and each vector
    // has one entry per channel.
    EXPECT_EQ(facts.largestValues, (std::vector<float>{2.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(facts.smallestValues, (std::vector<float>{0.0f, -3.0f, -4.0f, 0.0f}));
    // Each magnitude is the larger of the absolute largest and smallest values; for channel 1 that
    // is max(0, 3) = 3.
    EXPECT_EQ(facts.largestMagnitudes, (std::vector<float>{2.0f, 3.0f, 4.0f, 0.0f}));

    // An empty frame has none.
    HostFrame empty = MakeEmptyHostFrame(1);
    // facts still holds the four-channel results at this point, so the emptiness check shows
    // ValidateFrame clears them instead of keeping old values.
    ASSERT_EQ(ValidateFrame(&empty.desc, &facts), VRHI_SUCCESS);
    EXPECT_TRUE(facts.largestMagnitudes.empty() && facts.largestValues.empty() && facts.smallestValues.empty());
}

} // namespace
} // namespace Velmar::QM::Compression
