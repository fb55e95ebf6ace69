/*
 * Tests TemporalFormatMapper against a FakeDecoder that holds five built frames. They cover how
 * frame numbers map to stored frames, the sequence, playback, frame and metadata info it reports,
 * and how it treats null outputs, bad numbers and failed reads. SetUp fills the decoder, and
 * Mapper() builds the mapper lazily, so a test can edit the decoder header before the first call.
 * Tests that change the header later release the mapper and null it, so the next Mapper() call
 * builds a fresh one. The decoder's read counters show whether a refused call ever reached the
 * decoder.
 */
#include "Pipeline/FormatMapper.h"

#include "Support/TestFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Velmar::QM::Decompression {
namespace {

using namespace Testing;

// Five stored frames told apart by their spatial-block count (frame i has i + 1 spatial blocks).
class FormatMapperTest : public testing::Test {
protected:
    FakeDecoder decoder;
    FormatMapper* mapper = nullptr;

    void SetUp() override
    {
        std::vector<FrameData> frames;
        for (uint32_t i = 0; i < 5; ++i) {
            // A frame's spatial-block count tells the tests which stored frame came back: a count
            // of n means stored index n - 1.
            frames.push_back(BuildFrame(std::vector<uint32_t>(i + 1, 2), 2));
        }
        // The header is built from the frames before they are moved into the decoder.
        decoder.header = HeaderFor(frames, 2);
        decoder.frames = std::move(frames);
    }

    void TearDown() override
    {
        // Tests that already released and nulled the mapper skip this.
        if (mapper != nullptr) {
            mapper->Release();
        }
    }

