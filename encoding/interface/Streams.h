// Abstract byte streams of every sequence file read and write.
#pragma once

#include <Velmar/VelmarStreams.h>

#include <cstdint>

namespace Velmar::Legacy {

// Output counterpart of IStream; std::ostream semantics reduced to what the encoder needs.
class OStream {
public:
    virtual ~OStream() = default;
    virtual void write(const char* data, uint64_t size) = 0;
    virtual bool fail() const = 0;
    virtual uint64_t tellp() = 0;
    virtual void seekp(uint64_t position) = 0;
};

} // namespace Velmar::Legacy
