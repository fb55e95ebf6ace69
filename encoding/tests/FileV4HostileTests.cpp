// A sequence file is outside input: whatever its bytes, the decoder reports a status and never
// crashes, reads or writes out of bounds, or allocates beyond what the bytes can back. These tests
// matter most under the sanitizers of the ci build.
#include "Packed/PackedEncoding.h"
#include "SequenceTestSupport.h"
#include "V4/FileV4Common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

struct DecodeResult {
    // Count differs from Ok, so a result whose status was never set cannot pass as a success.
    DecoderStatus status = DecoderStatus::Count;
    std::vector<FrameReadStatus> headers;
    std::vector<FrameReadStatus> frames;
};

// Initialises, then reads every frame header and every frame, last frame first, also after failures.
DecodeResult DecodeEverything(Legacy::IStream* stream)
{
    DecodeResult result;
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream);
    result.status = decoder->GetStatus();
    if (result.status != DecoderStatus::Ok)
        return result;
    const uint32_t frameCount = decoder->GetHeader().frameCount;
    result.headers.resize(frameCount);
    result.frames.resize(frameCount);
    // i-- > 0 tests before it decrements, so the loop runs from frameCount − 1 down to 0, and not
    // at all when frameCount is 0, without the unsigned index wrapping.
    for (uint32_t i = frameCount; i-- > 0;) {
        FrameData frame;
        result.frames[i] = decoder->ReadFrame(i, frame);
        FrameHeaderInfo header;
        // The header is read after the frame, so it is tried even when the frame read has failed.
        result.headers[i] = decoder->ReadFrameHeader(i, header);
    }
    return result;
}

TEST(FileV4Hostile, EveryPrefixOfAValidFileGivesStatusesOnly)
{
    const std::string file = SmallTwoFrameFile();
    const FileLayout layout(file);
    // A prefix shorter than frame 0's offset cannot hold everything before the frames and must
    // fail Initialize; any longer prefix must initialise.
    const uint64_t headerPartEnd = layout.frameOffsets[0];
    // Each of the n prefixes is copied and decoded twice, so the cost grows with n^2.
    ASSERT_LT(file.size(), 4096u) << "keep the sweep small";
    for (size_t size = 0; size < file.size(); ++size) {
        const std::string prefix = file.substr(0, size);
        // Each prefix goes through a host stream and through the library's own stream, which
        // differ after a failed read.
        for (bool hostStream : {false, true}) {
            HostIStream host(prefix);
            StringIStream library(prefix);
            const DecodeResult result = DecodeEverything(hostStream ? static_cast<Legacy::IStream*>(&host) : library.get());
            if (size < headerPartEnd) {
                EXPECT_NE(result.status, DecoderStatus::Ok) << size;
                continue;
            }
            ASSERT_EQ(result.status, DecoderStatus::Ok) << size;
            const bool complete = size >= file.size();
            // The library's own stream recovers from the failed read of the truncated last frame;
            // a host stream that stays failed fails every later read, which is the host's matter.
            const bool frame0Readable = hostStream ? complete : size >= layout.frameOffsets[1];
            // Frames are read last first, so with the library stream frame 0 is read after frame
            // 1's failed read and must still succeed once the prefix reaches frame 1's offset.
            EXPECT_EQ(result.frames[1] == FrameReadStatus::Ok, complete) << size;
            EXPECT_EQ(result.frames[0] == FrameReadStatus::Ok, frame0Readable) << size;
            if (frame0Readable) {
                EXPECT_EQ(result.headers[0], FrameReadStatus::Ok) << size;
            }
        }
    }
}

// Offsets inside frame 1 of SmallTwoFrameFile: two channels, three spatial and five channel blocks,
// 14 Huffman trees at width 10, no frame metadata.
constexpr size_t FRAME_SIZE = 0, FRAME_TYPE = 16, SPATIAL_BLOCKS = 20, CHANNEL_BLOCKS = 24, DATA_WORDS = 28,
                 TREE_COUNT = 32, CHANNEL_COUNT = 36, TREE_WIDTH = 37, BLOCK_BIT_WIDTH = 38, OFFSET_WIDTH = 39;
// Channel records take 108 bytes: channel 0 at 40, channel 1 at 148, the tree stream at 148 + 108
// = 256. Within a record the 16 grid transform floats fill bytes 0 to 63, so the signed flag sits
// at 64; the grid size's three 16-bit values start at 100.
constexpr size_t CHANNEL0 = 40, CHANNEL1 = 148, IS_SIGNED = 64, GRID_SIZE = 100, NAME_INDEX = 106;
constexpr size_t TREE_STREAM = 256;
// Packed width of frame 1's tree elements, checked in Frame1Tree against CalculateBitsPerElement.
constexpr uint32_t TREE_BITS = 10;

