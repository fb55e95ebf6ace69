// Compression benchmark: a raw float32 dense grid (x fastest) is compressed and decoded on the first
// Vulkan device at qualities 1, 0.75, 0.5, 0.25 and 0, one line per quality. Blocks that hold only
// zeros are left out, as a sparse host would. Unlike the demo it reads the compressor's stage clock
// and the rate estimate's floor counter through internal headers.
//
//   voxtrel-compression-benchmark <grid.raw> <nx> <ny> <nz>
//   voxtrel-compression-benchmark --write-smoke <grid.raw> <n>   (density of a smoke plume, n^3)
//
// On a machine without a GPU, run it with VK_DRIVER_FILES naming lavapipe's ICD file.
#include "VoxtrelHost.h"

#include "Evaluation/GpuParameterScorer.h"
#include "Flow/CompressionDiagnostics.h"

#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace VoxtrelHost;

// Reads the process's peak resident set, a high-water mark that never falls, so a later quality's
// figure includes the peaks of every earlier pass.
double PeakHostMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Writes only the density channel of plume frame 4 as raw float32 in the order main reads it back.
// n is not checked here, so an n that fails main's extent check gives a file main then refuses.
int WriteSmoke(const std::string& path, int n)
{
    const SmokePlume plume = MakeSmokePlume(n, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(plume.density.data()), std::streamsize(plume.density.size() * sizeof(float)));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("wrote the density of a %d^3 smoke plume to %s\n", n, path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the argument-count test, so the four-argument smoke form is never taken as a
    // malformed grid call.
    if (argc == 4 && std::string(argv[1]) == "--write-smoke")
        return WriteSmoke(argv[2], std::atoi(argv[3]));
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <grid.raw> <nx> <ny> <nz>\n       %s --write-smoke <grid.raw> <n>\n", argv[0], argv[0]);
        return 2;
    }
    // std::atoi gives 0 for text that is not a number, so such an argument fails the extent check
    // below and exits with 2.
    const int size[3] = {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
    for (int extent : size)
        if (extent <= 0 || extent % BLOCK_SIDE != 0 || extent > 4096) {
            std::fprintf(stderr, "every extent must be a positive multiple of 8 up to 4096\n");
            return 2;
        }
    // Multiplied in size_t because an int would overflow: 4096^3 is 2^36 voxels.
    const size_t voxelCount = size_t(size[0]) * size_t(size[1]) * size_t(size[2]);
    std::vector<float> grid(voxelCount);
    std::ifstream in(argv[1], std::ios::binary);
    in.read(reinterpret_cast<char*>(grid.data()), std::streamsize(voxelCount * sizeof(float)));
    // A short file fails here. A longer file passes, because only voxelCount floats are read and
    // the trailing bytes are ignored.
    if (!in || in.gcount() != std::streamsize(voxelCount * sizeof(float))) {
        std::fprintf(stderr, "%s does not hold %zu float32 values\n", argv[1], voxelCount);
        return 2;
    }
    // A single negative voxel makes the channel signed, so the sign flag follows the data rather
    // than the file name.
    bool hasNegative = false;
    for (float value : grid)
        hasNegative = hasNegative || value < 0;

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<HostChannel> channels = {{"value", hasNegative}};
    const HostFrame frame(channels, {grid.data()}, size, identity);
    // Counts only the voxels of the blocks the frame kept. The ratio and both throughputs below
    // are measured against this active data, not the dense grid.
    const double activeVoxels = double(frame.Voxels().size());
    std::printf("%d x %d x %d grid: %zu spatial blocks hold a non-zero, %.1f%% of the grid; largest |value| %g\n", size[0], size[1],
                size[2], frame.SpatialBlocks().size(), 100.0 * activeVoxels / double(voxelCount), double(frame.LargestMagnitude(0)));

    StandaloneRuntime runtime;
    if (!runtime.Create())
        return 1;
    // One file path serves every quality; each pass overwrites it, and it is removed once after
    // the loop.
    const std::string path = (std::filesystem::temp_directory_path() / "voxtrel-benchmark.vxs").string();
    std::printf("quality  ratio   PSNR dB  largest error  compress Mvox/s  decode Mvox/s  | stage ms: entropy optimise transform "
                "histo+trees encode | peak MiB  floor hits\n");
    bool ok = true;
    for (float quality : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}) {
        // The stage clock is reset before each pass so its figures cover one quality. The floor
        // counter is not reset, so its value before the pass is kept and subtracted afterwards.
        Velmar::QM::Compression::Diagnostics::Reset();
        const uint64_t floorsBefore = Velmar::QM::Compression::BitEstimateFloorCount();
        const CompressionResult compressed = CompressSequence(runtime.Get(), {&frame}, quality, FrameMapping{24, 1, 0, 1}, path);
        const Velmar::QM::Compression::Diagnostics::Figures figures = Velmar::QM::Compression::Diagnostics::Read();
        std::vector<DecodedFrame> decoded;
        // Decoding is tried only if compression succeeded. Any failure marks the run failed but
        // goes on to the next quality.
        if (!compressed.ok || !DecodeSequence(runtime.Get(), path, decoded) || decoded.size() != 1 || !SameLayout(frame, decoded[0])) {
            std::printf("%7.2f  FAILED\n", double(quality));
            ok = false;
            continue;
        }
        const ChannelError error = CompareChannel(frame, decoded[0], 0);
        const double activeBytes = activeVoxels * sizeof(float);
        // The ratio divides by the whole file size, so per-file headers lower it at small grids.
        std::printf("%7.2f  %6.1f  %7.2f  %13.4g  %15.2f  %13.2f  | %8.1f %8.1f %9.1f %11.1f %6.1f | %8.1f  %10" PRIu64 "\n",
                    double(quality), activeBytes / double(std::filesystem::file_size(path)), error.psnr, error.largestError,
                    activeVoxels / compressed.encodeSeconds[0] / 1e6, activeVoxels / decoded[0].seconds / 1e6,
                    figures.headerEntropySeconds * 1e3, figures.optimisationSeconds * 1e3, figures.transformSeconds * 1e3,
                    figures.histogramsAndTreesSeconds * 1e3, figures.encodingSeconds * 1e3, PeakHostMegabytes(),
                    Velmar::QM::Compression::BitEstimateFloorCount() - floorsBefore);
    }
    std::filesystem::remove(path);
    return ok ? 0 : 1;
}
