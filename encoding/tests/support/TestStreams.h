// Small in-memory streams for tests.
#pragma once

#include "STDIStreamWrapper.h"
#include "Streams.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace Velmar::Test {

// Collects everything written; fail() answers what the test sets.
class VectorOStream final : public Legacy::OStream {
public:
    void write(const char* data, uint64_t size) override { bytes.append(data, static_cast<size_t>(size)); }
    bool fail() const override { return failed; }
    uint64_t tellp() override { return bytes.size(); }
    void seekp(uint64_t) override {}

    std::string bytes;
    bool failed = false;
};

// A std::istringstream behind the standard-stream adapter, the way the library reads files.
class StringIStream {
public:
    explicit StringIStream(std::string bytes) : m_Stream(std::move(bytes)), m_Wrapper(&m_Stream) {}
    Legacy::IStream* operator->() { return &m_Wrapper; }
    Legacy::IStream* get() { return &m_Wrapper; }
    std::istringstream& std() { return m_Stream; }

private:
    std::istringstream m_Stream;
    Legacy::STDIStreamWrapper m_Wrapper;
};

inline std::string Bytes(std::initializer_list<uint8_t> values)
{
    return std::string(values.begin(), values.end());
}

} // namespace Velmar::Test
