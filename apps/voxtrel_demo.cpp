// The main job of the SDK, done the way a host does it through the shared library's exports only:
// an animated smoke volume (96^3 voxels, 8 frames; density and temperature without negative values,
// a noisy signed vertical velocity; blocks holding only zeros left out) is compressed on the
// standalone Vulkan device into a sequence file, which is then opened with the decoder entry points
// and decoded frame by frame on the GPU. Prints per frame and channel the compression ratio, PSNR and
// largest error, and the encode and decode times; exits non-zero when anything fails or a PSNR falls
// below the floor.
#include "VoxtrelHost.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VoxtrelHost;

constexpr int GRID = 96;
constexpr int FRAME_COUNT = 8;
// The host quality of the run (1 is the library's default and its best quality).
constexpr float QUALITY = 1.0f;
// Every channel of every frame must decode at least this close to its source.
constexpr double PSNR_FLOOR_DB = 30.0;

const std::vector<HostChannel> CHANNELS = {{"density", false}, {"temperature", false}, {"velocity", true}};

std::unique_ptr<HostFrame> MakeFrame(int t)
{
    const SmokePlume plume = MakeSmokePlume(GRID, t);
    const int size[3] = {GRID, GRID, GRID};
    const float transform[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, -4.8f, 0, -4.8f, 1};
    return std::make_unique<HostFrame>(
        CHANNELS, std::vector<const float*>{plume.density.data(), plume.temperature.data(), plume.velocity.data()}, size, transform);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path =
        argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "voxtrel-demo-sequence.vxs").string();
    const Version version = Velmar_QM_Compression_GetVersion();
    std::printf("Voxtrel SDK %u.%u.%u.%u: %d frames of a %d^3 smoke volume at quality %.2f, PSNR floor %.0f dB\n", version.major,
                version.minor, version.patch, version.build, FRAME_COUNT, GRID, double(QUALITY), PSNR_FLOOR_DB);

    std::vector<std::unique_ptr<HostFrame>> frames;
    std::vector<const HostFrame*> framePointers;
    for (int t = 0; t < FRAME_COUNT; ++t) {
        frames.push_back(MakeFrame(t));
        framePointers.push_back(frames.back().get());
    }

    StandaloneRuntime runtime;
    if (!runtime.Create())
        return 1;
    const FrameMapping mapping{24, 1, 0, 1};
    const CompressionResult compressed =
        CompressSequence(runtime.Get(), framePointers, QUALITY, mapping, path, {{"generator", "voxtrel-demo"}, {"scene", "smoke plume"}});
    if (!compressed.ok) {
        std::printf("compression FAILED\n");
        return 1;
    }
    const uint64_t fileBytes = std::filesystem::file_size(path);
    std::printf("wrote %s (%" PRIu64 " bytes)\n", path.c_str(), fileBytes);

    const auto sizes = ReadFileFrameSizes(path);
    std::vector<DecodedFrame> decoded;
    if (!sizes || sizes->size() != frames.size()) {
        std::printf("the file's frame table does not list the %zu frames\n", frames.size());
        return 1;
    }
    if (!DecodeSequence(runtime.Get(), path, decoded) || decoded.size() != frames.size()) {
        std::printf("GPU decode FAILED\n");
        return 1;
    }

    bool ok = true;
    uint64_t activeBytes = 0, sourceBytes = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        const HostFrame& source = *frames[f];
        const uint64_t frameActive = source.Voxels().size() * sizeof(float);
        const uint64_t frameBytes = (*sizes)[f].frameBytes;
        activeBytes += frameActive;
        sourceBytes += source.Frame().originalSize;
        std::printf("frame %zu: %zu spatial blocks, %zu channel blocks, %" PRIu64 " bytes in the file: ratio %.1f against active "
                    "float32 (%.1f against the dense source); encode %.0f ms, decode %.1f ms (%.1f Mvoxels/s; then read-back %.1f ms, "
                    "conversion %.1f ms)\n",
                    f, source.SpatialBlocks().size(), source.ChannelIndices().size(), frameBytes, double(frameActive) / double(frameBytes),
                    double(source.Frame().originalSize) / double(frameBytes), compressed.encodeSeconds[f] * 1e3, decoded[f].seconds * 1e3,
                    double(source.ChannelIndices().size()) * BLOCK_VOXELS / std::max(decoded[f].seconds, 1e-9) / 1e6,
                    decoded[f].readBackSeconds * 1e3, decoded[f].convertSeconds * 1e3);
        if (!SameLayout(source, decoded[f])) {
            std::printf("  decoded blocks, coordinates or masks differ from the source\n");
            ok = false;
            continue;
        }
        const std::vector<uint64_t> bits = CodedBitsPerChannel(source, (*sizes)[f]);
        for (size_t c = 0; c < CHANNELS.size(); ++c) {
            const ChannelError error = CompareChannel(source, decoded[f], c);
            const double channelActive = double(source.ActiveBlocks(c) * BLOCK_VOXELS * sizeof(float));
            const bool good = error.psnr >= PSNR_FLOOR_DB && !error.negativeInUnsigned;
            std::printf("  %-12s %5zu blocks: ratio %6.1f against active float32 (coded bits), PSNR %6.2f dB, largest error %.4g "
                        "(largest |value| %.4g)%s\n",
                        CHANNELS[c].name.c_str(), source.ActiveBlocks(c), bits[c] > 0 ? channelActive * 8 / double(bits[c]) : 0.0,
                        error.psnr, error.largestError, double(source.LargestMagnitude(c)),
                        good ? "" : (error.negativeInUnsigned ? "  NEGATIVE VALUES" : "  BELOW THE FLOOR"));
            ok = ok && good;
        }
    }
    std::printf("sequence: %" PRIu64 " bytes, ratio %.1f against active float32, %.1f against the dense source\n", fileBytes,
                double(activeBytes) / double(fileBytes), double(sourceBytes) / double(fileBytes));
    std::printf(ok ? "every frame decoded within the floor\n" : "FAILED\n");
    return ok ? 0 : 1;
}
