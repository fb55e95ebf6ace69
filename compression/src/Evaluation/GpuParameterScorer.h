// The GPU side of the parameter optimisation: OptimizeCompressionParameters scores the candidates of
// the optimisation loop with KXEvaluateParameterSets on the frame's sampled blocks.
#pragma once

#include "Evaluation/ParameterOptimizer.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"

#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression {

struct OptimizedParameters {
    std::vector<CompressionParamsInternal> channels;  // one per channel, channel order
    KXTensor channelParameters;                        // [9 x channel count] Float (none without channels); the caller frees it
    uint64_t bitEstimateFloors = 0;                    // candidate scores whose bit estimate was floored
    uint64_t scoredCandidates = 0;                     // candidate scores in all
};

// headerBits: estimated header bits per spatial block.
OptimizedParameters OptimizeCompressionParameters(KernixBackend& backend, KXProgramContext& context,
                                                  const OptimizationFrame& frame, float headerBits,
                                                  const QualitySettings& defaults,
                                                  const std::vector<ChannelQualitySettings>& channelSettings);

// Scores that the evaluation marked as floored (their bit estimate was raised to 1 bit), over the
// process, so that a benchmark can report how often the rate model leaves its range.
uint64_t BitEstimateFloorCount();

// The headerBits word of the evaluation scalars: S x headerBits in 32-bit floats, truncated;
// out-of-range products saturate and NaN gives 0 instead of an undefined conversion.
int32_t FrameHeaderBits(uint64_t spatialBlockCount, float headerBits);

} // namespace Velmar::QM::Compression
