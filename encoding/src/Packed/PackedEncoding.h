// Fixed-width and zero-run bit packing of u32 element streams, least-significant bit first.
#pragma once

#include "Streams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Voxtrel {

constexpr uint32_t MAX_PACKED_BITS_PER_ELEMENT = 32;

// Number of significant bits: 0 for 0, 9 for 511, 32 for 0xFFFFFFFF.
uint32_t BitLength(uint32_t value);
// Bit length of the largest element; 0 for an empty list.
uint32_t CalculateBitsPerElement(const uint32_t* values, size_t count);
uint64_t BitsToBytes(uint64_t bits);
// Bytes that WriteZeroRunPackedStream writes for the same input, without writing.
uint64_t EstimateZeroRunPackedSize(const uint32_t* values, size_t count, uint32_t bitsPerElement);

struct PackedWriter {
    PackedWriter(Legacy::OStream* outputStream, uint32_t bitsPerElement);
    ~PackedWriter();
    PackedWriter(const PackedWriter&) = delete;
    PackedWriter& operator=(const PackedWriter&) = delete;

    // Elements must be below 2^bitsPerElement; they are not masked.
    void WriteElement(uint32_t value);
    void Write(const uint32_t* values, size_t count);
    // Writes the partial last byte and detaches; returns the bytes written.
    uint32_t Finish();

    Legacy::OStream* m_OutputStream;
    uint32_t m_ByteCount = 0;
    uint32_t m_BitsPerElement;
    uint64_t m_BitBuffer = 0;
    uint32_t m_BitCount = 0;
};

struct PackedZeroRunWriter {
    PackedZeroRunWriter(Legacy::OStream* outputStream, uint32_t bitsPerElement);

    void WriteElement(uint32_t value);
    void Write(const uint32_t* values, size_t count);
    uint32_t Finish();

    PackedWriter m_Writer;
    uint32_t m_BitsPerElement;
    uint32_t m_ZeroCount = 0;

private:
    void FlushZeroRun();
};

// Readers see outside input: instead of trusting the stream they record the first failure and
// report it from Finish, together with non-zero padding bits.
struct PackedReader {
    PackedReader(Legacy::IStream* inputStream, uint32_t bitsPerElement);

    uint32_t ReadElement();
    void Read(uint32_t* values, size_t count);
    // True when every read delivered its byte and the padding bits of the last byte are zero.
    bool Finish();

    Legacy::IStream* m_InputStream;
    uint32_t m_BitsPerElement;
    uint64_t m_BitBuffer = 0;
    uint32_t m_BitCount = 0;
    uint64_t m_ByteCount = 0;
    bool m_Failed = false;
};

struct PackedZeroRunReader {
    PackedZeroRunReader(Legacy::IStream* inputStream, uint32_t bitsPerElement);

    uint32_t ReadElement();
    void Read(uint32_t* values, size_t count);
    // As PackedReader::Finish, and false when a run had length 0 or reached past the elements read.
    bool Finish();

    PackedReader m_Reader;
    uint32_t m_BitsPerElement;
    uint32_t m_ZeroCount = 0;
    bool m_InvalidRun = false;
};

uint32_t WritePackedStream(Legacy::OStream* output, const uint32_t* values, size_t count, uint32_t bitsPerElement);
uint32_t WriteZeroRunPackedStream(Legacy::OStream* output, const uint32_t* values, size_t count, uint32_t bitsPerElement);

// Replace values with count elements read from input. The list grows as bytes arrive, so a count
// taken from a hostile file costs no more memory than the bytes behind it (width 0 aside, whose
// elements cost nothing: callers bound count for it). bytesRead receives the bytes consumed.
bool ReadPackedStream(Legacy::IStream* input, std::vector<uint32_t>& values, uint64_t count, uint32_t bitsPerElement,
                      uint64_t* bytesRead = nullptr);
bool ReadZeroRunPackedStream(Legacy::IStream* input, std::vector<uint32_t>& values, uint64_t count, uint32_t bitsPerElement,
                             uint64_t* bytesRead = nullptr);

} // namespace Velmar::QM::Voxtrel
