// Decoder of sequence file format versions 4.1 to 4.3.
#pragma once

#include "FileDecoder.h"
#include "V4/FileV4Common.h"

#include <array>
#include <vector>

namespace Velmar::QM::Voxtrel {

// Keeps the stream, its starting position, the cached sequence description and the frame offsets
// from Initialize, and the index of the next frame for sequential reading.
class FileV4Decoder final : public FileDecoder {
public:
    void Initialize(Legacy::IStream* inputStream) override;
    DecoderStatus GetStatus() const override;
    SequenceHeaderInfo GetHeader() const override;
    FrameReadStatus ReadFrameHeader(uint32_t index, FrameHeaderInfo& header) override;
    FrameReadStatus ReadFrame(uint32_t index, FrameData& frame) override;
    FrameReadStatus ReadNextFrame(FrameData& frame) override;

private:
    // What the frame header part fixes about the rest of the frame.
    struct FrameLayout {
        FrameHeader header;
        // Bytes the stored frame size leaves for the zero-run Huffman tree stream; the stream as
        // read must use exactly this many.
        uint64_t huffmanTreeBytes = 0;
    };

    DecoderStatus ReadSequence();
    FrameReadStatus SeekToFrame(uint32_t index);
    FrameReadStatus ReadFrameHeaderPart(FrameHeaderInfo& info, FrameLayout& layout);
    FrameReadStatus ReadFrameRecord(FrameData& frame);
    FrameReadStatus StreamFailure() const;

    Legacy::IStream* m_InputStream = nullptr;
    // Frame offsets are added to this to get absolute positions.
    uint64_t m_StreamStart = 0;
    // Index of the frame ReadNextFrame reads next; ReadFrame sets it to one past its index.
    uint32_t m_CurrentFrame = 0;
    // Reports failure until Initialize has read a valid file.
    DecoderStatus m_Status = DecoderStatus::InvalidMagic;
    SequenceHeaderInfo m_CachedHeader;
    std::array<uint32_t, 4> m_FileVersion{};
    // One entry per frame, in the units the file stores.
    std::vector<uint64_t> m_FrameOffsets;
};

} // namespace Velmar::QM::Voxtrel
