/*
 * Round-trip tests for the version 4 encoder: frames go in through Initialize, EncodeFrame and
 * Finish, directly or through the EncodeSequence helper, and the bytes are read back by the
 * version 4 decoder and compared with Decoded(frame). A refused frame or sequence header must
 * leave the encoder as if it had never been offered, so most tests place refused input between
 * accepted input and then check the decoded header and the remaining frames. Finish may be called
 * again after it returns false, but after a successful Finish the encoder has no temporary buffer
 * until Initialize is called again.
 */
#include "SequenceTestSupport.h"
#include "V4/FileV4Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

// The status is not checked here: each caller asserts GetStatus itself. The decoder gets the
// stream's raw pointer and later ReadFrame calls read through it, so the StringIStream must
// outlive the returned decoder.
std::unique_ptr<FileDecoder> Decode(StringIStream& stream)
{
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    return decoder;
}

// The count is asserted first so the loop never asks for a frame the decoder lacks; an ASSERT
// failure returns only from this helper. Each frame is compared with Decoded(frames[i]), the form
// the decoder gives back, not with the input as offered.
void ExpectFrames(FileDecoder& decoder, const std::vector<FrameData>& frames)
{
    ASSERT_EQ(decoder.GetHeader().frameCount, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        FrameData frame;
        ASSERT_EQ(decoder.ReadFrame(static_cast<uint32_t>(i), frame), FrameReadStatus::Ok) << i;
        EXPECT_EQ(frame, Decoded(frames[i])) << i;
    }
}

