/*
 * Tests the sequence file codec by building frames from FrameShape descriptions, encoding them
 * with the helpers from SequenceTestSupport.h, and decoding them again through
 * CreateFileV4Decoder. Each round trip runs over three kinds of input stream. The file can start
 * after leading filler bytes, and the test checks the header, sequential reads, random access in
 * reverse order and per-frame headers. Other tests pin byte offsets of the layout with Peek and
 * FileLayout. They also cover streams that report eof at the last byte or are unusable from the
 * start, and run each SequenceStatusCases mutation against a small two-frame file. In every test
 * Initialize runs before any frame is read.
 */
#include "SequenceTestSupport.h"
#include "V4/FileV4Common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

// One round-trip scenario: the frames to build, the sequence metadata passed to the encoder, the
// channel names the encoded header must list, and how many filler bytes come before the file in
// the stream (zero unless given).
struct RoundTripCase {
    const char* name;
    std::vector<FrameShape> frames;
    MetadataList sequenceMetadata;
    std::vector<std::string> expectedNames;
    uint64_t streamOffset = 0;
};

// Lets gtest print a case by its name alone in failure messages instead of dumping its fields.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Builds count names channel0, channel1 and so on. EightChannels uses the same list in both frames
// and as the expected header names, so a repeated name set must appear only once in the header.
std::vector<std::string> Names(size_t count)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back("channel" + std::to_string(i));
    return names;
}

// Covers an empty sequence and a frame with no channels. It also covers duplicate and empty
// metadata entries, a 5000-byte value, a 300-byte key, and names that differ only by case, which
// are kept apart while exact repeats are listed once in first-seen order. The last case places the
// file 1000 bytes into its stream.
const RoundTripCase ROUND_TRIP_CASES[] = {
    {"NoFrames", {}, {}, {}},
    {"FrameWithoutChannels", {{{}, 0, 0, false, {}, 3}}, {}, {}},
    {"OneChannel", {{{"density"}, 4, 4, true, {}, 4}}, {}, {"density"}},
    {"EightChannels", {{Names(8), 3, 20, true, {}, 5}, {Names(8), 1, 8, false, {}, 6}}, {}, Names(8)},
    {"Metadata",
     {{{"density"}, 2, 2, false, {{"note", "a"}, {"note", "b"}, {"", ""}}, 7}, {{"density"}, 1, 1, false, {{"x", std::string(5000, 'y')}}, 8}},
     {{"author", "someone"}, {"author", "twice"}, {"empty", ""}, {std::string(300, 'k'), "v"}},
     {"density"}},
    {"NamesDeduplicatedByteForByte",
     {{{"Density", "density"}, 2, 3, false, {}, 9}, {{"density", "temperature"}, 2, 4, true, {}, 10}, {{"temperature"}, 1, 1, false, {}, 11}},
     {},
     {"Density", "density", "temperature"}},
    {"StartsAtStreamOffset1000", {{{"a"}, 2, 2, true, {}, 12}, {{"b"}, 3, 3, false, {}, 13}}, {{"k", "v"}}, {"a", "b"}, 1000},
};

// A host stream, the standard string stream and the file stream that the library opens for a path.
enum class StreamKind { Host, Library, File };

// The bytes in a file of the test's own, opened the way the decoder entry points open a path.
class TempFileStream {
public:
    // Parameterized test names contain '/', so slashes become '_' to keep the path a single file
    // name. The temporary ofstream is destroyed at the end of its statement, so the bytes are
    // flushed and the writer closed before the file is reopened for reading.
    explicit TempFileStream(const std::string& bytes)
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_Path = testing::TempDir() + "/" + name + ".vxs";
        std::ofstream(m_Path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_File.open(m_Path, std::ios::in | std::ios::binary);
    }
    // The reader is closed first so the file is no longer open when it is removed.
    ~TempFileStream()
    {
        m_File.close();
        std::remove(m_Path.c_str());
    }
    Legacy::IStream* get() { return &m_Wrapper; }

private:
    std::string m_Path;
    std::ifstream m_File;
    // Declared after m_File so that member is constructed before the wrapper is given its address.
    Legacy::STDIStreamWrapper m_Wrapper{&m_File};
};

