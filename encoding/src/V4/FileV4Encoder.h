// Encoder of sequence file format version 4.3.
#pragma once

#include "FileEncoder.h"
#include "TempBuffer/TempBuffer.h"
#include "V4/FileV4Common.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Velmar::QM::Voxtrel {

class FileV4Encoder final : public FileEncoder {
public:
    bool Initialize(TempBuffer* tempBuffer) override;
    bool EncodeFrame(const FrameData& frameData) override;
    bool Finish(const SequenceEncodeInfo& encodeInfo, Legacy::OStream* output, SequenceHeaderInfo* header) override;

private:
    std::unique_ptr<TempBuffer> m_TempBuffer;
    // Set when the temporary buffer failed a write: the frames behind it are lost.
    bool m_TempBufferFailed = false;
    uint64_t m_FrameAreaSize = 0;
    uint64_t m_OriginalSize = 0;
    uint32_t m_FrameCount = 0;
    std::array<uint16_t, 3> m_MaxBlockGridSize{};
    uint32_t m_MaxDataWordCount = 0;
    uint32_t m_MaxSpatialBlockCount = 0;
    uint32_t m_MaxChannelBlockCount = 0;
    std::vector<std::string> m_ChannelNames;
    std::vector<uint64_t> m_FrameOffsets;
    bool m_HasDeltaFrames = false;
};

// Two random words, never both zero, from a generator seeded with several random-device draws.
std::array<uint64_t, 2> GenerateSequenceUUID();

} // namespace Velmar::QM::Voxtrel
