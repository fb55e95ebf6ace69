// Feeds arbitrary bytes to the decoder as a host stream, then reads every frame header and frame.
#include "FileDecoder.h"
#include "FuzzInputStream.h"

#include <Velmar/VelmarDecompression.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using Velmar::Fuzz::FuzzInputStream;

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
