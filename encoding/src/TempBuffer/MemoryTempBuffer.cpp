/*
 * Keeps written bytes in a deque of fixed-size chunks that are read back in FIFO order. overflow
 * appends a chunk when the put area is full, and underflow reads the front chunk and frees it once
 * it is read through. seekoff only skips forward over unread bytes.
 */
#include "TempBuffer/MemoryTempBuffer.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace Velmar::QM::Voxtrel {

MemoryBufferStream::int_type MemoryBufferStream::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return character;
    // The put area is unset at first and after the write chunk is freed; only the last chunk is
    // ever written.
    if (pptr() == nullptr || pptr() == epptr()) {
        m_Chunks.push_back(std::make_unique_for_overwrite<char[]>(ms_ChunkSize));
        char* chunk = m_Chunks.back().get();
        setp(chunk, chunk + ms_ChunkSize);
    }
    *pptr() = traits_type::to_char_type(character);
    pbump(1);
    return character;
}

MemoryBufferStream::int_type MemoryBufferStream::underflow()
{
    assert(gptr() <= egptr());
    if (m_Chunks.empty())
        return traits_type::eof();

    // Set up on the first read; while the front chunk is still being written, the get area ends at
    // the write position.
    if (eback() == nullptr) {
        char* first = m_Chunks.front().get();
        setg(first, first, IsOnlyChunk() ? pptr() : FirstChunkEnd());
    }

    if (gptr() == egptr()) {
        if (egptr() < FirstChunkEnd()) {
            // The first chunk was the one being written when the get area was last set.
            if (IsOnlyChunk()) {
                // Catches up with bytes written since: with 10 bytes read and the chunk now
                // holding 15, the area grows to 15; nothing new means end of data.
                if (gptr() == pptr())
                    return traits_type::eof();
                setg(eback(), gptr(), pptr());
            } else {
                // A later chunk exists, so this one is full and can be read to its end.
                setg(eback(), gptr(), FirstChunkEnd());
            }
        } else {
            const bool wasWriteChunk = IsOnlyChunk();
            // A fully read chunk is freed; if it was also the write chunk, the put area is reset
            // so the next write allocates a new one.
            m_Chunks.pop_front();
            if (wasWriteChunk)
                setp(nullptr, nullptr);
            if (m_Chunks.empty()) {
                setg(nullptr, nullptr, nullptr);
                return traits_type::eof();
            }
            char* first = m_Chunks.front().get();
            setg(first, first, IsOnlyChunk() ? pptr() : FirstChunkEnd());
        }
    }
    return traits_type::to_int_type(*gptr());
}

MemoryBufferStream::pos_type MemoryBufferStream::seekoff(off_type offset, std::ios_base::seekdir, std::ios_base::openmode which)
{
    // A zero offset is a position query and answers 0 whatever has been written or read.
    if (offset == 0)
        return pos_type(0);
    // Only forward skips on the read side are served; the direction is ignored, so offset counts
    // from the read position.
    if ((which & std::ios_base::out) != 0 || offset < 0)
        return pos_type(off_type(-1));

    // Unread bytes: everything written, less what was read of the first chunk.
    uint64_t unread = 0;
    for (size_t i = 0; i < m_Chunks.size(); ++i)
        unread += i + 1 == m_Chunks.size() ? static_cast<uint64_t>(pptr() - m_Chunks[i].get()) : ms_ChunkSize;
    if (eback() != nullptr)
        unread -= static_cast<uint64_t>(gptr() - eback());
    // A skip must leave at least one byte to read.
    if (static_cast<uint64_t>(offset) >= unread)
        return pos_type(off_type(-1));

    off_type remaining = offset;
    while (remaining > 0) {
        if (gptr() == nullptr || gptr() == egptr())
            underflow();
        // Steps never exceed one chunk, so the int cast holds. With 100 bytes of a full first
        // chunk read and 50 in the second, a skip of 131000 takes 130972, then 28 after underflow
        // moves on.
        const off_type step = std::min<off_type>(remaining, egptr() - gptr());
        gbump(static_cast<int>(step));
        remaining -= step;
    }
    return pos_type(offset);
}

MemoryIOStream::MemoryIOStream() : MemoryIOStream(std::make_unique<MemoryBufferStream>()) {}

// The base gets the raw pointer before m_Buffer takes ownership; the parameter keeps the buffer
// alive until then.
MemoryIOStream::MemoryIOStream(std::unique_ptr<MemoryBufferStream> buffer)
    : TempBuffer(buffer.get()), m_Buffer(std::move(buffer))
{
}

MemoryIOStream::~MemoryIOStream() = default;

MemoryIOStream* CreateMemoryTempBuffer()
{
    // A failed allocation of the stream or its buffer gives null instead of an exception.
    try {
        return new MemoryIOStream();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Velmar::QM::Voxtrel
