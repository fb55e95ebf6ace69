/* Byte streams that cross the library boundary. Plain C11; the IStream class is C++ only. */
#ifndef VELMAR_STREAMS_H
#define VELMAR_STREAMS_H

#include <Velmar/VelmarCommon.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The host's output stream, passed by value to the compression export that finishes a sequence.
   Every callback receives user_data first. The library calls only write and fail; reserved, tellp and
   seekp may be null. */
typedef struct OStreamCAPI {
    void* user_data;
    void (VELMAR_CALL* reserved)(void* user_data);
    void (VELMAR_CALL* write)(void* user_data, const char* data, uint64_t size);
    bool (VELMAR_CALL* fail)(void* user_data);
    uint64_t (VELMAR_CALL* tellp)(void* user_data);
    void (VELMAR_CALL* seekp)(void* user_data, uint64_t position);
} OStreamCAPI;

VELMAR_STATIC_ASSERT(sizeof(OStreamCAPI) == 48, "OStreamCAPI is six 8-byte members");
VELMAR_STATIC_ASSERT(offsetof(OStreamCAPI, user_data) == 0, "OStreamCAPI.user_data at 0");
VELMAR_STATIC_ASSERT(offsetof(OStreamCAPI, reserved) == 8, "OStreamCAPI.reserved at 8");
VELMAR_STATIC_ASSERT(offsetof(OStreamCAPI, write) == 16, "OStreamCAPI.write at 16");
VELMAR_STATIC_ASSERT(offsetof(OStreamCAPI, fail) == 24, "OStreamCAPI.fail at 24");
VELMAR_STATIC_ASSERT(offsetof(OStreamCAPI, tellp) == 32, "OStreamCAPI.tellp at 32");
VELMAR_STATIC_ASSERT(offsetof(OStreamCAPI, seekp) == 40, "OStreamCAPI.seekp at 40");

#ifdef __cplusplus
namespace Velmar {
namespace Legacy {

/* Input stream that a host implements to decode from its own storage. The order of the virtual
   operations is part of the binary interface: never reorder, insert or remove one. The semantics are
   those of std::istream: a read that cannot deliver every byte sets the end-of-file and fail states;
   positions are byte offsets that tellg reports and seekg accepts. */
class IStream {
public:
    virtual ~IStream() {}
    virtual void read(char* data, uint64_t size) = 0;
    virtual bool fail() const = 0;
    virtual bool good() const = 0;
    virtual bool bad() const = 0;
    virtual bool eof() const = 0;
    virtual void seekg(uint64_t position) = 0;
    virtual uint64_t tellg() = 0;
    virtual uint64_t gcount() const = 0;
};

} /* namespace Legacy */
} /* namespace Velmar */

typedef Velmar::Legacy::IStream VelmarIStream;
#else
/* Opaque in C: only C++ hosts can implement an input stream. */
typedef struct VelmarIStream VelmarIStream;
#endif

#endif /* VELMAR_STREAMS_H */
