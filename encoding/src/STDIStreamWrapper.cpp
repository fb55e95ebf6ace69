#include "STDIStreamWrapper.h"

#include <cassert>
#include <limits>

namespace Velmar::Legacy {

STDIStreamWrapper::STDIStreamWrapper(std::istream* stream) : m_Stream(stream)
{
    assert(m_Stream != nullptr);
}

void STDIStreamWrapper::read(char* data, uint64_t size)
{
    // std::streamsize is signed; a request beyond its range cannot be satisfied by any file.
    if (size > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max())) {
        m_Stream->setstate(std::ios::failbit);
        return;
    }
    m_Stream->read(data, static_cast<std::streamsize>(size));
}

bool STDIStreamWrapper::fail() const { return m_Stream->fail(); }
bool STDIStreamWrapper::good() const { return m_Stream->good(); }
bool STDIStreamWrapper::bad() const { return m_Stream->bad(); }
bool STDIStreamWrapper::eof() const { return m_Stream->eof(); }

void STDIStreamWrapper::seekg(uint64_t position)
{
    // A std::istream ignores seekg while failed. Every frame read starts with an absolute seek, so
    // clearing here keeps one broken frame (a short read) from failing every later read of the file.
    m_Stream->clear();
    if (position > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        m_Stream->setstate(std::ios::failbit);
        return;
    }
    m_Stream->seekg(static_cast<std::streamoff>(position), std::ios::beg);
}

uint64_t STDIStreamWrapper::tellg()
{
    return static_cast<uint64_t>(static_cast<std::streamoff>(m_Stream->tellg()));
}

uint64_t STDIStreamWrapper::gcount() const { return static_cast<uint64_t>(m_Stream->gcount()); }

} // namespace Velmar::Legacy
