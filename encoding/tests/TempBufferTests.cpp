/*
 * Tests the memory-backed temporary buffer, a chunked first-in first-out byte store. Writes append
 * to the last chunk and allocate a new one only when it is full, while reads consume from the
 * front and free chunks once read past. The fixture creates a MemoryIOStream through
 * CreateMemoryTempBuffer and reads through a helper that returns only the bytes delivered. The
 * tests check chunk counts, ordering across chunk boundaries with interleaved reads and writes,
 * the state at end of data, and that positions read as zero while absolute seeks fail. They also
 * check that the underlying MemoryBufferStream allows only forward relative skips.
 */
#include "TempBuffer/MemoryTempBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

// Sizes below are expressed in the buffer's own chunk size, so the tests hold whatever its value
// is.
constexpr size_t CHUNK = MemoryBufferStream::ms_ChunkSize;

// Bytes repeat only every 251 positions, so a read from the wrong offset compares unequal unless
// the error is a multiple of 251. offset shifts where the pattern starts.
std::string Pattern(size_t size, size_t offset = 0)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + offset) * 7 % 251);
    return bytes;
}

class MemoryTempBufferTest : public testing::Test {
protected:
    std::string Read(uint64_t size)
    {
        std::string bytes(size, '\0');
        m_Buffer->read(bytes.data(), size);
        // Trims to gcount so a short read returns only the bytes actually delivered.
        bytes.resize(m_Buffer->gcount());
        return bytes;
    }
    size_t Chunks() const { return m_Buffer->GetBuffer().GetChunkCount(); }

    std::unique_ptr<MemoryIOStream> m_Buffer{CreateMemoryTempBuffer()};
};

TEST_F(MemoryTempBufferTest, ChunkIsAllocatedOnlyWhenThePreviousOneIsFull)
{
    // A fresh buffer holds no chunk. Exactly CHUNK bytes fill one, and the next single byte is
    // what allocates a second.
    EXPECT_EQ(Chunks(), 0u);
    const std::string bytes = Pattern(CHUNK);
    m_Buffer->write(bytes.data(), bytes.size());
    EXPECT_EQ(Chunks(), 1u);
    m_Buffer->write("x", 1);
    EXPECT_EQ(Chunks(), 2u);
    EXPECT_FALSE(m_Buffer->fail());
}

TEST_F(MemoryTempBufferTest, ReadsBackInOrderAndFreesConsumedChunks)
{
    const std::string bytes = Pattern(300000);
    m_Buffer->write(bytes.data(), bytes.size());
    // 300000 bytes fill two chunks and spill into a third.
    ASSERT_EQ(Chunks(), 3u);

    std::string readBack;
    int fullReads = 0;
    for (;;) {
        const std::string part = Read(4096);
        readBack += part;
        if (part.size() != 4096) {
            // 73 full reads of 4096 take 299008 bytes, leaving 992 for the final short read.
            EXPECT_EQ(part.size(), 992u);
            break;
        }
        ++fullReads;
    }
    EXPECT_EQ(fullReads, 73);
    EXPECT_EQ(readBack, bytes);
    EXPECT_TRUE(m_Buffer->eof());
    // Running out of data sets both eof and fail, as a short read on a standard stream does.
    EXPECT_TRUE(m_Buffer->fail());
    EXPECT_EQ(Read(4096).size(), 0u);
    EXPECT_EQ(Chunks(), 1u) << "the first two chunks are freed once read";
}

TEST_F(MemoryTempBufferTest, EmptyReadSetsEndOfFileAndFail)
{
    EXPECT_TRUE(m_Buffer->good());
    EXPECT_EQ(Read(10).size(), 0u);
    EXPECT_TRUE(m_Buffer->eof());
    EXPECT_TRUE(m_Buffer->fail());
    EXPECT_FALSE(m_Buffer->bad());
}

TEST_F(MemoryTempBufferTest, WritesAfterReadsBecomeReadable)
{
    m_Buffer->write("0123456789", 10);
    EXPECT_EQ(Read(4), "0123");
    // Bytes written after a partial read go behind the ones still unread.
    m_Buffer->write("abcde", 5);
    EXPECT_EQ(Read(20), "456789abcde");
}