// Runs once for every pairing of a RoundTripCase with a StreamKind.
class RoundTrip : public testing::TestWithParam<std::tuple<RoundTripCase, StreamKind>> {};

TEST_P(RoundTrip, DecodesExactlyWhatWasEncoded)
{
    const auto& [c, kind] = GetParam();
    std::vector<FrameData> frames;
    for (const FrameShape& shape : c.frames)
        frames.push_back(MakeFrame(shape));
    // The sequence must be finished and every frame accepted, otherwise the comparisons below
    // would run against a partial file.
    const EncodedSequence encoded = EncodeSequence(frames, MakeEncodeInfo(c.sequenceMetadata));
    ASSERT_TRUE(encoded.finished);
    ASSERT_EQ(encoded.accepted, std::vector<bool>(frames.size(), true));
    // The size recorded in the header must match the number of bytes actually produced.
    EXPECT_EQ(encoded.header.fileSize, encoded.bytes.size());
    EXPECT_EQ(encoded.header.channelNames, c.expectedNames);

    // Files need not start at position 0 of the stream they are read from.
    const std::string streamBytes = std::string(c.streamOffset, '\x5A') + encoded.bytes;
    // All three streams see the same bytes. The host stream is given the start position in its
    // constructor, while the string and file streams are seeked to it.
    HostIStream hostStream(streamBytes, c.streamOffset);
    StringIStream libraryStream(streamBytes);
    libraryStream->seekg(c.streamOffset);
    TempFileStream fileStream(streamBytes);
    fileStream.get()->seekg(c.streamOffset);
    Legacy::IStream* stream = kind == StreamKind::Host      ? static_cast<Legacy::IStream*>(&hostStream)
                              : kind == StreamKind::Library ? libraryStream.get()
                                                            : fileStream.get();
    // A stream already failed here would make Initialize report a read error unrelated to the case
    // under test.
    ASSERT_TRUE(stream->good());

    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream);
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    EXPECT_EQ(decoder->GetHeader(), encoded.header);
    // Metadata must come back with its order, duplicates and empty entries intact.
    EXPECT_EQ(decoder->GetHeader().metadata, c.sequenceMetadata);

    // Sequential reads from the first frame on, then random access in reverse order.
    for (size_t i = 0; i < frames.size(); ++i) {
        FrameData frame;
        ASSERT_EQ(decoder->ReadNextFrame(frame), FrameReadStatus::Ok) << i;
        EXPECT_EQ(frame, Decoded(frames[i])) << i;
    }
    // i-- > 0 counts down from size-1 to 0 without unsigned wraparound, and with zero frames the
    // body never runs. Going backwards after a full sequential pass means each random access must
    // seek by itself rather than rely on the current position.
    for (size_t i = frames.size(); i-- > 0;) {
        FrameData frame;
        ASSERT_EQ(decoder->ReadFrame(static_cast<uint32_t>(i), frame), FrameReadStatus::Ok) << i;
        EXPECT_EQ(frame, Decoded(frames[i])) << i;
        FrameHeaderInfo header;
        ASSERT_EQ(decoder->ReadFrameHeader(static_cast<uint32_t>(i), header), FrameReadStatus::Ok) << i;
        EXPECT_EQ(header, frames[i].header) << i;
    }
}

// Test names join the case name and the stream kind, e.g. Metadata_FileStream. The running test's
// name then holds this after a '/', which TempFileStream replaces.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip,
                         testing::Combine(testing::ValuesIn(ROUND_TRIP_CASES),
                                          testing::Values(StreamKind::Host, StreamKind::Library, StreamKind::File)),
                         [](const auto& info) {
                             const StreamKind kind = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) +
                                    (kind == StreamKind::Host      ? "_HostStream"
                                     : kind == StreamKind::Library ? "_LibraryStream"
                                                                   : "_FileStream");
                         });

