// Coefficient statistics of a frame and the coefficient order that sorts positions by total magnitude.
#pragma once

#include "Runtime/KernixProgramContext.h"

#include <utility>

namespace Velmar::QM::Compression {

// The magnitude accumulator (Int [512]) and the symbol histograms (Int [14, 512]), both zero.
std::pair<KXTensor, KXTensor> KXCreateStatistics(KXProgramContext& context);

// Adds |q| of the first `batchSize[0]` blocks of `coefficients` (Int [N, 8, 8, 8]) into `accumulator`
// and returns a handle on it.
KXTensor KXAccumulateCoefficientMagnitudes(KXProgramContext& context, KXTensor coefficients, KXTensor batchSize,
                                           KXTensor accumulator);

// Sorts `accumulator` into non-increasing order and returns the new coefficient order (Int [512]).
KXTensor KXSortCoefficientOrder(KXProgramContext& context, KXTensor accumulator);

} // namespace Velmar::QM::Compression
