// The SPIR-V of the five decompression programs, compiled from the .comp files beside this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Velmar::QM::Decompression {

struct KernelBytecode {
    const uint32_t* words = nullptr;
    size_t size = 0; // bytes
};

// In pipeline id order: BuildHuffmanTables, HuffmanDecodeChannelBlocks, HuffmanDecodeSpatialBlocks,
// ClearCoefficients, InverseDct.
const std::array<KernelBytecode, 5>& GetSPIRVKernels();

} // namespace Velmar::QM::Decompression