// Reads of the header part, the channel headers and the packed streams must leave the stream good,
// so a host stream that reports eof on delivering the last byte fails a read that ends the file
// there; the data words only must not fail it. Standard streams set eof only on a short read.
TEST(FileV4Decoder, HostStreamReportingEofAtTheLastByte)
{
    // Each row gives the status Initialize must report and the result of reading the last frame
    // when the stream flags eof as its final byte is delivered.
    const struct {
        const char* name;
        std::vector<FrameData> frames;
        DecoderStatus status;
        FrameReadStatus lastFrame;
    } rows[] = {
        {"LastFrameEndsWithDataWords", {MakeFrame({{"a"}, 2, 2, true, {}, 1})}, DecoderStatus::Ok, FrameReadStatus::Ok},
        {"LastFrameEndsWithCoefficientOrder", {MakeFrame({{"a"}, 1, 1, false, {}, 1}), MakeFrame({{"a"}, 0, 0, false, {}, 3})},
         DecoderStatus::Ok, FrameReadStatus::ReadError},
        {"NoFramesEndsWithReservedBlock", {}, DecoderStatus::ReadError, FrameReadStatus::Ok},
    };
    for (const auto& row : rows) {
        const EncodedSequence encoded = EncodeSequence(row.frames);
        ASSERT_TRUE(encoded.finished) << row.name;
        HostIStream stream(encoded.bytes);
        // Makes this host stream set eof as soon as the last byte is returned, rather than on a
        // later read.
        stream.eofAtLastByte = true;
        std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
        decoder->Initialize(&stream);
        ASSERT_EQ(decoder->GetStatus(), row.status) << row.name;
        // A file with no frames has nothing to read, so that row checks only Initialize.
        if (row.frames.empty())
            continue;
        const auto last = static_cast<uint32_t>(row.frames.size() - 1);
        FrameData frame;
        EXPECT_EQ(decoder->ReadFrame(last, frame), row.lastFrame) << row.name;
        FrameHeaderInfo header;
        // The last frame's header reads Ok even in the row where reading the whole frame fails.
        EXPECT_EQ(decoder->ReadFrameHeader(last, header), FrameReadStatus::Ok) << row.name;
        // Frame 0 is read after the last frame. With one frame it is the same frame and gets the
        // same result; otherwise it must read Ok, so an eof at the end does not spoil reads of
        // earlier frames.
        EXPECT_EQ(decoder->ReadFrame(0, frame), last == 0 ? row.lastFrame : FrameReadStatus::Ok) << row.name;
    }
}

TEST(FileV4Decoder, ReadFrameHeaderKeepsPositionAndNextFrame)
{
    std::vector<FrameData> frames;
    for (uint32_t i = 0; i < 3; ++i)
        frames.push_back(MakeFrame({{"c"}, i + 1, i + 1, i == 1, {}, 20 + i}));
    const EncodedSequence encoded = EncodeSequence(frames);
    StringIStream stream(encoded.bytes);
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);

    FrameData frame;
    ASSERT_EQ(decoder->ReadFrame(0, frame), FrameReadStatus::Ok);
    // Reading another frame's header must restore this position and must leave the sequential
    // cursor alone, so ReadNextFrame still yields frame 1.
    const uint64_t position = stream->tellg();
    FrameHeaderInfo header;
    ASSERT_EQ(decoder->ReadFrameHeader(2, header), FrameReadStatus::Ok);
    EXPECT_EQ(header, frames[2].header);
    EXPECT_EQ(stream->tellg(), position);
    ASSERT_EQ(decoder->ReadNextFrame(frame), FrameReadStatus::Ok);
    EXPECT_EQ(frame, Decoded(frames[1]));
}

TEST(FileV4Format, FrameOfOneEmptyChannelIs724Bytes)
{
    const FrameData frame = MakeFrame({{"density"}, 0, 0, false, {}, 3});
    ASSERT_TRUE(frame.dataWords.empty());
    const EncodedSequence encoded = EncodeSequence({frame});
    const FileLayout layout(encoded.bytes);
    ASSERT_EQ(layout.frameOffsets.size(), 1u);
    // A frame's first eight bytes hold its total size. One channel with no data words takes 724
    // bytes, and as the only frame it ends the file.
    EXPECT_EQ(Peek<uint64_t>(encoded.bytes, layout.frameOffsets[0]), 724u);
    EXPECT_EQ(encoded.bytes.size(), layout.frameOffsets[0] + 724);
}

