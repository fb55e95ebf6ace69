// The estimated cost of the spatial-block headers of a frame, which the parameter optimisation weighs.
#pragma once

#include "Flow/SparseVolume.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"

#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression {

// Bits per spatial block of the eight header symbols: the sum of their entropies over the frame's
// `spatialBlockCount` spatial blocks, counted chunk by chunk. `chunkScalars` is the flow's Int [3]
// tensor; its element 1 is left at `spatialBlockCount`. A frame without spatial blocks has no headers
// and costs 0 without any GPU work. Runtime errors are thrown.
float EstimateHeaderEntropy(KernixBackend& backend, KXProgramContext& context, const SpatialBlockInfo* spatialBlocks,
                            const std::vector<BlockChunk>& chunks, const KXTensor& chunkScalars,
                            uint64_t spatialBlockCount);

} // namespace Velmar::QM::Compression