// Frames 0 to 7 each bring one new name and fill the table at eight; frame 8 would add a ninth and
// is refused, while frame 9 names only name3 and name7, already in the table, and is accepted.
TEST(FileV4Encoder, NinthChannelNameRefusedLaterKnownNamesWritten)
{
    std::vector<FrameData> frames;
    for (uint32_t i = 0; i < 9; ++i)
        frames.push_back(MakeFrame({{"name" + std::to_string(i)}, 1, 1, false, {}, i + 1}));
    frames.push_back(MakeFrame({{"name3", "name7"}, 2, 2, true, {}, 30}));
    const EncodedSequence encoded = EncodeSequence(frames);
    ASSERT_TRUE(encoded.finished);
    std::vector<bool> expected(10, true);
    expected[8] = false;
    EXPECT_EQ(encoded.accepted, expected);
    ASSERT_EQ(encoded.header.channelNames.size(), 8u);

    StringIStream stream(encoded.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    // The refused frame is dropped from the expectation: the decoded sequence has nine frames with
    // no gap where it was.
    frames.erase(frames.begin() + 8);
    ExpectFrames(*decoder, frames);
}

TEST(FileV4Encoder, RefusedFrameLeavesNoChannelNamesBehind)
{
    std::vector<FrameData> frames;
    for (uint32_t i = 0; i < 7; ++i)
        frames.push_back(MakeFrame({{"n" + std::to_string(i)}, 1, 1, false, {}, i + 1}));
    // Seven names are taken and this frame would add two, making nine, so it is refused whole and
    // its first name, eighth, must not stay in the table.
    frames.push_back(MakeFrame({{"eighth", "ninth"}, 1, 2, false, {}, 8}));
    // With eighth gone, ninth fits as the eighth name, at index 7.
    frames.push_back(MakeFrame({{"ninth"}, 1, 1, false, {}, 9}));
    const EncodedSequence encoded = EncodeSequence(frames);
    EXPECT_FALSE(encoded.accepted[7]);
    EXPECT_TRUE(encoded.accepted[8]);
    ASSERT_EQ(encoded.header.channelNames.size(), 8u);
    EXPECT_EQ(encoded.header.channelNames[7], "ninth");
}

TEST(FileV4Encoder, TwoSequencesOnOneEncoderAreIndependent)
{
    // One encoder object, initialised anew for each sequence; only the second file is decoded, and
    // its names and originalSize must show nothing of the first sequence.
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    const std::vector<FrameData> first = {MakeFrame({{"a"}, 1, 1, false, {}, 1}), MakeFrame({{"b"}, 2, 2, true, {}, 2}),
                                          MakeFrame({{"a", "b"}, 2, 3, false, {}, 3})};
    const std::vector<FrameData> second = {MakeFrame({{"c"}, 3, 3, false, {}, 4})};
    std::string files[2];
    for (int s = 0; s < 2; ++s) {
        encoder->Initialize(nullptr);
        for (const FrameData& frame : s == 0 ? first : second)
            ASSERT_TRUE(encoder->EncodeFrame(frame));
        VectorOStream out;
        ASSERT_TRUE(encoder->Finish(MakeEncodeInfo(), &out, nullptr));
        files[s] = out.bytes;
    }
    StringIStream stream(files[1]);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    EXPECT_EQ(decoder->GetHeader().channelNames, std::vector<std::string>{"c"});
    EXPECT_EQ(decoder->GetHeader().maxSpatialBlockCount, 3u);
    EXPECT_EQ(decoder->GetHeader().originalSize, second[0].header.originalSize);
    ExpectFrames(*decoder, second);
    // Peek reads the 64-bit word at byte 16 of each file, which the message names as the sequence
    // identifier.
    EXPECT_NE(Peek<uint64_t>(files[0], 16), Peek<uint64_t>(files[1], 16)) << "each sequence gets its own identifier";
}

TEST(FileV4Encoder, FailingOutputReceivesNothingAndKeepsTheSequence)
{
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    encoder->Initialize(nullptr);
    const FrameData frame = MakeFrame({{"a"}, 2, 2, false, {}, 1});
    ASSERT_TRUE(encoder->EncodeFrame(frame));
    VectorOStream failing;
    // The stream has failed before Finish starts: Finish returns false and no byte reaches it.
    failing.failed = true;
    EXPECT_FALSE(encoder->Finish(MakeEncodeInfo(), &failing, nullptr));
    EXPECT_TRUE(failing.bytes.empty());

    // The same encoder finishes again on a good stream, so the failed attempt consumed none of the
    // frames; the header filled in through the out-parameter must equal the one the decoder reads.
    VectorOStream out;
    SequenceHeaderInfo header;
    ASSERT_TRUE(encoder->Finish(MakeEncodeInfo(), &out, &header));
    StringIStream stream(out.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    EXPECT_EQ(decoder->GetHeader(), header);
    ExpectFrames(*decoder, {frame});
}

// No temporary buffer (as after a failed creation in Initialize): Finish is false and writes nothing.
TEST(FileV4Encoder, FinishWithoutTemporaryBufferIsFalse)
{
    const struct {
        const char* name;
        bool initialize, finishFirst;
    } rows[] = {{"NeverInitialized", false, false}, {"AlreadyFinished", true, true}};
    for (const auto& row : rows) {
        std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
        if (row.initialize)
            encoder->Initialize(nullptr);
        // A successful Finish leaves no temporary buffer behind, so the second call meets the same
        // case as an encoder never initialised.
        if (row.finishFirst) {
            VectorOStream first;
            ASSERT_TRUE(encoder->Finish(MakeEncodeInfo(), &first, nullptr)) << row.name;
        }
        VectorOStream out;
        EXPECT_FALSE(encoder->Finish(MakeEncodeInfo(), &out, nullptr)) << row.name;
        EXPECT_TRUE(out.bytes.empty()) << row.name;
    }
}

TEST(FileV4Encoder, OutputFailingDuringWriteMakesFinishFalse)
{
    // Reports no failure until its first write and then stays failed; tellp and seekp do nothing,
    // so the failure can only show once Finish has begun writing, and the test looks only at the
    // result.
    struct FailsAfterWrite final : Legacy::OStream {
        void write(const char*, uint64_t) override { failed = true; }
        bool fail() const override { return failed; }
        uint64_t tellp() override { return 0; }
        void seekp(uint64_t) override {}
        bool failed = false;
    } out;
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    encoder->Initialize(nullptr);
    ASSERT_TRUE(encoder->EncodeFrame(MakeFrame({{"a"}, 1, 1, false, {}, 1})));
    EXPECT_FALSE(encoder->Finish(MakeEncodeInfo(), &out, nullptr));
}

// Whatever frame the encoder is handed, it either refuses the frame whole (the sequence carries on
// as if the frame had never been offered) or writes it so that the decoder reads it back unchanged:
// nothing that does not fit its field, disagrees with its count or that the decoder would refuse is
// ever written.
struct EncoderInputCase {
    const char* name;
    // Applied to the offered frame before it is encoded; refused is the expected EncodeFrame
    // outcome for it.
    std::function<void(FrameData&)> mutate;
    bool refused;
};
// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const EncoderInputCase& c, std::ostream* os) { *os << c.name; }

class EncoderInput : public testing::TestWithParam<EncoderInputCase> {};

TEST_P(EncoderInput, IsRefusedWholeOrReadBackUnchanged)
{
    // Before the case changes it, the offered frame has two channels, two spatial blocks and two
    // channel blocks.
    FrameData offered = MakeFrame({{"new0", "new1"}, 2, 2, true, {}, 5});
    GetParam().mutate(offered);
    // Good frames sit on both sides of the offered one, so a refusal must leave the encoder able
    // to take the third frame, and the decoded file holds either two frames or three.
    const std::vector<FrameData> good = {MakeFrame({{"a"}, 2, 2, true, {}, 1}), MakeFrame({{"a"}, 1, 1, false, {}, 2})};
    const EncodedSequence encoded = EncodeSequence({good[0], offered, good[1]});
    ASSERT_TRUE(encoded.finished);
    ASSERT_EQ(encoded.accepted.size(), 3u);
    EXPECT_TRUE(encoded.accepted[0] && encoded.accepted[2]);
    EXPECT_EQ(encoded.accepted[1], !GetParam().refused);

    StringIStream stream(encoded.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    if (encoded.accepted[1]) {
        ExpectFrames(*decoder, {good[0], offered, good[1]});
    } else {
        // Only the good frames' name a is written; a refused frame's spatial block count, such as
        // the 9 of NineZeroBitBlocks, would raise the maximum above the good frames' 2 if it
        // leaked.
        EXPECT_EQ(encoded.header.channelNames, std::vector<std::string>{"a"});
        EXPECT_EQ(decoder->GetHeader().maxSpatialBlockCount, 2u);
        ExpectFrames(*decoder, good);
    }
}

// 2^16 characters, one past the largest value of a 16-bit count.
const std::string TOO_LONG(65536, 'x');

void SetGridTransform(FrameData& f, float value)
{
    // Channel 1 only, every element of its grid transform.
    f.header.channels[1].gridTransform.fill(value);
}

// Bounds traced for the offered frame of two channels and two spatial blocks: channel blocks must
// lie from 2 to 2 × 2 = 4, so 1 and 5 are refused and 4 is accepted; Huffman tree lists of 100
// words, of 15 × 1024 words and one word short of the frame's own are refused, while an empty list
// is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, EncoderInput, testing::Values(
    EncoderInputCase{"Unchanged", [](FrameData&) {}, false},
    // Beyond their fields.
    EncoderInputCase{"NineChannels", [](FrameData& f) {
        while (f.header.channels.size() < 9)
            f.header.channels.push_back(f.header.channels[0]);
    }, true},
    EncoderInputCase{"ChannelNameTooLong", [](FrameData& f) { f.header.channels[1].name = TOO_LONG; }, true},
    EncoderInputCase{"MetadataKeyTooLong", [](FrameData& f) { f.header.metadata = {{TOO_LONG, "v"}}; }, true},
    EncoderInputCase{"MetadataValueTooLong", [](FrameData& f) { f.header.metadata = {{"k", TOO_LONG}}; }, true},
    EncoderInputCase{"TooManyMetadataPairs", [](FrameData& f) { f.header.metadata.assign(65536, {"k", "v"}); }, true},
    EncoderInputCase{"HuffmanTreeTooLong", [](FrameData& f) { f.huffmanTreeBitstream.assign(65536, 1); }, true},
    EncoderInputCase{"BlockBitSumBeyond32Bits", [](FrameData& f) { f.blockBitCountBitstream = {0xFFFFFFFFu, 1}; }, true},
    EncoderInputCase{"ChannelBlocksBeyond24BitIndex", [](FrameData& f) {
        // 2^22 spatial blocks over eight channels allow up to 2^25 channel blocks, so 2^24 + 1
        // stays within the product and above the spatial count; the single bit count of 1 and the
        // offsets of 1 keep both lists at a nonzero width, clear of the refusal NineZeroBitBlocks
        // shows.
        f.header.spatialBlockCount = 1u << 22;
        f.header.channelBlockCount = (1u << 24) + 1;
        f.blockBitCountBitstream.assign(f.header.spatialBlockCount, 0);
        f.blockBitCountBitstream[0] = 1;
        f.channelBitOffset.assign(f.header.channelBlockCount, 1);
        f.header.channels.resize(8, f.header.channels[0]);
    }, true},
    // Lists whose length disagrees with their count.
    EncoderInputCase{"FewerBlockBitCountsThanSpatialBlocks", [](FrameData& f) { f.blockBitCountBitstream.pop_back(); }, true},
    EncoderInputCase{"MoreBlockBitCountsThanSpatialBlocks", [](FrameData& f) { f.blockBitCountBitstream.push_back(3); }, true},
    EncoderInputCase{"FewerChannelBitOffsetsThanChannelBlocks", [](FrameData& f) { f.channelBitOffset.pop_back(); }, true},
    EncoderInputCase{"MoreChannelBitOffsetsThanChannelBlocks", [](FrameData& f) { f.channelBitOffset.push_back(3); }, true},
    EncoderInputCase{"Reorder511Elements", [](FrameData& f) {
        // The coefficient order holds 512 entries: removing 511 leaves 511, Reorder513Elements
        // adds a 513th, ReorderWithDuplicate repeats an entry and ReorderElement512 puts 512 in
        // place of 511, and all four are refused.
        f.coefficientReorderBitstream.erase(std::find(f.coefficientReorderBitstream.begin(), f.coefficientReorderBitstream.end(), 511u));
    }, true},
    EncoderInputCase{"Reorder513Elements", [](FrameData& f) { f.coefficientReorderBitstream.push_back(0); }, true},
    // What the decoder refuses.
    EncoderInputCase{"DeltaFrame", [](FrameData& f) { f.header.frameType = FrameType::Delta; }, true},
    EncoderInputCase{"ReorderWithDuplicate", [](FrameData& f) {
        f.coefficientReorderBitstream[0] = f.coefficientReorderBitstream[1];
    }, true},
    EncoderInputCase{"ReorderElement512", [](FrameData& f) {
        *std::find(f.coefficientReorderBitstream.begin(), f.coefficientReorderBitstream.end(), 511u) = 512;
    }, true},
    EncoderInputCase{"TreeOfOneHundredWords", [](FrameData& f) { f.huffmanTreeBitstream.assign(100, 3); }, true},
    EncoderInputCase{"TreeOfFifteenTrees", [](FrameData& f) { f.huffmanTreeBitstream.resize(15 * 1024, 0); }, true},
    EncoderInputCase{"TreeOneWordShort", [](FrameData& f) { f.huffmanTreeBitstream.pop_back(); }, true},
    EncoderInputCase{"BlockBitsBeyondDataWords", [](FrameData& f) { f.dataWords.resize(1); }, true},
    EncoderInputCase{"BlockBitsBeyondEmptyDataWords", [](FrameData& f) { f.dataWords.clear(); }, true},
    EncoderInputCase{"ChannelBlocksBelowSpatialBlocks", [](FrameData& f) {
        f.header.channelBlockCount = 1;
        f.channelBitOffset.resize(1);
    }, true},
    EncoderInputCase{"ChannelBlocksAboveProduct", [](FrameData& f) {
        f.header.channelBlockCount = 5;
        f.channelBitOffset.resize(5, 7);
    }, true},
    EncoderInputCase{"NineZeroBitBlocks", [](FrameData& f) {
        // Nine blocks whose bit counts are all zero are refused; EightZeroBitBlocks, the same with
        // eight, is accepted.
        f.header.spatialBlockCount = f.header.channelBlockCount = 9;
        f.blockBitCountBitstream.assign(9, 0);
        f.channelBitOffset.assign(9, 1);
    }, true},
    EncoderInputCase{"NineZeroChannelBitOffsets", [](FrameData& f) {
        // The same edge for the channel bit offsets: nine entries that are all zero are refused.
        f.header.spatialBlockCount = f.header.channelBlockCount = 9;
        f.blockBitCountBitstream.assign(9, 1);
        f.channelBitOffset.assign(9, 0);
    }, true},
    EncoderInputCase{"GridTransformZero", [](FrameData& f) { SetGridTransform(f, 0.0f); }, true},
    EncoderInputCase{"GridTransformWithinEpsilon", [](FrameData& f) { SetGridTransform(f, 1e-8f); }, true},
    EncoderInputCase{"GridTransformNaN", [](FrameData& f) { SetGridTransform(f, std::nanf("")); }, true},
    EncoderInputCase{"BlockGridZero", [](FrameData& f) { f.header.channels[1].blockGridSize[2] = 0; }, true},
    // The edges of what the decoder accepts.
    EncoderInputCase{"NoHuffmanTrees", [](FrameData& f) { f.huffmanTreeBitstream.clear(); }, false},
    EncoderInputCase{"BlockBitsFillDataWordsExactly", [](FrameData& f) {
        // 20 data words hold 20 × 32 = 640 bits; the second count becomes 640 minus the first, so
        // the counts sum to exactly the data size and are accepted, while BlockBitsBeyondDataWords
        // with one word is refused, as is BlockBitSumBeyond32Bits, whose 0xFFFFFFFF and 1 sum to
        // 2^32.
        f.dataWords.resize(20);
        f.blockBitCountBitstream[1] = 20 * 32 - f.blockBitCountBitstream[0];
    }, false},
    EncoderInputCase{"ChannelBlocksAtProduct", [](FrameData& f) {
        // Two channels times two spatial blocks give 4, the largest channel block count accepted
        // here.
        f.header.channelBlockCount = 4;
        f.channelBitOffset.resize(4, 9);
    }, false},
    EncoderInputCase{"EightZeroBitBlocks", [](FrameData& f) {
        f.header.spatialBlockCount = f.header.channelBlockCount = 8;
        f.blockBitCountBitstream.assign(8, 0);
        f.channelBitOffset.assign(8, 1);
    }, false},
    EncoderInputCase{"GridTransformOneElementBeyondEpsilon", [](FrameData& f) {
        // All elements zero but one of magnitude 2e-7: one element beyond epsilon is enough, while
        // all 16 at 1e-8 are refused.
        SetGridTransform(f, 0.0f);
        f.header.channels[1].gridTransform[15] = -2e-7f;
    }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sequence metadata that does not fit its fields, or a frame mapping the decoder would refuse for
// this many frames: nothing is written and the sequence can still be finished.
TEST(FileV4Encoder, RefusedSequenceHeaderWritesNothingAndKeepsTheSequence)
{
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    encoder->Initialize(nullptr);
    const std::vector<FrameData> frames = {MakeFrame({{"a"}, 1, 1, false, {}, 1}), MakeFrame({{"a"}, 2, 2, false, {}, 2})};
    for (const FrameData& frame : frames)
        ASSERT_TRUE(encoder->EncodeFrame(frame));
    // Sequence info whose frame mapping numbers the frames from start, stepping by increment.
    auto withMapping = [](int32_t start, uint32_t increment) {
        SequenceEncodeInfo info = MakeEncodeInfo();
        info.frameMapping.sequenceStartIndex = start;
        info.frameMapping.sequenceIndexIncrement = increment;
        return info;
    };
    const struct {
        const char* name;
        SequenceEncodeInfo info;
    } refused[] = {
        {"TooManyPairs", MakeEncodeInfo(MetadataList(65536, {"k", "v"}))},
        {"ValueTooLong", MakeEncodeInfo({{"k", TOO_LONG}})},
        {"KeyTooLong", MakeEncodeInfo({{TOO_LONG, ""}})},
        {"IncrementZero", withMapping(0, 0)},
        {"LastFramePastInt32", withMapping(std::numeric_limits<int32_t>::max(), 1)},
        {"LastFrameFarPastInt32", withMapping(0, 0xFFFFFFFF)},
    };
    // Each row is refused before any byte is written and the same encoder stays usable; with two
    // frames, the second would be numbered INT32_MAX + 1 in LastFramePastInt32 and 0xFFFFFFFF in
    // LastFrameFarPastInt32, both past int32.
    for (const auto& row : refused) {
        VectorOStream out;
        EXPECT_FALSE(encoder->Finish(row.info, &out, nullptr)) << row.name;
        EXPECT_TRUE(out.bytes.empty()) << row.name;
    }
    // The largest start index that still numbers both frames.
    SequenceEncodeInfo info = withMapping(std::numeric_limits<int32_t>::max() - 1, 1);
    info.metadata = {{"k", "v"}};
    VectorOStream out;
    // The frames are numbered INT32_MAX − 1 and INT32_MAX, and the decoded mapping must equal the
    // one given.
    ASSERT_TRUE(encoder->Finish(info, &out, nullptr));
    StringIStream stream(out.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    EXPECT_EQ(decoder->GetHeader().frameMapping, info.frameMapping);
    ExpectFrames(*decoder, frames);
}

// The sequence's originalSize is the sum of its frames' and stops at the largest u64 instead of
// wrapping to a small number; every frame keeps its own.
TEST(FileV4Encoder, OriginalSizeSumStopsAtTheLargestValue)
{
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    struct Case {
        std::vector<uint64_t> sizes;
        uint64_t sum;
    };
    // MAX − 1 + 2 and 2^63 + 2^63 would both wrap to small numbers in plain u64 addition; MAX, 0,
    // 5 checks that the sum stays at MAX once it is reached.
    const Case cases[] = {
        {{100, 200}, 300},
        {{MAX - 1, 1}, MAX},
        {{MAX, MAX}, MAX},
        {{MAX - 1, 2}, MAX},
        {{uint64_t{1} << 63, uint64_t{1} << 63}, MAX},
        {{MAX, 0, 5}, MAX},
    };
    for (const Case& c : cases) {
        std::vector<FrameData> frames;
        for (uint64_t size : c.sizes) {
            frames.push_back(MakeFrame({{"a"}, 1, 1, false, {}, uint32_t(frames.size() + 1)}));
            frames.back().header.originalSize = size;
        }
        const EncodedSequence encoded = EncodeSequence(frames);
        ASSERT_TRUE(encoded.finished);
        // The message prints only the first and last sizes.
        EXPECT_EQ(encoded.header.originalSize, c.sum) << c.sizes.front() << " + " << c.sizes.back();
        StringIStream stream(encoded.bytes);
        auto decoder = Decode(stream);
        ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
        EXPECT_EQ(decoder->GetHeader().originalSize, c.sum);
        ExpectFrames(*decoder, frames);
    }
}

TEST(FileV4Encoder, SequenceIdentifiersAreNonZeroAndDistinct)
{
    std::set<std::array<uint64_t, 2>> seen;
    // 64 identifiers, each nonzero; the set must keep all 64, so no two are equal.
    for (int i = 0; i < 64; ++i) {
        const auto uuid = GenerateSequenceUUID();
        EXPECT_FALSE(uuid[0] == 0 && uuid[1] == 0);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace
} // namespace Velmar::Test