TEST(FileV4Format, HeaderPartSizeAndFirstFrameOffset)
{
    std::vector<FrameData> frames = {MakeFrame({{"sevench"}, 1, 1, false, {}, 1}),
                                     MakeFrame({{"elevenchars"}, 1, 1, false, {}, 2}),
                                     MakeFrame({{"sevench", "elevenchars"}, 1, 2, false, {}, 3})};
    const EncodedSequence encoded = EncodeSequence(frames, MakeEncodeInfo({{"k", "vv"}}));
    const FileLayout layout(encoded.bytes);
    ASSERT_EQ(layout.frameOffsets.size(), 3u);
    EXPECT_EQ(layout.frameOffsets[0], 445u);
    // With three frames the offset table takes 24 bytes, eight per frame, and the first frame
    // follows right after it.
    EXPECT_EQ(layout.frameOffsetTable + 24, 445u);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_EQ(layout.frameOffsets[i], layout.frameOffsets[i - 1] + Peek<uint64_t>(encoded.bytes, layout.frameOffsets[i - 1]));
}

TEST(FileV4Format, RecordsAtTheirOffsets)
{
    const EncodedSequence encoded =
        EncodeSequence({MakeFrame({{"a", "b"}, 2, 3, true, {{"fk", "fv"}}, 5})}, MakeEncodeInfo({{"sk", "sv"}}));
    const std::string& b = encoded.bytes;
    EXPECT_EQ(Peek<uint64_t>(b, 0), VEL_FILE_MAGIC);
    // The magic is also compared as raw bytes, which pins its byte order in the file apart from
    // how Peek reads it.
    EXPECT_EQ(b.substr(0, 8), Bytes({0xA1, 0x9A, 0x1B, 0xB7, 0xDB, 0xA5, 0xB9, 0x71}));
    EXPECT_EQ(Peek<uint16_t>(b, 8), 4);
    EXPECT_EQ(Peek<uint16_t>(b, 10), 3);
    EXPECT_EQ(Peek<uint32_t>(b, 12), 0u);
    EXPECT_EQ(Peek<uint64_t>(b, 32), b.size());
    EXPECT_EQ(Peek<uint64_t>(b, 40), 5007u) << "originalSize";
    EXPECT_EQ(Peek<uint32_t>(b, 48), 0u) << "hasDeltaFrames";
    EXPECT_EQ(Peek<uint32_t>(b, 52), 1u) << "frameCount";
    EXPECT_EQ(Peek<uint32_t>(b, 56), 30000u);
    EXPECT_EQ(Peek<uint32_t>(b, 60), 1001u);
    EXPECT_EQ(Peek<int32_t>(b, 64), 10);
    EXPECT_EQ(Peek<uint32_t>(b, 68), 2u);
    EXPECT_EQ(Peek<uint32_t>(b, 76), 2u) << "maxSpatialBlockCount";
    EXPECT_EQ(Peek<uint32_t>(b, 80), 3u) << "maxChannelBlockCount";
    EXPECT_EQ(Peek<uint16_t>(b, 84), 3) << "maxBlockGridSize.x";
    EXPECT_EQ(Peek<uint16_t>(b, 90), 1) << "metadataCount";
    EXPECT_EQ(Peek<uint8_t>(b, 92), 2) << "channelNameCount";
    // From byte 93, 3 reserved bytes and 296 bytes of blocks are all zero, 299 in all. They end at
    // byte 392, where the first name begins as a two-byte length of 1 followed by 'a'.
    EXPECT_EQ(b.substr(93, 3 + 36 + 260), std::string(299, '\0')) << "reserved bytes and blocks";
    EXPECT_EQ(b.substr(392, 3), Bytes({1, 0, 'a'}));

    // The offsets below are relative to the frame's start as found through FileLayout.
    const uint64_t frame = FileLayout(b).frameOffsets.at(0);
    EXPECT_EQ(Peek<uint32_t>(b, frame + 16), 0u) << "frameType";
    EXPECT_EQ(Peek<uint32_t>(b, frame + 20), 2u);
    EXPECT_EQ(Peek<uint32_t>(b, frame + 24), 3u);
    EXPECT_EQ(Peek<uint16_t>(b, frame + 32), VEL_HUFFMAN_TREE_ELEMENT_COUNT);
    EXPECT_EQ(Peek<uint16_t>(b, frame + 34), 1);
    EXPECT_EQ(Peek<uint8_t>(b, frame + 36), 2);
    EXPECT_EQ(Peek<uint8_t>(b, frame + 37), 10) << "tree width";
    // Channel records are 108 bytes apart, at frame+40 for channel 0 and frame+148 for channel 1.
    // The frame metadata follows at frame+256, right after channel 1's record.
    EXPECT_EQ(Peek<float>(b, frame + 40), 0.5f) << "gridTransform[0] of channel 0";
    EXPECT_EQ(Peek<uint32_t>(b, frame + 40 + 64), 0u) << "isSigned";
    EXPECT_EQ(Peek<uint32_t>(b, frame + 148 + 64), 1u) << "isSigned of channel 1";
    EXPECT_EQ(Peek<uint16_t>(b, frame + 148 + 100), 3) << "blockGridSize.x of channel 1";
    EXPECT_EQ(Peek<uint8_t>(b, frame + 148 + 106), 1) << "nameIndex of channel 1";
    // Frame metadata stores the key and then the value, each as a two-byte length followed by its
    // characters.
    EXPECT_EQ(b.substr(frame + 256, 8), Bytes({2, 0, 'f', 'k', 2, 0, 'f', 'v'}));
}

