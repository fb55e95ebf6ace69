/*
 * Encodes coded frames into the bytes of a sequence file using the library's version-4 file
 * encoder. Frames go to EncodeFrame in order, and Finish then writes the whole sequence into an
 * in-memory stream whose bytes are returned; any refusal throws.
 */
#include "SequenceFile.h"

#include <FileEncoder.h>
#include <Streams.h>

#include <memory>
#include <stdexcept>

namespace Velmar::QM::Decompression::KernelTests {

namespace {

// An output stream that appends writes in order. tellp is the byte count so far, seekp does
// nothing and fail is always false.
class StringOStream final : public Legacy::OStream {
public:
    void write(const char* data, uint64_t size) override { bytes.append(data, size_t(size)); }
    bool fail() const override { return false; }
    uint64_t tellp() override { return bytes.size(); }
    void seekp(uint64_t) override {}

    std::string bytes;
};

} // namespace

std::string EncodeSequence(const std::vector<FrameData>& frames, uint32_t framesPerSecond)
{
    std::unique_ptr<Voxtrel::FileEncoder> encoder(Voxtrel::CreateFileV4Encoder());
    if (!encoder || !encoder->Initialize(nullptr))
        throw std::runtime_error("encoder unavailable");
    // A refused frame stops the encoding with invalid_argument, while the other failures throw
    // runtime_error.
    for (const FrameData& frame : frames)
        if (!encoder->EncodeFrame(frame))
            throw std::invalid_argument("encoder refused a frame");
    Voxtrel::SequenceEncodeInfo info;
    info.frameMapping = {framesPerSecond, 1, 0, 1};
    info.metadata = {{"generator", "kernel fixtures"}};
    StringOStream out;
    Voxtrel::SequenceHeaderInfo header;
    // Finish writes the sequence into `out`; the header it fills is not returned.
    if (!encoder->Finish(info, &out, &header))
        throw std::runtime_error("encoder could not finish");
    return out.bytes;
}

} // namespace Velmar::QM::Decompression::KernelTests
