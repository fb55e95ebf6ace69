// CPU reference of the parameter-set evaluation (kernels 13 to 33), step by step, in the same 32-bit
// arithmetic as the GPU kernels, so every intermediate can be compared value by value.
#pragma once

#include "BlockTransformReference.h"

#include "KXKernelTable.h"  // KXEvaluationScalars, from the kernel list

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression::Tests {

struct EvaluationInputs {
    uint32_t sampleCount = 0;    // N
    uint32_t setCount = 0;       // P
    uint32_t rowLength = 0;      // Q = 9 x channel count
    std::vector<float> voxels;   // N x 512
    std::vector<int32_t> channels;
    std::vector<float> parameterSets;  // P x Q
    KXEvaluationScalars scalars{};      // the words of evaluationScalars
};

struct EvaluationReference {
    std::vector<float> normalised;     // [P, N, 512]
    std::vector<float> powered;
    std::vector<float> blockMaximum;   // [P, N]
    std::vector<float> prepared;       // [P, N, 512]
    std::vector<float> coefficients;
    std::vector<int32_t> exponents;    // [P, N]
    std::vector<int32_t> symbols;      // [P, N, 512]
    std::vector<float> dequantised;
    std::vector<float> reconstructed;
    std::vector<float> distortion;     // [P]
    std::vector<int32_t> symbolHistogram;  // [P, 255]
    std::vector<int32_t> nonZeroCount;     // [P]
    std::vector<float> symbolLogSum;       // [P]
    std::vector<int32_t> lowHistogram;     // [P, 256]
    std::vector<float> lowLogSum;          // [P]
    std::vector<int32_t> highHistogram;    // [P, 256]
    std::vector<float> bits;               // [P], after the 1-bit floor
    std::vector<bool> bitsFloored;         // [P]
    std::vector<float> scores;             // [P], magnitudes (the GPU marks floored sets by the sign)
};

// The orthonormal 8-point DCT-II is the transform's; the DCT-III as the evaluation kernels compute it.
using Reference::ForwardDct8;
std::array<float, 8> InverseDct8(const std::array<float, 8>& X);

EvaluationReference EvaluateParameterSetsReference(const EvaluationInputs& in);

} // namespace Velmar::QM::Compression::Tests