class SequenceStatus : public testing::TestWithParam<StatusCase> {};

// Each StatusCase changes a valid two-frame file in place and names the status Initialize must
// give for it.
TEST_P(SequenceStatus, InitializeReportsFirstBrokenRule)
{
    std::string bytes = SmallTwoFrameFile();
    GetParam().mutate(bytes);
    StringIStream stream(bytes);
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    EXPECT_EQ(decoder->GetStatus(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, SequenceStatus, testing::ValuesIn(SequenceStatusCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileV4Decoder, FileWithoutBlockAReadsItsFrames)
{
    std::string bytes = SmallTwoFrameFile();
    const auto& cases = SequenceStatusCases();
    // Reuses that case's mutation by name; ASSERT_NE stops the test if no case has that name.
    const auto it = std::find_if(cases.begin(), cases.end(), [](const StatusCase& c) {
        return std::string(c.name) == "Version4_1WithoutBlockA";
    });
    ASSERT_NE(it, cases.end());
    // Beyond a good status, both frames of the changed file must still read.
    it->mutate(bytes);
    StringIStream stream(bytes);
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    for (uint32_t i = 0; i < 2; ++i) {
        FrameData frame;
        EXPECT_EQ(decoder->ReadFrame(i, frame), FrameReadStatus::Ok);
    }
}

TEST(FileV4Decoder, UnusableHostStreamIsAReadErrorBeforeAnyRead)
{
    const std::string bytes = SmallTwoFrameFile();
    struct Row {
        const char* name;
        bool fail, bad, eof, failTellg;
    };
    // Three rows start the stream in an eof, failed or bad state, and one makes tellg fail. Each
    // must end as ReadError without a single read call on the stream.
    const Row rows[] = {{"EndOfFile", false, false, true, false}, {"Failed", true, false, false, false},
                        {"Bad", false, true, false, false}, {"TellgFails", false, false, false, true}};
    for (const Row& row : rows) {
        HostIStream stream(bytes);
        stream.SetState(row.fail, row.bad, row.eof);
        stream.failTellg = row.failTellg;
        std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
        decoder->Initialize(&stream);
        EXPECT_EQ(decoder->GetStatus(), DecoderStatus::ReadError) << row.name;
        EXPECT_EQ(stream.readCalls, 0u) << row.name;
    }
}

} // namespace
} // namespace Velmar::Test