    FormatMapper* Mapper()
    {
        if (mapper == nullptr) {
            // A mapper is built only here, so a test that nulls the pointer after a header change
            // gets a new one on its next call.
            mapper = new TemporalFormatMapper(&decoder);
        }
        return mapper;
    }
};

struct FetchCase {
    const char* name;
    int32_t start;
    uint32_t increment;
    bool hasDeltaFrames;
    float frameNumber;
    // A negative value means the mapper must refuse the number; otherwise it is the expected
    // stored index.
    int storedFrame; // -1: refused
};

class FetchByFrameNumber : public FormatMapperTest, public testing::WithParamInterface<FetchCase> {};

TEST_P(FetchByFrameNumber, ReadsTheMappedStoredFrameOrRefuses)
{
    const FetchCase& c = GetParam();
    decoder.header.frameMapping.sequenceStartIndex = c.start;
    decoder.header.frameMapping.sequenceIndexIncrement = c.increment;
    decoder.header.hasDeltaFrames = c.hasDeltaFrames;

    CompressedFrameContainer* frame = nullptr;
    FrameInfo info{};
    // The 1234 sentinel shows that a refused call leaves the output untouched.
    info.spatialBlockCount = 1234;
    const ReturnCode fetched = Mapper()->FetchFrame(c.frameNumber, &frame);
    const ReturnCode described = Mapper()->FetchFrameInfo(c.frameNumber, &info);
    if (c.storedFrame < 0) {
        EXPECT_EQ(fetched, VRHI_INVALID_PARAMETERS);
        EXPECT_EQ(described, VRHI_INVALID_PARAMETERS);
        EXPECT_EQ(frame, nullptr);
        EXPECT_EQ(info.spatialBlockCount, 1234u);
        // A refusal must happen before any frame or header read.
        EXPECT_EQ(decoder.frameReads + decoder.headerReads, 0u);
        return;
    }
    ASSERT_EQ(fetched, VRHI_SUCCESS);
    ASSERT_EQ(described, VRHI_SUCCESS);
    // Stored frame i has i + 1 spatial blocks, so this confirms which frame was read.
    EXPECT_EQ(frame->GetInfo().spatialBlockCount, uint32_t(c.storedFrame + 1));
    EXPECT_EQ(info.spatialBlockCount, uint32_t(c.storedFrame + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchByFrameNumber, testing::Values(
    FetchCase{"First", 0, 1, false, 0.0f, 0},
    FetchCase{"Last", 0, 1, false, 4.0f, 4},
    FetchCase{"PastLast", 0, 1, false, 5.0f, -1},
    FetchCase{"BeforeFirst", 0, 1, false, -1.0f, -1},
    FetchCase{"FractionTruncates", 0, 1, false, 3.99f, 3},
    FetchCase{"NegativeFractionTruncates", 0, 1, false, -0.5f, 0},
    FetchCase{"StartTenByTwo", 10, 2, false, 12.0f, 1},
    FetchCase{"OneBelowStartGivesFirst", 10, 2, false, 9.0f, 0},
    FetchCase{"DeltaIndexTwo", 0, 1, true, 2.0f, 4},
    FetchCase{"DeltaIndexThree", 0, 1, true, 3.0f, -1},
    FetchCase{"NaN", 0, 1, false, std::numeric_limits<float>::quiet_NaN(), -1},
    FetchCase{"Infinity", 0, 1, false, std::numeric_limits<float>::infinity(), -1},
    FetchCase{"BeyondInt32", 0, 1, false, 3e9f, -1},
    FetchCase{"BelowInt32", 0, 1, false, -3e9f, -1},
    FetchCase{"LowestStartHighestNumber", std::numeric_limits<int32_t>::min(), 1, false, 2.1e9f, -1},
    // The header's increment is taken as signed: 0xFFFFFFFF counts down by one.
    FetchCase{"IncrementAllOnesCountsDown", 0, 0xFFFFFFFFu, false, -2.0f, 2},
    FetchCase{"IncrementAllOnesRefusesNumbersAboveStart", 0, 0xFFFFFFFFu, false, 5.0f, -1}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

TEST_F(FormatMapperTest, FrameRange)
{
    // Five frames starting at 0 with step 1 give the inclusive range 0 to 4.
    EXPECT_EQ(Mapper()->GetFrameRange().start, 0);
    EXPECT_EQ(Mapper()->GetFrameRange().end, 4);
    mapper->Release();
    mapper = nullptr;
    // With delta frames, the five stored frames give three numbers: 7, 10 and 13.
    decoder.header.hasDeltaFrames = true;
    decoder.header.frameMapping.sequenceStartIndex = 7;
    decoder.header.frameMapping.sequenceIndexIncrement = 3;
    EXPECT_EQ(Mapper()->GetFrameRange().start, 7);
    EXPECT_EQ(Mapper()->GetFrameRange().end, 13);
}

TEST_F(FormatMapperTest, EmptySequenceHasEmptyRangeAndNoFrames)
{
    decoder.frames.clear();
    decoder.header.frameCount = 0;
    // At the lowest start, start - 1 cannot be held in an int32. The range must still have end
    // below start, so it covers no number.
    decoder.header.frameMapping.sequenceStartIndex = std::numeric_limits<int32_t>::min();
    const FrameRange range = Mapper()->GetFrameRange();
    EXPECT_LT(range.end, range.start);
    CompressedFrameContainer* frame = nullptr;
    // Even the range's own start is refused when nothing is stored.
    EXPECT_EQ(mapper->FetchFrame(float(range.start), &frame), VRHI_INVALID_PARAMETERS);
}

TEST_F(FormatMapperTest, SequenceAndPlaybackInfo)
{
    const SequenceInfo info = Mapper()->GetSequenceInfo();
    EXPECT_EQ(info.sequenceUUID[0], 0x1111222233334444ull);
    EXPECT_EQ(info.sequenceUUID[1], 0x5555666677778888ull);
    EXPECT_EQ(info.maxBlockGridSize[0], 4u);
    EXPECT_EQ(info.maxBlockGridSize[2], 6u);
    EXPECT_EQ(info.originalSize, 123456u);
    ASSERT_EQ(info.channelsCount, 2u);
    EXPECT_STREQ(info.channelNames[0], "channel0");
    EXPECT_STREQ(info.channelNames[1], "channel1");
    // The channel-name array has eight slots, and those past the channel count must be null.
    for (size_t i = 2; i < 8; ++i) {
        EXPECT_EQ(info.channelNames[i], nullptr) << i;
    }

    // Judging by the checks below, the fields are framerate numerator, framerate denominator,
    // start index and increment. The mapper is rebuilt so it reports this new mapping.
    decoder.header.frameMapping = {24000, 1001, -5, 3};
    mapper->Release();
    mapper = nullptr;
    const PlaybackInfo playback = Mapper()->GetPlaybackInfo();
    // The frame count is the number of stored frames and does not depend on the mapping.
    EXPECT_EQ(playback.frameCount, 5u);
    EXPECT_EQ(playback.framerateNumerator, 24000u);
    EXPECT_EQ(playback.framerateDenominator, 1001u);
    EXPECT_EQ(playback.sequenceStartIndex, -5);
    EXPECT_EQ(playback.sequenceIndexIncrement, 3u);
}

TEST_F(FormatMapperTest, FrameInfoDescribesChannels)
{
    decoder.frames[2].header.channels[0] = MakeChannel("density", false, 3.5f);
    // The flagged channel is reported as signed, from -3.5 to 3.5, while the unflagged one starts
    // at 0.
    decoder.frames[2].header.channels[1] = MakeChannel("velocity", true, 3.5f);
    FrameInfo info{};
    ASSERT_EQ(Mapper()->FetchFrameInfo(2.0f, &info), VRHI_SUCCESS);
    EXPECT_EQ(info.channelsCount, 2u);
    EXPECT_STREQ(info.channels[0].name, "density");
    EXPECT_EQ(info.channels[0].minValue, 0.0f);
    EXPECT_EQ(info.channels[0].maxValue, 3.5f);
    EXPECT_STREQ(info.channels[1].name, "velocity");
    EXPECT_EQ(info.channels[1].minValue, -3.5f);
    EXPECT_EQ(info.channels[1].maxValue, 3.5f);
    // The grid transform is compared bytewise over its 64 bytes.
    EXPECT_EQ(std::memcmp(info.channels[1].gridTransform, decoder.frames[2].header.channels[1].gridTransform.data(), 64), 0);
    // Frame 2 has 3 spatial blocks, and with 2 channels that gives 6 channel blocks.
    EXPECT_EQ(info.spatialBlockCount, 3u);
    EXPECT_EQ(info.channelBlockCount, 6u);
    EXPECT_EQ(info.blockGridSize[0], 4u);
    EXPECT_EQ(info.blockGridSize[1], 5u);
    EXPECT_EQ(info.blockGridSize[2], 6u);
    const ChannelInfo zero{};
    // Unused channel slots must be zeroed over their whole size.
    for (size_t i = 2; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&info.channels[i], &zero, sizeof(zero)), 0) << i;
    }

    // The texts stay valid after the call and repeated calls do not pile up copies.
    FrameInfo again{};
    ASSERT_EQ(mapper->FetchFrameInfo(2.0f, &again), VRHI_SUCCESS);
    // The same pointer on both calls shows the name text is kept and reused, not copied again per
    // call.
    EXPECT_EQ(again.channels[0].name, info.channels[0].name);

    CompressedFrameContainer* frame = nullptr;
    ASSERT_EQ(mapper->FetchFrame(2.0f, &frame), VRHI_SUCCESS);
    const FrameInfo fromContainer = frame->GetInfo();
    EXPECT_STREQ(fromContainer.channels[1].name, "velocity");
    EXPECT_EQ(fromContainer.channels[1].minValue, -3.5f);
}

TEST_F(FormatMapperTest, FrameWithoutChannelsHasZeroGridSize)
{
    // A default FrameData has no channels. The sentinel 9 shows the grid size is overwritten with
    // 0 rather than left as it was.
    decoder.frames[0] = FrameData{};
    FrameInfo info{};
    info.blockGridSize[0] = 9;
    ASSERT_EQ(Mapper()->FetchFrameInfo(0.0f, &info), VRHI_SUCCESS);
    EXPECT_EQ(info.channelsCount, 0u);
    EXPECT_EQ(info.blockGridSize[0], 0u);
}

TEST_F(FormatMapperTest, MetadataOfSequenceAndFrame)
{
    // "key" occurs twice in the sequence metadata: lookup by key returns the first value, and
    // index 2 holds the second.
    EXPECT_STREQ(Mapper()->GetMetadataByKey("key"), "first");
    EXPECT_STREQ(mapper->GetMetadataByKey("author"), "someone");
    EXPECT_EQ(mapper->GetMetadataByKey("absent"), nullptr);
    EXPECT_EQ(mapper->GetMetadataByKey(nullptr), nullptr);
    EXPECT_EQ(mapper->GetMetadataCount(), 3u);
    MetadataEntry entry{};
    ASSERT_EQ(mapper->GetMetadataByIndex(2, &entry), VRHI_SUCCESS);
    EXPECT_STREQ(entry.key, "key");
    EXPECT_STREQ(entry.value, "second");
    // The entry is cleared so the null key checked below shows the refused calls wrote nothing.
    entry = {};
    EXPECT_EQ(mapper->GetMetadataByIndex(3, &entry), VRHI_INVALID_PARAMETERS);
    // ~0ull is the largest index and must be refused, not wrap around.
    EXPECT_EQ(mapper->GetMetadataByIndex(~0ull, &entry), VRHI_INVALID_PARAMETERS);
    EXPECT_EQ(entry.key, nullptr);
    EXPECT_EQ(mapper->GetMetadataByIndex(0, nullptr), VRHI_INVALID_PARAMETERS);

    CompressedFrameContainer* frame = nullptr;
    ASSERT_EQ(mapper->FetchFrame(1.0f, &frame), VRHI_SUCCESS);
    // Frame metadata is separate from sequence metadata, so the sequence's "author" is not found
    // on the frame.
    EXPECT_STREQ(frame->GetMetadataByKey("dup"), "first");
    EXPECT_EQ(frame->GetMetadataByKey("author"), nullptr);
    EXPECT_EQ(frame->GetMetadataCount(), 3u);
    ASSERT_EQ(frame->GetMetadataByIndex(0, &entry), VRHI_SUCCESS);
    EXPECT_STREQ(entry.key, "frameKey");
    EXPECT_STREQ(entry.value, "frameValue");
    EXPECT_EQ(frame->GetMetadataByIndex(3, &entry), VRHI_INVALID_PARAMETERS);
}

struct MalformedFrame {
    const char* name;
    FrameReadStatus readStatus;
    bool delta;
    ReturnCode expected;
};

class MalformedFrames : public FormatMapperTest, public testing::WithParamInterface<MalformedFrame> {};

TEST_P(MalformedFrames, AreStatusesWithoutContainer)
{
    const MalformedFrame& c = GetParam();
    decoder.readStatus = c.readStatus;
    if (c.delta) {
        // Frame 1 is made a delta frame, and fetching it on its own is refused as an invalid file.
        decoder.frames[1].header.frameType = Voxtrel::FrameType::Delta;
    }
    CompressedFrameContainer* frame = nullptr;
    FrameInfo info{};
    // The sentinel 99 shows that a failed fetch writes no info.
    info.channelsCount = 99;
    EXPECT_EQ(Mapper()->FetchFrame(1.0f, &frame), c.expected);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(mapper->FetchFrameInfo(1.0f, &info), c.expected);
    EXPECT_EQ(info.channelsCount, 99u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFrames, testing::Values(
    MalformedFrame{"ReadFails", FrameReadStatus::ReadError, false, VRHI_FILE_READ_FAILED},
    MalformedFrame{"BreaksFormat", FrameReadStatus::InvalidFrame, false, VRHI_INVALID_FILE},
    MalformedFrame{"DeltaFrame", FrameReadStatus::Ok, true, VRHI_INVALID_FILE}),
    [](const testing::TestParamInfo<MalformedFrame>& info) { return std::string(info.param.name); });

TEST_F(FormatMapperTest, NullOutPointersAreRefused)
{
    EXPECT_EQ(Mapper()->FetchFrame(0.0f, nullptr), VRHI_INVALID_PARAMETERS);
    EXPECT_EQ(mapper->FetchFrameInfo(0.0f, nullptr), VRHI_INVALID_PARAMETERS);
    // A null output pointer is refused before the decoder is read.
    EXPECT_EQ(decoder.frameReads + decoder.headerReads, 0u);
}

// Leaks and double frees are what AddressSanitizer reports here.
TEST_F(FormatMapperTest, ReleasingTheMapperReleasesLiveContainersOnce)
{
    CompressedFrameContainer* a = nullptr;
    CompressedFrameContainer* b = nullptr;
    CompressedFrameContainer* c = nullptr;
    ASSERT_EQ(Mapper()->FetchFrame(0.0f, &a), VRHI_SUCCESS);
    // Fetching the same number twice gives two distinct containers, each from its own read, so
    // three fetches make three reads.
    ASSERT_EQ(mapper->FetchFrame(0.0f, &b), VRHI_SUCCESS);
    ASSERT_EQ(mapper->FetchFrame(1.0f, &c), VRHI_SUCCESS);
    EXPECT_NE(a, b);
    EXPECT_EQ(decoder.frameReads, 3u);
    // The caller releases b, leaving a and c live for the mapper's own Release to free.
    b->Release();
    mapper->Release();
    mapper = nullptr;
}

} // namespace
} // namespace Velmar::QM::Decompression
