// The block transform: quantised coefficients and block exponents of a batch of channel blocks.
#pragma once

#include "Runtime/KernixProgramContext.h"

#include <utility>

namespace Velmar::QM::Compression {

// Writes rows 0 to n - 1 of `coefficients` and `blockExponents`, n being element 0 of `blockCount`, and
// returns the two handles that were passed. Runtime errors are thrown.
std::pair<KXTensor, KXTensor> KXTransformBlocks(KXProgramContext& context, KXTensor voxels, KXTensor blockCount,
                                                KXTensor blockChannels, KXTensor channelParameters,
                                                KXTensor coefficients, KXTensor blockExponents);

} // namespace Velmar::QM::Compression
