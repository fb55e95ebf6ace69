/*
 * Packs u32 elements into bytes at a fixed bit width, least significant bit first, and reads them
 * back, either plainly or with zero runs folded into (0, length) pairs. The zero-run writer and
 * reader wrap the plain ones, so all of them share one bit layout and padding. Writers must end
 * with Finish to emit the last partial byte. Readers keep the first failure and report it from
 * Finish.
 */
#include "PackedEncoding.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace Velmar::QM::Voxtrel {

namespace {

// Largest count one element of this width holds, so the most zeros one (0, length) pair covers: 3
// for width 2, 0xFFFFFFFF for width 32, with the shift done in 64 bits.
uint64_t LongestRun(uint32_t bitsPerElement)
{
    return (uint64_t{1} << bitsPerElement) - 1;
}

// Reserve no more than this many elements ahead of the bytes that back them.
constexpr uint64_t RESERVE_STEP = 4096;

} // namespace

uint32_t BitLength(uint32_t value)
{
    return static_cast<uint32_t>(std::bit_width(value));
}

uint32_t CalculateBitsPerElement(const uint32_t* values, size_t count)
{
    if (count == 0)
        return 0;
    return BitLength(*std::max_element(values, values + count));
}

uint64_t BitsToBytes(uint64_t bits)
{
    // Rounds up to whole bytes: 13 bits give 1 + 1 = 2 bytes, 16 bits give exactly 2.
    return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

uint64_t EstimateZeroRunPackedSize(const uint32_t* values, size_t count, uint32_t bitsPerElement)
{
    if (bitsPerElement == 0)
        return 0;
    const uint64_t longestRun = LongestRun(bitsPerElement);
    uint64_t elements = 0;
    uint64_t run = 0;
    // Counts what PackedZeroRunWriter emits: one element per nonzero value and a pair per started
    // block of longestRun zeros. At width 2 (longestRun 3), {0, 0, 0, 0, 2} is a run of 4, so 2
    // pairs, plus 1 element: 5 elements, 10 bits, 2 bytes.
    auto closeRun = [&] {
        elements += 2 * ((run + longestRun - 1) / longestRun);
        run = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        if (values[i] == 0) {
            ++run;
        } else {
            closeRun();
            ++elements;
        }
    }
    closeRun();
    return BitsToBytes(elements * bitsPerElement);
}

PackedWriter::PackedWriter(Legacy::OStream* outputStream, uint32_t bitsPerElement)
    : m_OutputStream(outputStream), m_BitsPerElement(bitsPerElement)
{
    assert(m_OutputStream != nullptr);
    assert(bitsPerElement <= 32);
}

PackedWriter::~PackedWriter()
{
    // Trips when a writer is dropped without Finish, whose partial last byte would be lost.
    assert(m_OutputStream == nullptr);
}

void PackedWriter::WriteElement(uint32_t value)
{
    assert(m_OutputStream != nullptr);
    if (m_BitsPerElement == 0)
        return;
    // Fewer than 8 bits stay buffered between calls, so adding up to 32 needs at most 39 of the 64
    // bits. At width 3, writing 5, 6 and 7 gives 5, then 53 (6 bits), then 501 (9 bits), which
    // emits byte 245 and keeps 1.
    m_BitBuffer |= uint64_t{value} << m_BitCount;
    m_BitCount += m_BitsPerElement;
    while (m_BitCount >= 8) {
        const char byte = static_cast<char>(m_BitBuffer & 0xFF);
        m_OutputStream->write(&byte, 1);
        m_BitBuffer >>= 8;
        m_BitCount -= 8;
        ++m_ByteCount;
    }
}

void PackedWriter::Write(const uint32_t* values, size_t count)
{
    assert(m_OutputStream != nullptr);
    if (m_BitsPerElement == 0)
        return;
    for (size_t i = 0; i < count; ++i)
        WriteElement(values[i]);
}

uint32_t PackedWriter::Finish()
{
    assert(m_OutputStream != nullptr);
    // The partial byte goes out with zeros in its unused high bits, which PackedReader::Finish
    // checks.
    if (m_BitCount > 0) {
        const char byte = static_cast<char>(m_BitBuffer & 0xFF);
        m_OutputStream->write(&byte, 1);
        ++m_ByteCount;
        m_BitBuffer = 0;
        m_BitCount = 0;
    }
    m_OutputStream = nullptr;
    return m_ByteCount;
}

PackedZeroRunWriter::PackedZeroRunWriter(Legacy::OStream* outputStream, uint32_t bitsPerElement)
    : m_Writer(outputStream, bitsPerElement), m_BitsPerElement(bitsPerElement)
{
    assert(bitsPerElement <= 32);
}

void PackedZeroRunWriter::FlushZeroRun()
{
    if (m_ZeroCount == 0)
        return;
    const uint64_t longestRun = LongestRun(m_BitsPerElement);
    uint64_t zeros = m_ZeroCount;
    // Runs longer than one count can hold are split: at width 2, 4 zeros become (0, 3) then (0,
    // 1), while exactly 3 zeros take one pair.
    while (zeros > longestRun) {
        m_Writer.WriteElement(0);
        m_Writer.WriteElement(static_cast<uint32_t>(longestRun));
        zeros -= longestRun;
    }
    m_Writer.WriteElement(0);
    m_Writer.WriteElement(static_cast<uint32_t>(zeros));
    m_ZeroCount = 0;
}

void PackedZeroRunWriter::WriteElement(uint32_t value)
{
    if (m_BitsPerElement == 0)
        return;
    // Zeros are only counted here; a nonzero value or Finish writes the run.
    if (value == 0) {
        ++m_ZeroCount;
        return;
    }
    FlushZeroRun();
    m_Writer.WriteElement(value);
}

void PackedZeroRunWriter::Write(const uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        WriteElement(values[i]);
}

uint32_t PackedZeroRunWriter::Finish()
{
    if (m_BitsPerElement != 0)
        FlushZeroRun();
    return m_Writer.Finish();
}

PackedReader::PackedReader(Legacy::IStream* inputStream, uint32_t bitsPerElement)
    : m_InputStream(inputStream), m_BitsPerElement(bitsPerElement)
{
    // Wider elements do not fit the accumulator; no writer produces them.
    m_Failed = m_InputStream == nullptr || bitsPerElement > MAX_PACKED_BITS_PER_ELEMENT;
}

uint32_t PackedReader::ReadElement()
{
    if (m_BitsPerElement == 0 || m_Failed)
        return 0;
    // Fewer than 8 bits remain between calls, so bytes are pulled one at a time until the element
    // is whole, at most 39 bits.
    while (m_BitCount < m_BitsPerElement) {
        char byte = 0;
        m_InputStream->read(&byte, 1);
        // m_Failed stays set, so every later call returns 0 without touching the stream.
        if (!m_InputStream->good()) {
            m_Failed = true;
            return 0;
        }
        m_BitBuffer |= uint64_t{static_cast<unsigned char>(byte)} << m_BitCount;
        m_BitCount += 8;
        ++m_ByteCount;
    }
    // Built in 64 bits so width 32 gives 0xFFFFFFFF.
    const uint64_t mask = (uint64_t{1} << m_BitsPerElement) - 1;
    const auto value = static_cast<uint32_t>(m_BitBuffer & mask);
    m_BitBuffer >>= m_BitsPerElement;
    m_BitCount -= m_BitsPerElement;
    return value;
}

void PackedReader::Read(uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = ReadElement();
}

bool PackedReader::Finish()
{
    // The bits left over are the padding of the last byte read, and any set bit fails. It does not
    // check that the stream has ended.
    return !m_Failed && m_BitBuffer == 0;
}

PackedZeroRunReader::PackedZeroRunReader(Legacy::IStream* inputStream, uint32_t bitsPerElement)
    : m_Reader(inputStream, bitsPerElement), m_BitsPerElement(bitsPerElement)
{
}

uint32_t PackedZeroRunReader::ReadElement()
{
    if (m_BitsPerElement == 0)
        return 0;
    if (m_ZeroCount == 0) {
        const uint32_t value = m_Reader.ReadElement();
        // Nonzero values and failures pass through; a 0 is a run marker and the next element is
        // its length.
        if (value != 0 || m_Reader.m_Failed)
            return value;
        m_ZeroCount = m_Reader.ReadElement();
        if (m_ZeroCount == 0) {
            // A run of length 0 says nothing; a writer never makes one.
            m_InvalidRun = true;
            return 0;
        }
    }
    // The marker stands for the run's first zero: reading (0, 3) returns 0 now, and the next two
    // calls return 0 without reading.
    --m_ZeroCount;
    return 0;
}

void PackedZeroRunReader::Read(uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = ReadElement();
}

bool PackedZeroRunReader::Finish()
{
    const bool readerOk = m_Reader.Finish();
    // Zeros still pending mean a run reached past the last element asked for.
    return readerOk && !m_InvalidRun && m_ZeroCount == 0;
}

uint32_t WritePackedStream(Legacy::OStream* output, const uint32_t* values, size_t count, uint32_t bitsPerElement)
{
    PackedWriter writer(output, bitsPerElement);
    writer.Write(values, count);
    return writer.Finish();
}

uint32_t WriteZeroRunPackedStream(Legacy::OStream* output, const uint32_t* values, size_t count, uint32_t bitsPerElement)
{
    PackedZeroRunWriter writer(output, bitsPerElement);
    writer.Write(values, count);
    return writer.Finish();
}

namespace {

template <typename Reader>
bool ReadElements(Reader& reader, std::vector<uint32_t>& values, uint64_t count)
{
    values.clear();
    // At most 4096 are reserved up front, so a huge count allocates only as push_back grows with
    // the data actually read.
    values.reserve(static_cast<size_t>(std::min(count, RESERVE_STEP)));
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t value = reader.ReadElement();
        if (reader.m_Failed)
            return false;
        values.push_back(value);
    }
    return true;
}

} // namespace

