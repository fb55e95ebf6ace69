// TempBuffer over a FIFO of 128 KiB chunks; reading consumes and frees chunks.
#pragma once

#include "TempBuffer/TempBuffer.h"

#include <deque>
#include <memory>
#include <streambuf>

namespace Velmar::QM::Voxtrel {

class MemoryBufferStream final : public std::streambuf {
public:
    static constexpr size_t ms_ChunkSize = 0x20000;

    MemoryBufferStream() = default;
    MemoryBufferStream(const MemoryBufferStream&) = delete;
    MemoryBufferStream& operator=(const MemoryBufferStream&) = delete;

    size_t GetChunkCount() const { return m_Chunks.size(); }

protected:
    int_type overflow(int_type character) override;
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;

private:
    bool IsOnlyChunk() const { return m_Chunks.size() == 1; }
    char* FirstChunkEnd() const { return m_Chunks.front().get() + ms_ChunkSize; }

    std::deque<std::unique_ptr<char[]>> m_Chunks;
};

class MemoryIOStream final : public TempBuffer {
public:
    MemoryIOStream();
    ~MemoryIOStream() override;

    const MemoryBufferStream& GetBuffer() const { return *m_Buffer; }

private:
    // The base stream only stores the buffer pointer while it is constructed and never touches the
    // buffer when it is destroyed, so the buffer can be a member made before it is used.
    explicit MemoryIOStream(std::unique_ptr<MemoryBufferStream> buffer);
    std::unique_ptr<MemoryBufferStream> m_Buffer;
};

MemoryIOStream* CreateMemoryTempBuffer();

} // namespace Velmar::QM::Voxtrel