TEST_F(MemoryTempBufferTest, InterleavingAcrossChunkBoundaries)
{
    // Reads catch up with the write chunk, then writes move into new chunks behind them.
    const std::string bytes = Pattern(3 * CHUNK + 27);
    // Running totals written/read after each step are CHUNK-5/CHUNK-10, CHUNK+5/CHUNK-4,
    // 2*CHUNK+5/2*CHUNK-1 and 3*CHUNK+27/3*CHUNK+14. The final read of CHUNK therefore returns the
    // last 13 bytes.
    const size_t steps[][2] = {{CHUNK - 5, CHUNK - 10}, {10, 6}, {CHUNK, CHUNK + 3}, {CHUNK + 22, CHUNK + 15}};
    size_t written = 0, read = 0;
    for (const auto& step : steps) {
        m_Buffer->write(bytes.data() + written, step[0]);
        written += step[0];
        ASSERT_EQ(Read(step[1]), bytes.substr(read, step[1]));
        read += step[1];
    }
    ASSERT_EQ(written, bytes.size());
    EXPECT_EQ(Read(CHUNK), bytes.substr(read));
}

TEST_F(MemoryTempBufferTest, PositionsAreZeroAndAbsoluteSeeksFail)
{
    m_Buffer->write("abc", 3);
    // Neither position tracks the bytes written; both stay 0.
    EXPECT_EQ(m_Buffer->tellp(), 0u);
    EXPECT_EQ(m_Buffer->tellg(), 0u);
    m_Buffer->seekg(0);
    // An absolute seek, even to 0, puts the buffer into fail, after which tellp reports
    // UINT64_MAX.
    EXPECT_TRUE(m_Buffer->fail());
    EXPECT_EQ(m_Buffer->tellp(), UINT64_MAX);
}

TEST_F(MemoryTempBufferTest, AbsoluteSeekOnFreshBufferFails)
{
    m_Buffer->seekp(0);
    EXPECT_TRUE(m_Buffer->fail());
}

TEST(MemoryBufferStream, RelativeSkipMovesOnlyForwardOverUnreadBytes)
{
    MemoryBufferStream buffer;
    const std::string bytes = Pattern(CHUNK + 50000);
    buffer.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // Only input skips move. An output seek to the end reports 0, and an output relative seek or a
    // backward input seek returns -1. A skip that would consume every unread byte also returns -1.
    EXPECT_EQ(buffer.pubseekoff(0, std::ios::end, std::ios::out), std::streampos(0));
    EXPECT_EQ(buffer.pubseekoff(5, std::ios::cur, std::ios::out), std::streampos(-1));
    EXPECT_EQ(buffer.pubseekoff(-1, std::ios::cur, std::ios::in), std::streampos(-1));
    EXPECT_EQ(buffer.pubseekoff(static_cast<std::streamoff>(bytes.size()), std::ios::cur, std::ios::in), std::streampos(-1))
        << "a skip must leave a byte to read";

    // A successful skip returns the offset it was given, not the absolute position: skipping CHUNK
    // from position 3 returns CHUNK and leaves byte CHUNK+3 next.
    EXPECT_EQ(buffer.pubseekoff(3, std::ios::beg, std::ios::in), std::streampos(3));
    EXPECT_EQ(buffer.sgetc(), static_cast<unsigned char>(bytes[3]));
    EXPECT_EQ(buffer.pubseekoff(CHUNK, std::ios::cur, std::ios::in), std::streampos(CHUNK));
    EXPECT_EQ(buffer.sgetc(), static_cast<unsigned char>(bytes[CHUNK + 3]));
    // Of the two chunks written, skipping past the whole first one frees it, leaving one.
    EXPECT_EQ(buffer.GetChunkCount(), 1u);
}

TEST(TempBuffer, CreateMemoryBufferIsGood)
{
    // The Memory type from the factory gives a MemoryIOStream that starts in the good state.
    std::unique_ptr<TempBuffer> buffer(CreateTempBuffer(TempBufferType::Memory));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->good());
    EXPECT_NE(dynamic_cast<MemoryIOStream*>(buffer.get()), nullptr);
}

} // namespace
} // namespace Velmar::Test
