// Presents a standard input stream as an IStream.
#pragma once

#include "Streams.h"

#include <istream>

namespace Velmar::Legacy {

// Routes each IStream call to a standard input stream.
class STDIStreamWrapper final : public IStream {
public:
    explicit STDIStreamWrapper(std::istream* stream);

    void read(char* data, uint64_t size) override;
    bool fail() const override;
    bool good() const override;
    bool bad() const override;
    bool eof() const override;
    void seekg(uint64_t position) override;
    uint64_t tellg() override;
    uint64_t gcount() const override;

private:
    // Only this pointer is held, so the std::istream must stay alive while the wrapper is in use.
    std::istream* m_Stream;
};

} // namespace Velmar::Legacy