// Element count and byte size of frame 1's zero-run tree stream, recomputed from its content.
struct TreeStream {
    uint64_t elements = 0;
    uint64_t bytes = 0;
};
TreeStream Frame1Tree()
{
    // Built from the same description the offsets comment gives for frame 1: two channels, three
    // spatial and five channel blocks.
    const FrameData frame = MakeFrame({{"density", "temperature"}, 3, 5, true, {}, 2});
    const auto& tree = frame.huffmanTreeBitstream;
    EXPECT_EQ(CalculateBitsPerElement(tree.data(), tree.size()), TREE_BITS);
    TreeStream stream;
    uint64_t run = 0;
    // A zero run is split into pieces of at most 1023 zeros, the largest 10-bit length.
    const uint64_t longest = (1u << TREE_BITS) - 1;
    for (uint32_t v : tree) {
        if (v == 0) {
            ++run;
            continue;
        }
        // A pending run costs two elements per piece, the zero and then its length, and the
        // nonzero value one more: a run of 2500 zeros gives 3 pieces, 6 elements, then 1 for the
        // value.
        stream.elements += 2 * ((run + longest - 1) / longest) + 1;
        run = 0;
    }
    // A trailing run has no value after it, so only its pieces count.
    stream.elements += 2 * ((run + longest - 1) / longest);
    stream.bytes = EstimateZeroRunPackedSize(tree.data(), tree.size(), TREE_BITS);
    return stream;
}

void SetPackedElement(std::string& bytes, size_t streamStart, uint64_t index, uint32_t value, uint32_t width = TREE_BITS)
{
    // Bits are packed least significant first: element i of width w takes bit positions i × w
    // onward, bit p landing in byte p / 8 at bit p % 8; at width 10, element 1 covers byte 1 bits
    // 2 to 7 and byte 2 bits 0 to 3. Each bit is set or cleared alone, so neighbouring elements
    // stay as they were.
    for (uint32_t bit = 0; bit < width; ++bit) {
        const uint64_t position = index * width + bit;
        char& byte = bytes[streamStart + position / 8];
        const char mask = static_cast<char>(1 << (position % 8));
        byte = static_cast<char>(((value >> bit) & 1) != 0 ? (byte | mask) : (byte & ~mask));
    }
}

uint32_t GetPackedElement(const std::string& bytes, size_t streamStart, uint64_t index, uint32_t width = TREE_BITS)
{
    // Reads back what SetPackedElement writes, in the same bit order.
    uint32_t value = 0;
    for (uint32_t bit = 0; bit < width; ++bit) {
        const uint64_t position = index * width + bit;
        value |= ((static_cast<uint8_t>(bytes[streamStart + position / 8]) >> (position % 8)) & 1u) << bit;
    }
    return value;
}

// Start of frame 1's coefficient order, behind the tree, block bit count and channel bit offset streams.
size_t Frame1ReorderStream(const std::string& bytes, size_t frame)
{
    // The bit count and offset lists hold 3 and 5 entries at the widths stored in the frame, each
    // rounded up to whole bytes: 3 entries at width 7 take 21 bits, so 3 bytes.
    return frame + TREE_STREAM + Frame1Tree().bytes + BitsToBytes(3 * uint64_t{Peek<uint8_t>(bytes, frame + BLOCK_BIT_WIDTH)}) +
           BitsToBytes(5 * uint64_t{Peek<uint8_t>(bytes, frame + OFFSET_WIDTH)});
}

