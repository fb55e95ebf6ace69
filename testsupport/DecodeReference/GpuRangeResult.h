// What a GPU decode of a range left in the output buffers, as the kernel harness and the hosts over the
// exports read it back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Decompression::KernelTests {

// What a decode of a range left in the output buffers (and, from the kernel harness, in the
// channel-block decode info).
struct GpuRangeResult {
    std::vector<uint32_t> spatialBlockInfo;     // SpatialBlockInfoWords of each spatial block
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

} // namespace Velmar::QM::Decompression::KernelTests
