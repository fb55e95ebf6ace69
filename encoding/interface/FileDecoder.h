// Reader of a compressed sequence file.
#pragma once

#include "SequenceFormat.h"
#include "Streams.h"

namespace Velmar::QM::Voxtrel {

class FileDecoder {
public:
    virtual ~FileDecoder() = default;
    // Reads and checks everything up to the first frame; the result is GetStatus. The stream is not
    // owned and must outlive the decoder.
    virtual void Initialize(Legacy::IStream* inputStream) = 0;
    virtual DecoderStatus GetStatus() const = 0;
    virtual SequenceHeaderInfo GetHeader() const = 0;
    // The frame reads need Initialize to have ended with Ok and an index below frameCount. On any
    // status but Ok the record's content is unspecified.
    // Leaves the stream position and the next frame of ReadNextFrame unchanged.
    virtual FrameReadStatus ReadFrameHeader(uint32_t index, FrameHeaderInfo& header) = 0;
    virtual FrameReadStatus ReadFrame(uint32_t index, FrameData& frame) = 0;
    // Reads the frame after the last one read, at the current stream position.
    virtual FrameReadStatus ReadNextFrame(FrameData& frame) = 0;
};

// Null when the allocation fails.
FileDecoder* CreateFileV4Decoder();

} // namespace Velmar::QM::Voxtrel
