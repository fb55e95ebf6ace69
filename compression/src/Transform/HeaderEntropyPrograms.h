// Histograms of the eight header symbols of the spatial blocks, and their entropies.
#pragma once

#include "Runtime/KernixProgramContext.h"

namespace Velmar::QM::Compression {

// New header histograms, Int [8, 512], all zero.
KXTensor KXCreateHeaderHistograms(KXProgramContext& context);

// Counts the symbols of the first `chunkScalars[1]` rows of `rows` (Int [M, 6]) into `histograms`
// and returns a handle on the same buffer.
KXTensor KXAccumulateHeaderHistograms(KXProgramContext& context, KXTensor rows, KXTensor chunkScalars,
                                      KXTensor histograms);

// New header entropies, Float [8], in bits per spatial block of `chunkScalars[1]` spatial blocks.
KXTensor KXComputeHeaderEntropy(KXProgramContext& context, KXTensor histograms, KXTensor chunkScalars);

} // namespace Velmar::QM::Compression