struct HostileFieldCase {
    const char* name;
    // Patches frame 1; gets the file and the frame's start.
    std::function<void(std::string&, size_t)> mutate;
    // Expected results of ReadFrameHeader and ReadFrame for frame 1.
    FrameReadStatus header;
    FrameReadStatus frame;
};
void PrintTo(const HostileFieldCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
std::function<void(std::string&, size_t)> Set(size_t offset, T value)
{
    // Writes value at offset from the start of the frame it is handed.
    return [=](std::string& bytes, size_t frame) { Patch(bytes, frame + offset, value); };
}

std::function<void(std::string&, size_t)> SetGridTransform(float value)
{
    return [=](std::string& bytes, size_t frame) {
        // Channel 0's 16 grid transform floats, 4 bytes apart from the record's start.
        for (size_t i = 0; i < 16; ++i)
            Patch(bytes, frame + CHANNEL0 + 4 * i, value);
    };
}

constexpr auto OK = FrameReadStatus::Ok;
constexpr auto INVALID = FrameReadStatus::InvalidFrame;

// Fields read with the frame header make both reads invalid; the stored frame size, the packed
// streams and the data word total are only checked by ReadFrame, so there the header still reads
// Ok. With three spatial blocks and two channels, channel blocks must lie from 3 to 6, so 2 and 7
// are refused; name index 2 is past a table of two names.
const HostileFieldCase HOSTILE_FIELD_CASES[] = {
    {"Unchanged", [](std::string&, size_t) {}, OK, OK},
    {"DeltaFrame", Set(FRAME_TYPE, uint32_t{1}), INVALID, INVALID},
    {"FrameType2", Set(FRAME_TYPE, uint32_t{2}), INVALID, INVALID},
    {"FrameSize40", Set(FRAME_SIZE, uint64_t{40}), INVALID, INVALID},
    {"FrameSizeHuge", Set(FRAME_SIZE, uint64_t{1} << 62), INVALID, INVALID},
    {"FrameSizeOneMore", [](std::string& b, size_t f) { Patch(b, f, Peek<uint64_t>(b, f) + 1); }, OK, INVALID},
    {"FrameSizeOneLess", [](std::string& b, size_t f) { Patch(b, f, Peek<uint64_t>(b, f) - 1); }, OK, INVALID},
    {"NineChannels", Set(CHANNEL_COUNT, uint8_t{9}), INVALID, INVALID},
    {"OneChannelFewer", Set(CHANNEL_COUNT, uint8_t{1}), INVALID, INVALID},
    {"ChannelBlocksBelowSpatialBlocks", Set(CHANNEL_BLOCKS, uint32_t{2}), INVALID, INVALID},
    {"ChannelBlocksAboveProduct", Set(CHANNEL_BLOCKS, uint32_t{7}), INVALID, INVALID},
    {"ChannelBlocksHuge", Set(CHANNEL_BLOCKS, uint32_t{0xFFFFFFFF}), INVALID, INVALID},
    {"SpatialBlocksAboveMaximum", Set(SPATIAL_BLOCKS, uint32_t{4}), INVALID, INVALID},
    {"DataWordsAboveMaximum", Set(DATA_WORDS, uint32_t{0x7FFFFFFF}), INVALID, INVALID},
    {"TreeWidth33", Set(TREE_WIDTH, uint8_t{33}), INVALID, INVALID},
    {"BlockBitWidth200", Set(BLOCK_BIT_WIDTH, uint8_t{200}), INVALID, INVALID},
    {"OffsetWidth33", Set(OFFSET_WIDTH, uint8_t{33}), INVALID, INVALID},
    {"TreeCountNotFourteenTrees", Set(TREE_COUNT, uint16_t{100}), INVALID, INVALID},
    {"TreeCountZeroWithTreeBytes", Set(TREE_COUNT, uint16_t{0}), INVALID, INVALID},
    {"TreeCountFifteenTrees", Set(TREE_COUNT, uint16_t{15 * 1024}), INVALID, INVALID},
    {"ReorderWithDuplicate",
     [](std::string& b, size_t f) {
         // The coefficient order is packed at 9 bits; element 1 is copied onto element 0, so one
         // value appears twice.
         const size_t reorder = Frame1ReorderStream(b, f);
         SetPackedElement(b, reorder, 0, GetPackedElement(b, reorder, 1, 9), 9);
     },
     OK, INVALID},
    {"BlockBitsBeyondDataWords",
     [](std::string& b, size_t f) {
         // No data words left, the stored size kept consistent: only the bit counts overrun.
         Patch(b, f + FRAME_SIZE, Peek<uint64_t>(b, f + FRAME_SIZE) - 4 * uint64_t{Peek<uint32_t>(b, f + DATA_WORDS)});
         Patch(b, f + DATA_WORDS, uint32_t{0});
     },
     OK, INVALID},
    {"NameIndexPastNameTable", Set(CHANNEL1 + NAME_INDEX, uint8_t{2}), INVALID, INVALID},
    {"NameIndex200", Set(CHANNEL1 + NAME_INDEX, uint8_t{200}), INVALID, INVALID},
    {"BlockGridZero", Set(CHANNEL0 + GRID_SIZE, uint16_t{0}), INVALID, INVALID},
    {"BlockGridAboveMaximum", Set(CHANNEL1 + GRID_SIZE + 4, uint16_t{60000}), INVALID, INVALID},
    {"GridTransformZero", SetGridTransform(0.0f), INVALID, INVALID},
    {"GridTransformWithinEpsilon", SetGridTransform(1e-8f), INVALID, INVALID},
    {"GridTransformNaN", SetGridTransform(std::nanf("")), INVALID, INVALID},
    {"IsSigned2", Set(CHANNEL0 + IS_SIGNED, uint32_t{2}), INVALID, INVALID},
    {"ZeroRunOfLengthZero",
     [](std::string& b, size_t f) {
         // Element 0 must be a zero, the start of a run, so element 1 is its length; setting it to
         // 0 makes a run of no zeros.
         ASSERT_EQ(GetPackedElement(b, f + TREE_STREAM, 0), 0u);
         SetPackedElement(b, f + TREE_STREAM, 1, 0);
     },
     OK, INVALID},
    {"ZeroRunPastElementCount",
     [](std::string& b, size_t f) {
         // The last element is required below 1023 so that one more still fits in 10 bits; raising
         // it by one makes the decoded zeros run past the list's element count.
         const uint64_t last = Frame1Tree().elements - 1;
         const uint32_t run = GetPackedElement(b, f + TREE_STREAM, last);
         ASSERT_LT(run, 1023u);
         SetPackedElement(b, f + TREE_STREAM, last, run + 1);
     },
     OK, INVALID},
    {"TreePaddingBitSet",
     [](std::string& b, size_t f) {
         const TreeStream tree = Frame1Tree();
         // The stream's bit length is not a multiple of 8, so the last byte's top bit lies past
         // the final element and is padding; setting it must be refused.
         ASSERT_NE(tree.elements * TREE_BITS % 8, 0u);
         b[f + TREE_STREAM + tree.bytes - 1] |= static_cast<char>(0x80);
     },
     OK, INVALID},
};

class HostileFrameField : public testing::TestWithParam<HostileFieldCase> {};

TEST_P(HostileFrameField, IsAStatusAndLeavesOtherFramesReadable)
{
    std::string bytes = SmallTwoFrameFile();
    const FileLayout layout(bytes);
    // Only frame 1 is patched; frame 0 is read after frame 1's reads and must still read Ok.
    GetParam().mutate(bytes, layout.frameOffsets[1]);
    StringIStream stream(bytes);
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);

    FrameHeaderInfo header;
    EXPECT_EQ(decoder->ReadFrameHeader(1, header), GetParam().header);
    FrameData frame;
    EXPECT_EQ(decoder->ReadFrame(1, frame), GetParam().frame);
    EXPECT_EQ(decoder->ReadFrame(0, frame), FrameReadStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFrameField, testing::ValuesIn(HOSTILE_FIELD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileV4Hostile, FrameOffsetsOutsideTheFile)
{
    // Past the end of a small file, the largest value and one 500 below it, which overflow once
    // the 1000-byte start is added, and 3, which lies inside the file's start.
    const uint64_t offsets[] = {1u << 20, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() - 500, 3};
    for (uint64_t offset : offsets) {
        std::string bytes = SmallTwoFrameFile();
        const FileLayout layout(bytes);
        // The first entry of the frame offset table, that of frame 0.
        Patch(bytes, layout.frameOffsetTable, offset);
        // Behind 1000 bytes of other data, so that the start position is added to each offset.
        const std::string stream = std::string(1000, '\0') + bytes;
        StringIStream library(stream);
        library->seekg(1000);
        std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
        decoder->Initialize(library.get());
        ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
        FrameData frame;
        EXPECT_NE(decoder->ReadFrame(0, frame), FrameReadStatus::Ok) << offset;
        FrameHeaderInfo header;
        EXPECT_NE(decoder->ReadFrameHeader(0, header), FrameReadStatus::Ok) << offset;
        EXPECT_EQ(decoder->ReadFrame(1, frame), FrameReadStatus::Ok) << offset << ": a failed read must not poison the stream";
        EXPECT_EQ(decoder->ReadFrameHeader(1, header), FrameReadStatus::Ok) << offset;
    }
}

// Lists of width 0 take no bytes: without a bound, a few hundred bytes could ask for 2^24 elements.
TEST(FileV4Hostile, LongZeroWidthListsAreInvalid)
{
    struct Row {
        uint32_t spatialBlocks, channelBlocks;
        bool zeroBlockBitWidth, zeroOffsetWidth;
        FrameReadStatus expected;
    };
    // Eight entries is the most a zero-width list may have: nine zero-width bit counts, or sixteen
    // zero-width offsets, are refused, and 2^23 is far above. Sixteen channel blocks over eight
    // spatial blocks and two channels stays within the product, so that row fails on width alone.
    const Row rows[] = {{1u << 23, 1u << 23, true, true, INVALID},
                        {9, 9, true, false, INVALID},
                        {8, 16, false, true, INVALID},
                        {8, 8, true, true, OK}};
    for (const Row& row : rows) {
        std::string bytes = SmallTwoFrameFile();
        const FileLayout layout(bytes);
        const size_t frame = layout.frameOffsets[1];
        // Set to 2^24, the fields at 76 and 80 that HugeCountsOnTinyFilesFailFast raises as
        // maxima, so that no row's counts are refused by them.
        Patch(bytes, 76, uint32_t{1u << 24});
        Patch(bytes, 80, uint32_t{1u << 24});
        // Keep the stored size consistent with the new counts and widths, so only the bound refuses.
        uint64_t frameSize = Peek<uint64_t>(bytes, frame + FRAME_SIZE);
        const struct {
            size_t countField, widthField;
            uint32_t count;
            bool zeroWidth;
        } lists[] = {{SPATIAL_BLOCKS, BLOCK_BIT_WIDTH, row.spatialBlocks, row.zeroBlockBitWidth},
                     {CHANNEL_BLOCKS, OFFSET_WIDTH, row.channelBlocks, row.zeroOffsetWidth}};
        for (const auto& list : lists) {
            const auto width = Peek<uint8_t>(bytes, frame + list.widthField);
            // The old list's bytes, rounded up, are taken off and the new ones added, none for a
            // zero-width list: 5 entries at width 7 go from 35 bits, 5 bytes, to 0.
            frameSize -= BitsToBytes(uint64_t{Peek<uint32_t>(bytes, frame + list.countField)} * width);
            frameSize += list.zeroWidth ? 0 : BitsToBytes(uint64_t{list.count} * width);
            Patch(bytes, frame + list.countField, list.count);
            Patch(bytes, frame + list.widthField, list.zeroWidth ? uint8_t{0} : width);
        }
        Patch(bytes, frame + FRAME_SIZE, frameSize);

        StringIStream stream(bytes);
        std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
        decoder->Initialize(stream.get());
        ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
        FrameHeaderInfo header;
        EXPECT_EQ(decoder->ReadFrameHeader(1, header), row.expected) << row.spatialBlocks << " " << row.channelBlocks;
    }
}

// Counts of billions backed by a few bytes: the lists may only grow as bytes arrive.
TEST(FileV4Hostile, HugeCountsOnTinyFilesFailFast)
{
    std::string bytes = SmallTwoFrameFile();
    const FileLayout layout(bytes);
    const size_t frame = layout.frameOffsets[1];
    // Large maxima let the huge frame counts pass the maxima check and reach the readers.
    Patch(bytes, 72, uint32_t{0xFFFFFFFF});
    Patch(bytes, 76, uint32_t{0xFFFFFFFF});
    Patch(bytes, 80, uint32_t{0xFFFFFFFF});
    // A consistent stored size, so that the frame gets as far as reading its data words.
    const uint32_t dataWords = 0xFFFFFFF0;
    // 0xFFFFFFF0 words claim about 16 GiB, and the stored size grows by 4 bytes per added word to
    // match, so the size check passes while the file stays a few hundred bytes.
    const uint64_t frameSize = Peek<uint64_t>(bytes, frame + FRAME_SIZE) +
                               4 * (uint64_t{dataWords} - Peek<uint32_t>(bytes, frame + DATA_WORDS));
    Patch(bytes, frame + DATA_WORDS, dataWords);
    Patch(bytes, frame + FRAME_SIZE, frameSize);
    StringIStream stream(bytes);
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    ASSERT_EQ(decoder->GetStatus(), DecoderStatus::Ok);
    FrameData data;
    // The read runs out of bytes; the capacity bound shows the data word list grew with the bytes
    // read, not with the claimed count.
    EXPECT_EQ(decoder->ReadFrame(1, data), FrameReadStatus::ReadError);
    EXPECT_LE(data.dataWords.capacity(), 1u << 16);
    FrameHeaderInfo header;
    // The header fields agree with each other, so the header alone still reads Ok.
    EXPECT_EQ(decoder->ReadFrameHeader(1, header), FrameReadStatus::Ok);
}

} // namespace
} // namespace Velmar::Test
