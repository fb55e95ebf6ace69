// CPU reference of the block transform, step by step in float32 as the kernels compute it, so that
// GPU results can be compared value by value (bit for bit where no exp2/log2 is involved).
#pragma once

#include "ChannelVector.h"
#include "SequenceFormat.h"

#include <array>
#include <cstdint>

namespace Velmar::QM::Compression::Reference {

inline constexpr uint32_t BLOCK_VALUES = Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;

using FloatBlock = std::array<float, BLOCK_VALUES>;
using IntBlock = std::array<int32_t, BLOCK_VALUES>;
using ChannelParameterVector = Voxtrel::ChannelVector;

float BitsToFloat(uint32_t bits);
uint32_t FloatToBits(float value);

// x^y as 2^(y log2 x); 0 for a base of 0 or below (no logarithm of a non-positive value).
float Power(float x, float y);

// Element ((i * 8 + j) * 8 + k) of a block.
constexpr uint32_t BlockIndex(uint32_t i, uint32_t j, uint32_t k) { return (i * 8 + j) * 8 + k; }

// sqrt(u^2 + v^2 + w^2) from the integer sum of squares.
float RadialFrequency(uint32_t u, uint32_t v, uint32_t w);

// One orthonormal 8-point DCT-II through the float32 butterfly of the transform kernel.
std::array<float, 8> ForwardDct8(const std::array<float, 8>& x);

// The three butterfly passes in the kernel's order; coefficient (u, v, w) at BlockIndex(u, v, w).
FloatBlock ForwardDct3D(const FloatBlock& values);

// The block whose orthonormal transform is the unit impulse at (u, v, w), rounded to float.
FloatBlock BasisBlock(uint32_t u, uint32_t v, uint32_t w);

// The same transform in double precision from its definition, for checking the butterflies.
std::array<double, BLOCK_VALUES> DefinitionDct3D(const std::array<double, BLOCK_VALUES>& values);

struct NormalisedBlock {
    FloatBlock normalised; // v
    FloatBlock powered;    // w
};

NormalisedBlock NormaliseBlock(const FloatBlock& voxels, const ChannelParameterVector& parameters);
float BlockMaximum(const FloatBlock& powered); // from the lowest finite float
FloatBlock PrepareBlock(const NormalisedBlock& block, float maximum, const ChannelParameterVector& parameters);
FloatBlock ScaleCoefficients(const FloatBlock& coefficients, const ChannelParameterVector& parameters);

// The unclamped value whose ceiling is the exponent code of magnitude |q|.
float ExponentCodeArgument(float q);
int32_t ExponentCode(float q);
int32_t BlockExponent(const FloatBlock& scaled);

// The companded value before rounding: sign(q) x 127 x t.
float CompandedValue(float q, int32_t exponent, const ChannelParameterVector& parameters);
float DeadZoneThreshold(uint32_t u, uint32_t v, uint32_t w, const ChannelParameterVector& parameters);
IntBlock QuantiseBlock(const FloatBlock& scaled, int32_t exponent, const ChannelParameterVector& parameters);

struct TransformedBlock {
    IntBlock coefficients;
    int32_t exponent = 0;
};

TransformedBlock TransformBlock(const FloatBlock& voxels, const ChannelParameterVector& parameters);

} // namespace Velmar::QM::Compression::Reference
