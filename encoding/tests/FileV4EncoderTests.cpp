#include "SequenceTestSupport.h"
#include "V4/FileV4Encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

std::unique_ptr<FileDecoder> Decode(StringIStream& stream)
{
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    return decoder;
}

void ExpectFrames(FileDecoder& decoder, const std::vector<FrameData>& frames)
{
    ASSERT_EQ(decoder.GetHeader().frameCount, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        FrameData frame;
        ASSERT_EQ(decoder.ReadFrame(static_cast<uint32_t>(i), frame), FrameReadStatus::Ok) << i;
        EXPECT_EQ(frame, Decoded(frames[i])) << i;
    }
}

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
    frames.erase(frames.begin() + 8);
    ExpectFrames(*decoder, frames);
}

TEST(FileV4Encoder, RefusedFrameLeavesNoChannelNamesBehind)
{
    std::vector<FrameData> frames;
    for (uint32_t i = 0; i < 7; ++i)
        frames.push_back(MakeFrame({{"n" + std::to_string(i)}, 1, 1, false, {}, i + 1}));
    frames.push_back(MakeFrame({{"eighth", "ninth"}, 1, 2, false, {}, 8}));
    frames.push_back(MakeFrame({{"ninth"}, 1, 1, false, {}, 9}));
    const EncodedSequence encoded = EncodeSequence(frames);
    EXPECT_FALSE(encoded.accepted[7]);
    EXPECT_TRUE(encoded.accepted[8]);
    ASSERT_EQ(encoded.header.channelNames.size(), 8u);
    EXPECT_EQ(encoded.header.channelNames[7], "ninth");
}

TEST(FileV4Encoder, TwoSequencesOnOneEncoderAreIndependent)
{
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
    EXPECT_NE(Peek<uint64_t>(files[0], 16), Peek<uint64_t>(files[1], 16)) << "each sequence gets its own identifier";
}

TEST(FileV4Encoder, FailingOutputReceivesNothingAndKeepsTheSequence)
{
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    encoder->Initialize(nullptr);
    const FrameData frame = MakeFrame({{"a"}, 2, 2, false, {}, 1});
    ASSERT_TRUE(encoder->EncodeFrame(frame));
    VectorOStream failing;
    failing.failed = true;
    EXPECT_FALSE(encoder->Finish(MakeEncodeInfo(), &failing, nullptr));
    EXPECT_TRUE(failing.bytes.empty());

    VectorOStream out;
    SequenceHeaderInfo header;
    ASSERT_TRUE(encoder->Finish(MakeEncodeInfo(), &out, &header));
    StringIStream stream(out.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    EXPECT_EQ(decoder->GetHeader(), header);
    ExpectFrames(*decoder, {frame});
}

TEST(FileV4Encoder, OutputFailingDuringWriteMakesFinishFalse)
{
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

// Everything that does not fit its field is refused whole: the sequence carries on as if the
// frame had never been offered.
struct RefusedFrameCase {
    const char* name;
    std::function<void(FrameData&)> mutate;
};
void PrintTo(const RefusedFrameCase& c, std::ostream* os) { *os << c.name; }

class RefusedFrame : public testing::TestWithParam<RefusedFrameCase> {};

TEST_P(RefusedFrame, LeavesTheSequenceUntouched)
{
    FrameData refused = MakeFrame({{"new0", "new1"}, 2, 2, false, {}, 5});
    GetParam().mutate(refused);
    const std::vector<FrameData> good = {MakeFrame({{"a"}, 2, 2, true, {}, 1}), MakeFrame({{"a"}, 1, 1, false, {}, 2})};
    const EncodedSequence encoded = EncodeSequence({good[0], refused, good[1]});
    ASSERT_TRUE(encoded.finished);
    EXPECT_EQ(encoded.accepted, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(encoded.header.channelNames, std::vector<std::string>{"a"});
    StringIStream stream(encoded.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    EXPECT_EQ(decoder->GetHeader().maxSpatialBlockCount, 2u);
    ExpectFrames(*decoder, good);
}

const std::string TOO_LONG(65536, 'x');

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFrame, testing::Values(
    RefusedFrameCase{"NineChannels", [](FrameData& f) {
        while (f.header.channels.size() < 9)
            f.header.channels.push_back(f.header.channels[0]);
    }},
    RefusedFrameCase{"ChannelNameTooLong", [](FrameData& f) { f.header.channels[1].name = TOO_LONG; }},
    RefusedFrameCase{"MetadataKeyTooLong", [](FrameData& f) { f.header.metadata = {{TOO_LONG, "v"}}; }},
    RefusedFrameCase{"MetadataValueTooLong", [](FrameData& f) { f.header.metadata = {{"k", TOO_LONG}}; }},
    RefusedFrameCase{"TooManyMetadataPairs", [](FrameData& f) { f.header.metadata.assign(65536, {"k", "v"}); }},
    RefusedFrameCase{"HuffmanTreeTooLong", [](FrameData& f) { f.huffmanTreeBitstream.assign(65536, 1); }},
    RefusedFrameCase{"BlockBitSumBeyond32Bits", [](FrameData& f) {
        f.blockBitCountBitstream = {0xFFFFFFFFu, 1};
    }},
    RefusedFrameCase{"NineZeroBitBlocks", [](FrameData& f) {
        f.header.spatialBlockCount = f.header.channelBlockCount = 9;
        f.blockBitCountBitstream.assign(9, 0);
        f.channelBitOffset.assign(9, 1);
    }},
    RefusedFrameCase{"NineZeroChannelBitOffsets", [](FrameData& f) {
        f.header.spatialBlockCount = f.header.channelBlockCount = 9;
        f.blockBitCountBitstream.assign(9, 1);
        f.channelBitOffset.assign(9, 0);
    }},
    RefusedFrameCase{"ChannelBlocksBeyond24BitIndex", [](FrameData& f) {
        f.header.channelBlockCount = (1u << 24) + 1;
        f.channelBitOffset.assign(f.header.channelBlockCount, 0);
    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileV4Encoder, SequenceMetadataThatDoesNotFitWritesNothing)
{
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    encoder->Initialize(nullptr);
    const FrameData frame = MakeFrame({{"a"}, 1, 1, false, {}, 1});
    ASSERT_TRUE(encoder->EncodeFrame(frame));
    const MetadataList tooLong[] = {MetadataList(65536, {"k", "v"}), MetadataList{{"k", TOO_LONG}}, MetadataList{{TOO_LONG, ""}}};
    for (const MetadataList& metadata : tooLong) {
        VectorOStream out;
        EXPECT_FALSE(encoder->Finish(MakeEncodeInfo(metadata), &out, nullptr));
        EXPECT_TRUE(out.bytes.empty());
    }
    VectorOStream out;
    ASSERT_TRUE(encoder->Finish(MakeEncodeInfo({{"k", "v"}}), &out, nullptr));
    StringIStream stream(out.bytes);
    auto decoder = Decode(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    ExpectFrames(*decoder, {frame});
}

TEST(FileV4Encoder, SequenceIdentifiersAreNonZeroAndDistinct)
{
    std::set<std::array<uint64_t, 2>> seen;
    for (int i = 0; i < 64; ++i) {
        const auto uuid = GenerateSequenceUUID();
        EXPECT_FALSE(uuid[0] == 0 && uuid[1] == 0);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace
} // namespace Velmar::Test
