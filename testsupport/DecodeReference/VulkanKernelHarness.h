// The five decompression passes over a coded frame, on the shared Vulkan compute harness: it records
// exactly what the decompressor records, without the RHI in between, so a fault in a program shows up
// apart from the plumbing around it.
#pragma once

#include "DecodeReference/KernelFrameData.h"
#include "DecodeReference/RangeExpectations.h"

#include <memory>
#include <string>

namespace Velmar::QM::Decompression::KernelTests {

// CPU time of every thread of the process on Linux (wall time on Windows): what the GPU work on a CPU
// device costs, beside its wall time.
double ProcessCpuSeconds();

struct GpuRunOptions {
    bool skipInverseDct = false; // leave the coded coefficients in the data buffer
    uint32_t maxChunk = 65535;   // channel blocks per clear dispatch (inverse DCT: whole groups, at least one)
    uint32_t maxGroupsPerRow = 65535; // Huffman decode groups in x before the dispatch wraps into rows
    // Output offsets: channel-block data in 16-bit elements, the two info buffers in words.
    uint32_t dataElementOffset = 0, channelInfoWordOffset = 0, spatialInfoWordOffset = 0;
};

class VulkanKernelHarness {
public:
    VulkanKernelHarness();
    ~VulkanKernelHarness();
    VulkanKernelHarness(const VulkanKernelHarness&) = delete;
    VulkanKernelHarness& operator=(const VulkanKernelHarness&) = delete;

    // Decodes spatial blocks [first, first + count); the covered channel blocks are worked out
    // from the reference headers of the first and last block, as the host does.
    GpuRangeResult DecodeRange(const FrameData& frame, uint32_t first, uint32_t count, const GpuRunOptions& options = {});

    // Validation messages (errors and warnings) seen so far.
    const std::vector<std::string>& Messages() const;

    struct State;

private:
    std::unique_ptr<State> m_State;
};

} // namespace Velmar::QM::Decompression::KernelTests
