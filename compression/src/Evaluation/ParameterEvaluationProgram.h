// KXEvaluateParameterSets: scores P candidate parameter sets on N sampled channel blocks in one pass of
// 21 dispatches (kernels 13 to 33); lower is better. The optimiser calls it with all candidates of an
// iteration at once.
#pragma once

#include "Runtime/KernixProgramContext.h"

namespace Velmar::QM::Compression {

// sampleVoxels [N, 8, 8, 8] Float, sampleChannels [N] Int, parameterSets [P, 9 x channel count] Float,
// evaluationScalars [5] Float holding the words of one KXEvaluationScalars (from the kernel list).
// Returns the scores "m0" [P] Float, which the caller frees. The score of a set whose bit estimate was
// floored at 1 bit carries a negative sign; its magnitude is the score.
KXTensor KXEvaluateParameterSets(KXProgramContext& context, KXTensor sampleVoxels, KXTensor sampleChannels,
                                 KXTensor parameterSets, KXTensor evaluationScalars);

// The program's first steps, for checking them against the block transform: kernels 13 to 15 write the
// prepared values of every set into `prepared` ([P, N, 8, 8, 8], with `normalised` and `powered` of the
// same shape as scratch, which it frees); kernel 16 transforms them into `coefficients`.
void KXEvaluationPrepareBlocks(KXProgramContext& context, KXTensor sampleVoxels, KXTensor sampleChannels,
                               KXTensor parameterSets, KXTensor prepared, KXTensor normalised, KXTensor powered);
void KXEvaluationForwardDct(KXProgramContext& context, KXTensor prepared, KXTensor coefficients);

} // namespace Velmar::QM::Compression
