// CPU reference of the header-symbol histograms and entropies and of the coefficient statistics
// and ordering, written from the kernels' definitions.
#pragma once

#include "SequenceFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression::Reference {

inline constexpr uint32_t HEADER_SYMBOL_COUNT = 8;
inline constexpr uint32_t HISTOGRAM_BINS = 512;
inline constexpr uint32_t SPATIAL_BLOCK_WORDS = 6;
inline constexpr uint32_t COEFFICIENT_POSITIONS = Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;

using SpatialBlockRow = std::array<int32_t, SPATIAL_BLOCK_WORDS>;
using HeaderHistograms = std::vector<int32_t>; // [8, 512]

std::array<uint32_t, HEADER_SYMBOL_COUNT> HeaderSymbols(const SpatialBlockRow& row);
void AccumulateHeaderHistograms(const std::vector<SpatialBlockRow>& rows, HeaderHistograms& histograms);
HeaderHistograms MakeHeaderHistograms(const std::vector<SpatialBlockRow>& rows);
// h = h + log2(p + 1e-9) x p as one fused multiply-add per bin, as the kernel does.
std::array<float, HEADER_SYMBOL_COUNT> HeaderEntropies(const HeaderHistograms& histograms, int32_t blockCount);

// Adds |q| of every block's position into the accumulator (coefficients: n blocks of 512).
void AccumulateMagnitudes(const std::vector<int32_t>& coefficients, uint32_t blockCount,
                          std::array<int32_t, COEFFICIENT_POSITIONS>& accumulator);

// The 45 passes of the sorting network; sorts the accumulator non-increasing and returns the order.
std::array<int32_t, COEFFICIENT_POSITIONS> SortCoefficientOrder(std::array<int32_t, COEFFICIENT_POSITIONS>& accumulator);

// Stage k and step j of a pass, computed as the kernel does in single precision.
struct NetworkPass {
    uint32_t stage = 0;
    uint32_t step = 0;
};
NetworkPass NetworkPassOf(uint32_t pass);

} // namespace Velmar::QM::Compression::Reference
