// Process-wide record of the streams that decoders made from a path own.
#pragma once

#include "FileDecoder.h"
#include "STDIStreamWrapper.h"

#include <Velmar/VelmarCommon.h>

#include <cstddef>
#include <fstream>

namespace Velmar::QM::Decompression {

struct DecoderStreams {
    std::ifstream* file = nullptr;
    Legacy::STDIStreamWrapper* stream = nullptr;
};

// Hosts open and release decoders on any thread at once, so every access takes the registry's lock.
class DecoderRegistry {
public:
    // Takes ownership of the streams; throws std::bad_alloc with nothing inserted or owned.
    static void Insert(Voxtrel::FileDecoder* decoder, DecoderStreams streams);
    // Closes and destroys the file stream, then the wrapper, and forgets the entry; false when the
    // decoder has none (a null handle or a decoder made from a host stream).
    static bool Release(Voxtrel::FileDecoder* decoder);
    static size_t GetEntryCount();
};

ReturnCode DecoderStatusToReturnCode(Voxtrel::DecoderStatus status);
// How the decompression exports report a frame that could not be read.
ReturnCode FrameReadStatusToReturnCode(Voxtrel::FrameReadStatus status);

} // namespace Velmar::QM::Decompression
