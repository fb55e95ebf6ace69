// Comparisons of a GPU decode with the CPU reference, shared by the kernel and the host-path tests.
#pragma once

#include "KernelFrameData.h"
#include "ReferenceDecoder.h"

#include <array>
#include <string>

namespace Velmar::QM::Decompression::KernelTests {

// What a decode of a range left in the output buffers (and, from the kernel harness, in the
// channel-block decode info).
struct GpuRangeResult {
    std::vector<uint32_t> spatialBlockInfo;     // three words per spatial block
    std::vector<uint32_t> channelBlockDecodeInfo; // two words per channel block
    std::vector<uint32_t> channelBlockInfo;     // one word per channel block
    std::vector<uint16_t> channelBlockData;     // 512 half floats per channel block
    uint32_t firstChannelBlockIndex = 0;
    uint32_t channelBlocksCount = 0;
    double gpuSeconds = 0; // submission to completion, summed over the passes
    std::array<double, 5> passSeconds{}; // the same per program, in pipeline id order
    // CPU time of the whole process (a CPU device's worker threads) per program: steadier than wall
    // time on a shared machine.
    std::array<double, 5> passCpuSeconds{};
    bool guardsIntact = true; // no pass wrote into the bytes just past a buffer's bound range
};

// Largest voxel error allowed, as a fraction of the channel's largest value: a 16-bit float keeps
// 11 significant bits, and the programs compute in 32-bit floats with approximate exp2 and log2.
inline constexpr double VOXEL_TOLERANCE = 2e-3;

// Voxels within the tolerance and the block maximum within 1 of the reference block.
void ExpectBlockMatches(const FrameData& frame, const ReferenceChannelBlock& expected, const GpuRangeResult& got,
                        uint32_t k, const std::string& where);

// Spatial-block words bit-exact, voxels and maxima within tolerance; with `decodeInfo` also the
// channel-block decode info words (only the kernel harness can read them).
void ExpectRangeMatches(const FrameData& frame, uint32_t first, uint32_t count, const GpuRangeResult& got,
                        bool decodeInfo = true);

std::string Joined(const std::vector<std::string>& messages);

} // namespace Velmar::QM::Decompression::KernelTests
