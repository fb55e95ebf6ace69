// Comparisons of a GPU decode with the CPU reference, shared by the kernel and the host-path tests.
#pragma once

#include "GpuRangeResult.h"
#include "KernelFrameData.h"
#include "ReferenceDecoder.h"

#include <string>

namespace Velmar::QM::Decompression::KernelTests {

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
