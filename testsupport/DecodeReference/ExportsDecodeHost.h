// A host of the decoder that goes through the library's exports only: a sequence file (or a host
// stream) opened with a decoder, a decompressor on a loopback runtime table over a Vulkan runtime, its
// three host buffers, and per range a recording around DecompressFrame before the read-back. It
// reports statuses and the step that gave them, so that tests assert on them and benchmarks throw.
#pragma once

#include "GpuRangeResult.h"
#include "KernelFrameData.h"

#include <Velmar/VelmarDecompression.h>
#include <Velmar/VelmarRHI.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace Velmar::QM::Decompression::KernelTests {

// On lavapipe a buffer bound for shaders may hold at most 128 MiB.
inline constexpr uint64_t LAVAPIPE_RESOURCE_LIMIT = 128ull << 20;

class ExportsDecodeHost {
public:
    // Host time of one whole-frame decode, summed over its ranges.
    struct Timing {
        double recordSeconds = 0;   // StartRecording, DecompressFrame, StopRecording (submission) on the host
        double decodeSeconds = 0;   // the same up to the completion of the GPU work
        double readBackSeconds = 0; // reading the decoded voxels back afterwards
        uint64_t channelBlocks = 0;
    };

    ExportsDecodeHost() = default;
    ExportsDecodeHost(const ExportsDecodeHost&) = delete;
    ExportsDecodeHost& operator=(const ExportsDecodeHost&) = delete;
    ~ExportsDecodeHost() { Close(); }

    // Writes the frames to `directory` + `name` + "-<pid>.vxs" ('/' in the name becomes '_': test
    // names carry it) and decodes that file on a standalone Vulkan runtime of its own RHI factory.
    ReturnCode OpenFile(const std::string& directory, const std::string& name, const std::vector<FrameData>& frames,
                        uint64_t memoryLimit = LAVAPIPE_RESOURCE_LIMIT);
    // Decodes the file at `path`, which Close leaves in place, on a standalone Vulkan runtime of its own.
    ReturnCode OpenPath(const std::string& path, uint64_t memoryLimit = LAVAPIPE_RESOURCE_LIMIT);
    // Decodes the host's stream on the caller's runtime, which Close leaves alone.
    ReturnCode OpenStream(VelmarIStream* stream, RHI::RHIRuntime* runtime, uint64_t memoryLimit = LAVAPIPE_RESOURCE_LIMIT);
    // Decodes through the caller's decoder, which Close leaves alone, on a runtime of its own.
    ReturnCode OpenDecoder(VelmarFileDecoder* decoder, uint64_t memoryLimit = LAVAPIPE_RESOURCE_LIMIT);

    // The step of the last failure ("CreateDecoder", "RHIFactory_Create", "DecompressFrame", ...).
    const char* FailedStep() const { return m_FailedStep; }
    const std::string& Path() const { return m_Path; }
    const MaxDimensionsPerSubmit& MaxPerSubmit() const { return m_Max; }
    PlaybackInfo Playback() const;

    // The caller releases the container, before Close.
    ReturnCode FetchFrame(float number, CompressedFrameContainer** frame);

    // One range: a recording around DecompressFrame, then one reading the three buffers back into
    // `out`. A refused DecompressFrame still closes its recording and gives its own status; `out` is
    // left alone then.
    ReturnCode DecompressRange(CompressedFrameContainer* frame, uint64_t first, uint64_t count, GpuRangeResult& out);

    // The whole frame, one recording per range of maxSpatialBlocks; after each, completion seen
    // through a one-word read, then the range's voxels read back into `voxels`.
    ReturnCode DecompressFrame(CompressedFrameContainer* frame, std::vector<uint16_t>& voxels, Timing& timing);

    // Releases everything in dependency order and removes the file; safe to call again.
    void Close();

private:
    ReturnCode CreateOwnRuntime();
    ReturnCode Attach(uint64_t memoryLimit);
    ReturnCode Fail(ReturnCode status, const char* step);
    bool Succeeded(ReturnCode status, const char* step);
    ReturnCode Record(CompressedFrameContainer* frame, uint64_t first, uint64_t count, DecompressFrameFeedback& feedback);
    struct Read {
        RHI::Buffer* buffer;
        void* destination;
        uint64_t bytes; // nothing is read for 0
    };
    // The reads in one recording of their own.
    ReturnCode ReadBack(std::initializer_list<Read> reads);

    std::string m_Path;
    VelmarFileDecoder* m_Decoder = nullptr;
    bool m_OwnsDecoder = false;
    RHI::RHIRuntime* m_Runtime = nullptr;
    bool m_OwnsRuntime = false;
    DecompressorFactory* m_Factory = nullptr;
    Decompressor* m_Decompressor = nullptr;
    FormatMapper* m_Mapper = nullptr;
    DecompressorResources m_Resources{};
    MaxDimensionsPerSubmit m_Max{};
    ReturnCode m_Status = VRHI_SUCCESS;
    const char* m_FailedStep = "";
};

} // namespace Velmar::QM::Decompression::KernelTests