bool ReadPackedStream(Legacy::IStream* input, std::vector<uint32_t>& values, uint64_t count, uint32_t bitsPerElement,
                      uint64_t* bytesRead)
{
    PackedReader reader(input, bitsPerElement);
    const bool complete = ReadElements(reader, values, count);
    if (bytesRead != nullptr)
        *bytesRead = reader.m_ByteCount;
    return reader.Finish() && complete;
}

bool ReadZeroRunPackedStream(Legacy::IStream* input, std::vector<uint32_t>& values, uint64_t count, uint32_t bitsPerElement,
                             uint64_t* bytesRead)
{
    PackedZeroRunReader reader(input, bitsPerElement);
    // Gives ReadElements one m_Failed flag that also covers a zero-length run, so the loop stops
    // there.
    struct Adapter {
        PackedZeroRunReader& reader;
        bool m_Failed = false;
        uint32_t ReadElement()
        {
            const uint32_t value = reader.ReadElement();
            m_Failed = reader.m_Reader.m_Failed || reader.m_InvalidRun;
            return value;
        }
    } adapter{reader};
    const bool complete = ReadElements(adapter, values, count);
    if (bytesRead != nullptr)
        *bytesRead = reader.m_Reader.m_ByteCount;
    return reader.Finish() && complete;
}

} // namespace Velmar::QM::Voxtrel
