// In-memory stream that the encoder writes frames into until the header part is known.
#pragma once

#include "Streams.h"

#include <iostream>
#include <memory>

namespace Velmar::QM::Voxtrel {

enum class TempBufferType : uint32_t {
    Memory = 0,
    Count
};

// Both an OStream and an IStream over one std::iostream, so reading and writing share one state.
class TempBuffer : public Legacy::OStream, public Legacy::IStream {
public:
    ~TempBuffer() override;

    void read(char* data, uint64_t size) override;
    uint64_t gcount() const override;
    void seekg(uint64_t position) override;
    uint64_t tellg() override;

    void write(const char* data, uint64_t size) override;
    uint64_t tellp() override;
    void seekp(uint64_t position) override;

    bool fail() const override;
    bool good() const override;
    bool bad() const override;
    bool eof() const override;

protected:
    // The derived class owns the buffer and must outlive nothing of this stream but its own members.
    explicit TempBuffer(std::streambuf* buffer);

private:
    std::iostream m_Stream;
};

// Returns null for a type that does not exist.
TempBuffer* CreateTempBuffer(TempBufferType type);

} // namespace Velmar::QM::Voxtrel
