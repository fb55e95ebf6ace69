// Builders of frames and sequence files, and a host-style input stream, for the tests of every
// subsystem that reads sequence files.
#pragma once

#include "FileDecoder.h"
#include "FileEncoder.h"
#include "SequenceFormat.h"
#include "TestStreams.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Velmar::Test {

using QM::Voxtrel::FrameData;
using QM::Voxtrel::SequenceEncodeInfo;
using QM::Voxtrel::SequenceHeaderInfo;

struct FrameShape {
    std::vector<std::string> channelNames;
    uint32_t spatialBlockCount = 0;
    uint32_t channelBlockCount = 0;
    bool huffmanTree = false;
    QM::Voxtrel::MetadataList metadata;
    uint32_t seed = 1;
};

// A consistent frame: block bit counts that fit the data words, a shuffled coefficient order and,
// when asked for, 14 sparse Huffman trees.
FrameData MakeFrame(const FrameShape& shape);
// The frame as the decoder returns it (blockBitOffsets filled in).
FrameData Decoded(FrameData frame);

SequenceEncodeInfo MakeEncodeInfo(QM::Voxtrel::MetadataList metadata = {});

// Encodes the frames into one file through an OStreamCAPIWrapper over a host record.
struct EncodedSequence {
    std::string bytes;
    SequenceHeaderInfo header;
    std::vector<bool> accepted;
    bool finished = false;
};
EncodedSequence EncodeSequence(const std::vector<FrameData>& frames, const SequenceEncodeInfo& info = MakeEncodeInfo());

// A small valid file of two frames with one and two channels.
std::string SmallTwoFrameFile();

// An IStream implemented the way a host would, with std::istream rules (a failed stream ignores seekg).
class HostIStream final : public Legacy::IStream {
public:
    explicit HostIStream(std::string bytes, uint64_t position = 0) : m_Bytes(std::move(bytes)), m_Position(position) {}

    void read(char* data, uint64_t size) override;
    bool fail() const override { return m_Fail || m_Bad; }
    bool good() const override { return !m_Fail && !m_Bad && !m_Eof; }
    bool bad() const override { return m_Bad; }
    bool eof() const override { return m_Eof; }
    void seekg(uint64_t position) override;
    uint64_t tellg() override { return fail() || failTellg ? UINT64_MAX : m_Position; }
    uint64_t gcount() const override { return m_Gcount; }

    void SetState(bool failState, bool badState, bool eofState)
    {
        m_Fail = failState;
        m_Bad = badState;
        m_Eof = eofState;
    }
    uint64_t readCalls = 0;
    bool failTellg = false;
    // Sets eof, without fail, as soon as a read delivers the last byte (std::istream waits for a
    // read that comes up short).
    bool eofAtLastByte = false;

private:
    std::string m_Bytes;
    uint64_t m_Position;
    uint64_t m_Gcount = 0;
    bool m_Fail = false;
    bool m_Bad = false;
    bool m_Eof = false;
};

// Little-endian patching of file bytes.
template <typename T>
void Patch(std::string& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}
template <typename T>
T Peek(const std::string& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Byte offsets of the records of a file written by the encoder (format 4.3).
struct FileLayout {
    explicit FileLayout(const std::string& bytes);
    uint64_t frameOffsetTable = 0;
    std::vector<uint64_t> frameOffsets;
};

// One row of the sequence-header status table shared by the decoder and entry-point tests.
struct StatusCase {
    const char* name;
    std::function<void(std::string&)> mutate;
    QM::Voxtrel::DecoderStatus status;
    uint32_t returnCode;
};
const std::vector<StatusCase>& SequenceStatusCases();
inline void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

} // namespace Velmar::Test
