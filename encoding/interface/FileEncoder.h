// Writer of a compressed sequence file.
#pragma once

#include "SequenceFormat.h"
#include "Streams.h"

namespace Velmar::QM::Voxtrel {

class TempBuffer;

class FileEncoder {
public:
    virtual ~FileEncoder() = default;
    // Starts a sequence; takes ownership of tempBuffer, or makes an in-memory one for null.
    virtual bool Initialize(TempBuffer* tempBuffer) = 0;
    // False when the frame cannot be stored (a ninth channel name, a count, length or size beyond
    // its field, a list whose length disagrees with its count) or the decoder would refuse it; the
    // sequence is then left exactly as it was.
    virtual bool EncodeFrame(const FrameData& frameData) = 0;
    // Writes the file to output. False when output fails, or, with nothing written and the sequence
    // kept, when the metadata does not fit its fields or the decoder would refuse the frame mapping.
    virtual bool Finish(const SequenceEncodeInfo& encodeInfo, Legacy::OStream* output, SequenceHeaderInfo* header) = 0;
};

// Null when the allocation fails.
FileEncoder* CreateFileV4Encoder();

} // namespace Velmar::QM::Voxtrel
