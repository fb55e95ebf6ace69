/*
 * Implements both stream interfaces over one std::iostream on a buffer the derived class supplies,
 * so reads, writes and error flags share one state. CreateTempBuffer picks the implementation.
 */
#include "TempBuffer.h"

#include "MemoryTempBuffer.h"

#include <cassert>
#include <limits>

namespace Velmar::QM::Voxtrel {

namespace {

constexpr uint64_t MAX_STREAMSIZE = static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max());

} // namespace

TempBuffer::TempBuffer(std::streambuf* buffer) : m_Stream(buffer) {}

TempBuffer::~TempBuffer() = default;

void TempBuffer::read(char* data, uint64_t size)
{
    // Sizes beyond the signed streamsize range set a flag rather than being cast to a negative
    // count; writes set badbit, reads and seeks failbit.
    if (size > MAX_STREAMSIZE) {
        m_Stream.setstate(std::ios::failbit);
        return;
    }
    m_Stream.read(data, static_cast<std::streamsize>(size));
}

uint64_t TempBuffer::gcount() const { return static_cast<uint64_t>(m_Stream.gcount()); }

void TempBuffer::seekg(uint64_t position)
{
    if (position > MAX_STREAMSIZE) {
        m_Stream.setstate(std::ios::failbit);
        return;
    }
    // Seeks to an absolute position from the start.
    m_Stream.seekg(std::streampos(static_cast<std::streamoff>(position)));
}

uint64_t TempBuffer::tellg() { return static_cast<uint64_t>(static_cast<std::streamoff>(m_Stream.tellg())); }

void TempBuffer::write(const char* data, uint64_t size)
{
    if (size > MAX_STREAMSIZE) {
        m_Stream.setstate(std::ios::badbit);
        return;
    }
    m_Stream.write(data, static_cast<std::streamsize>(size));
}

uint64_t TempBuffer::tellp() { return static_cast<uint64_t>(static_cast<std::streamoff>(m_Stream.tellp())); }

void TempBuffer::seekp(uint64_t position)
{
    if (position > MAX_STREAMSIZE) {
        m_Stream.setstate(std::ios::failbit);
        return;
    }
    m_Stream.seekp(std::streampos(static_cast<std::streamoff>(position)));
}

bool TempBuffer::fail() const { return m_Stream.fail(); }
bool TempBuffer::good() const { return m_Stream.good(); }
bool TempBuffer::bad() const { return m_Stream.bad(); }
bool TempBuffer::eof() const { return m_Stream.eof(); }

TempBuffer* CreateTempBuffer(TempBufferType type)
{
    switch (type) {
    case TempBufferType::Memory:
        return CreateMemoryTempBuffer();
    // Count only sizes the enum and names no buffer.
    case TempBufferType::Count:
        assert(0);
        return nullptr;
    }
    // Values outside the enum fall through to null.
    assert(false);
    return nullptr;
}

} // namespace Velmar::QM::Voxtrel
