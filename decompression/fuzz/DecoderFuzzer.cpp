// Feeds arbitrary bytes to the decoder as a host stream, then reads every frame header and frame.
#include "FileDecoder.h"

#include <Velmar/VelmarDecompression.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// std::istream rules over the fuzz input, as a host stream would implement them.
class FuzzInputStream final : public Velmar::Legacy::IStream {
public:
    FuzzInputStream(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    void read(char* data, uint64_t size) override
    {
        m_Gcount = 0;
        if (m_Fail)
            return;
        const uint64_t delivered = std::min<uint64_t>(size, m_Size - m_Position);
        if (delivered > 0)
            std::memcpy(data, m_Data + m_Position, static_cast<size_t>(delivered));
        m_Position += delivered;
        m_Gcount = delivered;
        if (delivered < size)
            m_Fail = m_Eof = true;
    }
    bool fail() const override { return m_Fail; }
    bool good() const override { return !m_Fail && !m_Eof; }
    bool bad() const override { return false; }
    bool eof() const override { return m_Eof; }
    void seekg(uint64_t position) override
    {
        // Unlike a plain std::istream, recover from a failed read so that later frames are reached.
        m_Fail = m_Eof = false;
        if (position > m_Size)
            m_Fail = true;
        else
            m_Position = position;
    }
    uint64_t tellg() override { return m_Fail ? UINT64_MAX : m_Position; }
    uint64_t gcount() const override { return m_Gcount; }

private:
    const uint8_t* m_Data;
    uint64_t m_Size;
    uint64_t m_Position = 0;
    uint64_t m_Gcount = 0;
    bool m_Fail = false;
    bool m_Eof = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velmar::QM::Voxtrel;
    FuzzInputStream stream(data, size);
    VelmarFileDecoder* decoder = nullptr;
    if (Velmar_QM_Decompression_CreateDecoderFromStream(&stream, &decoder) != VRHI_SUCCESS)
        return 0;
    const SequenceHeaderInfo header = decoder->GetHeader();
    for (uint32_t i = 0; i < header.frameCount; ++i) {
        FrameHeaderInfo frameHeader;
        decoder->ReadFrameHeader(i, frameHeader);
        FrameData frame;
        if (decoder->ReadFrame(i, frame) == FrameReadStatus::Ok && i + 1 < header.frameCount)
            decoder->ReadNextFrame(frame);
    }
    Velmar_QM_Decompression_ReleaseDecoder(decoder);
    return 0;
}
