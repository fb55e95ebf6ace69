/*
 * Builds repeatable test inputs for the sequence-file codec. MakeFrame derives every field of a
 * frame from a FrameShape and its seed, and Decoded adds the block bit offsets a decoder fills in.
 * EncodeSequence runs the frames through the file encoder into an in-memory string. FileLayout,
 * Patch and Peek locate and rewrite fields in those bytes. SequenceStatusCases pairs each rewrite
 * with the decoder status and return code it must produce, and HostIStream replays bytes under
 * std::istream fail and eof rules.
 */
#include "SequenceTestSupport.h"

#include "OStreamCAPIWrapper.h"

#include <Velmar/VelmarCommon.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

namespace Velmar::Test {

using namespace QM::Voxtrel;

FrameData MakeFrame(const FrameShape& shape)
{
    FrameData frame;
    FrameHeaderInfo& header = frame.header;
    // Seeds differ per frame so the sizes differ too: seed 2 gives 2007.
    header.originalSize = 1000ull * shape.seed + 7;
    header.frameType = FrameType::Key;
    header.spatialBlockCount = shape.spatialBlockCount;
    header.channelBlockCount = shape.channelBlockCount;
    header.metadata = shape.metadata;
    for (size_t i = 0; i < shape.channelNames.size(); ++i) {
        ChannelHeaderInfo& channel = header.channels.emplace_back();
        channel.name = shape.channelNames[i];
        // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, so channel i scales every
        // axis by 0.5 + i.
        for (int d = 0; d < 4; ++d)
            channel.gridTransform[d * 5] = 0.5f + static_cast<float>(i);
        // Index 3 is the last element of the first row.
        channel.gridTransform[3] = -12.25f;
        for (size_t p = 0; p < channel.parameters.size(); ++p)
            channel.parameters[p] = 0.125f * static_cast<float>(p + i + shape.seed);
        // The third grid dimension is 4, 5 or 6 depending on the seed, so frames with different
        // seeds differ there as well.
        channel.blockGridSize = {static_cast<uint16_t>(2 + i), 3, static_cast<uint16_t>(4 + shape.seed % 3)};
        channel.isSigned = i % 2 == 1;
    }

    uint64_t totalBits = 0;
    for (uint32_t k = 0; k < shape.spatialBlockCount; ++k) {
        // Each count falls in 1 to 200 and is never zero. With seed 1, block 0 gets 31 % 200 + 1 =
        // 32 bits and block 1 gets 48 % 200 + 1 = 49.
        frame.blockBitCountBitstream.push_back((shape.seed * 31 + k * 17) % 200 + 1);
        totalBits += frame.blockBitCountBitstream.back();
    }
    for (uint32_t k = 0; k < shape.channelBlockCount; ++k)
        frame.channelBitOffset.push_back((k * 13 + shape.seed) % 150);

    std::mt19937 random(shape.seed);
    // The word count rounds the total bits up to whole 32-bit words, so the block bits always fit.
    // It then adds 0 to 2 spare words by seed.
    frame.dataWords.resize(static_cast<size_t>((totalBits + 31) / 32 + shape.seed % 3));
    for (uint32_t& word : frame.dataWords)
        word = random();
    frame.coefficientReorderBitstream.resize(VEL_BLOCK_ELEMENTS_COUNT);
    std::iota(frame.coefficientReorderBitstream.begin(), frame.coefficientReorderBitstream.end(), 0u);
    // The same generator that filled the data words shuffles the order afterwards, so a seed
    // always gives the same permutation of 0 to VEL_BLOCK_ELEMENTS_COUNT - 1.
    std::shuffle(frame.coefficientReorderBitstream.begin(), frame.coefficientReorderBitstream.end(), random);
    if (shape.huffmanTree) {
        frame.huffmanTreeBitstream.assign(VEL_HUFFMAN_TREE_ELEMENT_COUNT, 0);
        // Only every 97th entry, starting at seed % 97, is set. Each set value is in 1 to 1023, so
        // it is never zero.
        for (uint32_t k = shape.seed % 97; k < VEL_HUFFMAN_TREE_ELEMENT_COUNT; k += 97)
            frame.huffmanTreeBitstream[k] = (k * 7 + shape.seed) % 1023 + 1;
    }
    return frame;
}

// Takes the frame by value and returns a copy, leaving the encoder's input unchanged.
FrameData Decoded(FrameData frame)
{
    frame.blockBitOffsets.clear();
    uint32_t offset = 0;
    // Offsets are exclusive prefix sums of the bit counts: counts 32 and 49 give offsets 0 and 32.
    for (uint32_t bits : frame.blockBitCountBitstream) {
        frame.blockBitOffsets.push_back(offset);
        offset += bits;
    }
    return frame;
}

SequenceEncodeInfo MakeEncodeInfo(MetadataList metadata)
{
    SequenceEncodeInfo info;
    info.frameMapping = {30000, 1001, 10, 2};
    info.metadata = std::move(metadata);
    return info;
}

namespace {

void VELMAR_CALL AppendBytes(void* userData, const char* data, uint64_t size)
{
    // userData is the std::string that EncodeSequence puts in the record, so each write appends
    // there.
    static_cast<std::string*>(userData)->append(data, static_cast<size_t>(size));
}

bool VELMAR_CALL NeverFails(void*)
{
    // Returning false tells the stream it has never failed.
    return false;
}

} // namespace

EncodedSequence EncodeSequence(const std::vector<FrameData>& frames, const SequenceEncodeInfo& info)
{
    EncodedSequence result;
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    encoder->Initialize(nullptr);
    // Every frame is offered and its result kept in order, so a refused frame does not stop the
    // frames after it.
    for (const FrameData& frame : frames)
        result.accepted.push_back(encoder->EncodeFrame(frame));
    // &result.bytes travels as the user data that AppendBytes casts back, so Finish writes
    // straight into result.bytes.
    const OStreamCAPI record{&result.bytes, nullptr, AppendBytes, NeverFails, nullptr, nullptr};
    Legacy::CAPI::OStreamCAPIWrapper output(record);
    result.finished = encoder->Finish(info, &output, &result.header);
    return result;
}

std::string SmallTwoFrameFile()
{
    const std::vector<FrameData> frames = {
        MakeFrame({{"density"}, 2, 2, false, {{"k", "v"}}, 1}),
        MakeFrame({{"density", "temperature"}, 3, 5, true, {}, 2}),
    };
    return EncodeSequence(frames, MakeEncodeInfo({{"author", "test"}})).bytes;
}

void HostIStream::read(char* data, uint64_t size)
{
    ++readCalls;
    m_Gcount = 0;
    // A stream that has already failed delivers nothing and leaves gcount at 0.
    if (fail()) {
        m_Fail = true;
        return;
    }
    // A start position past the end, which the constructor allows, counts as 0 bytes available.
    const uint64_t available = m_Position < m_Bytes.size() ? m_Bytes.size() - m_Position : 0;
    const uint64_t delivered = std::min(size, available);
    std::memcpy(data, m_Bytes.data() + m_Position, static_cast<size_t>(delivered));
    m_Position += delivered;
    m_Gcount = delivered;
    // A short read sets both eof and fail, as std::istream does. With 10 bytes at position 8, a
    // read of 4 delivers 2 and fails.
    if (delivered < size)
        m_Eof = m_Fail = true;
    else if (eofAtLastByte && m_Position == m_Bytes.size())
        m_Eof = true;
}

void HostIStream::seekg(uint64_t position)
{
    // eof is cleared even on a failed stream, which then ignores the seek.
    m_Eof = false;
    if (fail())
        return;
    // Seeking to exactly the end is allowed; only positions beyond it fail.
    if (position > m_Bytes.size())
        m_Fail = true;
    else
        m_Position = position;
}

FileLayout::FileLayout(const std::string& bytes)
{
    const auto frameCount = Peek<uint32_t>(bytes, 52);
    const auto metadataCount = Peek<uint16_t>(bytes, 90);
    const auto nameCount = Peek<uint8_t>(bytes, 92);
    uint64_t position = 392;
    // Each string is a 16-bit length followed by that many bytes. There are nameCount names and
    // two strings, key and value, per metadata pair, and the frame offset table follows them.
    for (uint32_t i = 0; i < nameCount + 2u * metadataCount; ++i)
        position += 2 + Peek<uint16_t>(bytes, position);
    frameOffsetTable = position;
    for (uint32_t i = 0; i < frameCount; ++i)
        frameOffsets.push_back(Peek<uint64_t>(bytes, position + 8 * i));
}

namespace {

// Byte offsets of header fields patched by the cases below.
constexpr size_t VERSION = 8;
constexpr size_t UUID = 16;
constexpr size_t FILE_SIZE = 32;
constexpr size_t HAS_DELTA = 48;
constexpr size_t FRAME_COUNT = 52;
constexpr size_t START_INDEX = 64;
constexpr size_t INCREMENT = 68;
constexpr size_t METADATA_COUNT = 90;
constexpr size_t NAME_COUNT = 92;

std::function<void(std::string&)> Version(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build)
{
    return [=](std::string& bytes) {
        // The version is four 16-bit fields at offsets 8, 10, 12 and 14.
        Patch(bytes, VERSION, major);
        Patch(bytes, VERSION + 2, minor);
        Patch(bytes, VERSION + 4, patch);
        Patch(bytes, VERSION + 6, build);
    };
}

std::function<void(std::string&)> Mapping(uint32_t hasDelta, uint32_t frameCount, int32_t start, uint32_t increment)
{
    return [=](std::string& bytes) {
        Patch(bytes, HAS_DELTA, hasDelta);
        Patch(bytes, FRAME_COUNT, frameCount);
        Patch(bytes, START_INDEX, start);
        Patch(bytes, INCREMENT, increment);
    };
}

template <typename... Mutations>
std::function<void(std::string&)> Both(Mutations... mutations)
{
    // The fold applies the mutations in argument order, so a later one overwrites an earlier one
    // on shared bytes.
    return [=](std::string& bytes) { (mutations(bytes), ...); };
}

void WithoutBlockA(std::string& bytes)
{
    // The layout is read before any change, so every position below refers to the unmodified file.
    const FileLayout layout(bytes);
    Version(4, 1, 0, 0)(bytes);
    for (size_t i = 0; i < layout.frameOffsets.size(); ++i)
        Patch(bytes, layout.frameOffsetTable + 8 * i, layout.frameOffsets[i] - 36);
    Patch(bytes, FILE_SIZE, Peek<uint64_t>(bytes, FILE_SIZE) - 36);
    bytes.erase(96, 36);
}

} // namespace

const std::vector<StatusCase>& SequenceStatusCases()
{
    using S = DecoderStatus;
    // value is deduced, so its typed literal (uint64_t{...}, uint8_t{9}) sets how many bytes Patch
    // writes.
    auto set = [](size_t offset, auto value) { return [=](std::string& bytes) { Patch(bytes, offset, value); }; };
    auto truncate = [](size_t size) { return [=](std::string& bytes) { bytes.resize(size); }; };
    // Built once; each mutation captures its values by copy, so the returned table stays valid.
    static const std::vector<StatusCase> cases = {
        {"Valid", [](std::string&) {}, S::Ok, VRHI_SUCCESS},
        {"WrongMagic", set(0, uint64_t{0x71B9A5DBB71B9AA0}), S::InvalidMagic, VRHI_INVALID_FILE},
        {"Version4_0_9_9", Version(4, 0, 9, 9), S::UnsupportedVersion, VRHI_UNSUPPORTED_FILE_VERSION},
        {"Version4_1WithoutBlockA", WithoutBlockA, S::Ok, VRHI_SUCCESS},
        {"Version4_2_9_9", Version(4, 2, 9, 9), S::Ok, VRHI_SUCCESS},
        {"Version4_3_0_1", Version(4, 3, 0, 1), S::UnsupportedVersion, VRHI_UNSUPPORTED_FILE_VERSION},
        {"Version5_0_0_0", Version(5, 0, 0, 0), S::UnsupportedVersion, VRHI_UNSUPPORTED_FILE_VERSION},
        {"FileSize40", set(FILE_SIZE, uint64_t{40}), S::InvalidFileSize, VRHI_INVALID_FILE},
        {"FileSize41", set(FILE_SIZE, uint64_t{41}), S::Ok, VRHI_SUCCESS},
        {"ZeroUUID", Both(set(UUID, uint64_t{0}), set(UUID + 8, uint64_t{0})), S::InvalidSequenceUUID, VRHI_INVALID_FILE},
        {"OneUUIDWordZero", set(UUID, uint64_t{0}), S::Ok, VRHI_SUCCESS},
        {"MagicBeforeVersion", Both(set(0, uint64_t{1}), Version(5, 0, 0, 0)), S::InvalidMagic, VRHI_INVALID_FILE},
        {"VersionBeforeUUID", Both(Version(4, 0, 0, 0), set(UUID, uint64_t{0}), set(UUID + 8, uint64_t{0})),
         S::UnsupportedVersion, VRHI_UNSUPPORTED_FILE_VERSION},
        {"UUIDBeforeFileSize", Both(set(UUID, uint64_t{0}), set(UUID + 8, uint64_t{0}), set(FILE_SIZE, uint64_t{0})),
         S::InvalidSequenceUUID, VRHI_INVALID_FILE},
        {"EmptyStream", truncate(0), S::InvalidSequenceUUID, VRHI_INVALID_FILE},
        {"HasDeltaFrames2", set(HAS_DELTA, uint32_t{2}), S::InvalidSequenceHeader, VRHI_INVALID_FILE},
        {"IncrementZero", set(INCREMENT, uint32_t{0}), S::InvalidSequenceHeader, VRHI_INVALID_FILE},
        {"DeltaLastFrameAtLimit", Mapping(1, 3, 2147483645, 2), S::Ok, VRHI_SUCCESS},
        {"DeltaLastFramePastLimit", Mapping(1, 3, 2147483646, 2), S::InvalidSequenceHeader, VRHI_INVALID_FILE},
        {"KeyLastFrameAtLimit", Mapping(0, 2, 2147483646, 1), S::Ok, VRHI_SUCCESS},
        {"KeyLastFramePastLimit", Mapping(0, 2, 2147483647, 1), S::InvalidSequenceHeader, VRHI_INVALID_FILE},
        {"SpanWrapsSigned64", Mapping(0, 0xFFFFFFFF, std::numeric_limits<int32_t>::min(), 0xFFFFFFFF),
         S::InvalidSequenceHeader, VRHI_INVALID_FILE},
        {"NoFramesStartZero", Mapping(0, 0, 0, 1), S::Ok, VRHI_SUCCESS},
        {"NoFramesStartMinimum", Mapping(0, 0, std::numeric_limits<int32_t>::min(), 1), S::Ok, VRHI_SUCCESS},
        {"NineChannelNames", set(NAME_COUNT, uint8_t{9}), S::InvalidSequenceHeader, VRHI_INVALID_FILE},
        {"TruncatedInFileHeader", truncate(39), S::ReadError, VRHI_FILE_READ_FAILED},
        {"TruncatedInSequenceHeader", truncate(60), S::ReadError, VRHI_FILE_READ_FAILED},
        {"TruncatedInReservedBlock", truncate(200), S::ReadError, VRHI_FILE_READ_FAILED},
        {"TruncatedInNameTable", truncate(395), S::ReadError, VRHI_FILE_READ_FAILED},
        {"FrameCountBeyondTable", set(FRAME_COUNT, uint32_t{1000000}), S::ReadError, VRHI_FILE_READ_FAILED},
        {"MetadataCountBeyondPairs", set(METADATA_COUNT, uint16_t{65535}), S::ReadError, VRHI_FILE_READ_FAILED},
    };
    return cases;
}

} // namespace Velmar::Test
