/*
 * Reproduces on the CPU the statistics the kernels derive from spatial block rows and quantised
 * coefficients, so GPU outputs can be compared value by value. Each row becomes eight header
 * symbols in 0..511, which are counted into one 512-bin histogram per symbol and reduced to
 * entropies in float with fused multiply-adds. Per-position coefficient magnitudes are summed
 * across blocks, then a 45-pass sorting network reorders the sums non-increasing while moving an
 * index array in step, giving the coefficient order. Histograms and magnitude sums add onto what
 * the caller passes in, so they can be built over several batches before entropies or ordering are
 * taken.
 */
#include "StatisticsReference.h"

#include "BlockTransformReference.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Velmar::QM::Compression::Reference {

namespace {

// Keeps every symbol a valid bin index: -3 becomes 0 and 700 becomes 511.
uint32_t ClampSymbol(int32_t word) { return static_cast<uint32_t>(std::clamp(word, 0, 511)); }

} // namespace

std::array<uint32_t, HEADER_SYMBOL_COUNT> HeaderSymbols(const SpatialBlockRow& row)
{
    // The fourth word is split into its three low bytes as symbols 3 to 5; each is below 256, so
    // no clamp is needed, and the top byte is dropped. For 0x00123456 they are 0x56, 0x34 and
    // 0x12.
    const uint32_t first = static_cast<uint32_t>(row[3]);
    return {ClampSymbol(row[0]), ClampSymbol(row[1]), ClampSymbol(row[2]), first & 255u, (first >> 8) & 255u,
            (first >> 16) & 255u, ClampSymbol(row[5]), ClampSymbol(row[4])};
}

void AccumulateHeaderHistograms(const std::vector<SpatialBlockRow>& rows, HeaderHistograms& histograms)
{
    // Resizing keeps any counts already present, so repeated calls keep adding; an empty vector is
    // zero-filled first.
    histograms.resize(HEADER_SYMBOL_COUNT * HISTOGRAM_BINS, 0);
    for (const SpatialBlockRow& row : rows) {
        const auto symbols = HeaderSymbols(row);
        for (uint32_t k = 0; k < HEADER_SYMBOL_COUNT; ++k) {
            // Symbol k owns bins k x 512 to k x 512 + 511.
            ++histograms[k * HISTOGRAM_BINS + symbols[k]];
        }
    }
}

HeaderHistograms MakeHeaderHistograms(const std::vector<SpatialBlockRow>& rows)
{
    HeaderHistograms histograms(HEADER_SYMBOL_COUNT * HISTOGRAM_BINS, 0);
    AccumulateHeaderHistograms(rows, histograms);
    return histograms;
}

std::array<float, HEADER_SYMBOL_COUNT> HeaderEntropies(const HeaderHistograms& histograms, int32_t blockCount)
{
    const float epsilon = BitsToFloat(0x3089705Fu); // 1e-9
    const float total = static_cast<float>(blockCount);
    std::array<float, HEADER_SYMBOL_COUNT> entropies{};
    for (uint32_t k = 0; k < HEADER_SYMBOL_COUNT; ++k) {
        float h = 0.0f;
        for (uint32_t v = 0; v < HISTOGRAM_BINS; ++v) {
            // A block count of 0 makes every p zero, so the sum stays 0 and the entropy falls to
            // the floor of 1.
            const float p = total != 0.0f ? static_cast<float>(histograms[k * HISTOGRAM_BINS + v]) / total : 0.0f;
            h = std::fma(std::log2(p + epsilon), p, h);
        }
        // Entropy is held to at least 1 bit; when every block has the same symbol, p = 1 gives h
        // near 0, so 1 is returned.
        entropies[k] = std::max(-h, 1.0f);
    }
    return entropies;
}

void AccumulateMagnitudes(const std::vector<int32_t>& coefficients, uint32_t blockCount,
                          std::array<int32_t, COEFFICIENT_POSITIONS>& accumulator)
{
    for (uint32_t c = 0; c < COEFFICIENT_POSITIONS; ++c) {
        int32_t sum = 0;
        for (uint32_t b = 0; b < blockCount; ++b) {
            const int32_t q = coefficients[b * COEFFICIENT_POSITIONS + c];
            // Each position's sum is added to the accumulator, which must start zeroed or hold
            // earlier batches.
            sum += std::max(q, -q);
        }
        accumulator[c] += sum;
    }
}

NetworkPass NetworkPassOf(uint32_t pass)
{
    const float p = static_cast<float>(pass);
    // Pass p lies in stage k, the largest k with k(k + 1)/2 <= p. Pass 4: sqrt(9) - 0.5 = 2.5
    // gives k = 2, then j = 4 - 3 = 1. Passes 0 to 44 cover stages 0 to 8.
    const float k = std::floor(std::sqrt(2.0f * p + 1.0f) - 0.5f);
    const float j = std::nearbyint(p - 0.5f * k * (k + 1.0f));
    return {static_cast<uint32_t>(k), static_cast<uint32_t>(j)};
}

std::array<int32_t, COEFFICIENT_POSITIONS> SortCoefficientOrder(std::array<int32_t, COEFFICIENT_POSITIONS>& accumulator)
{
    std::array<int32_t, COEFFICIENT_POSITIONS> order{};
    for (uint32_t i = 0; i < COEFFICIENT_POSITIONS; ++i) {
        order[i] = static_cast<int32_t>(i);
    }
    for (uint32_t pass = 0; pass < 45; ++pass) {
        const NetworkPass stage = NetworkPassOf(pass);
        // Step 0 of a stage pairs a with its mirror a ^ (2d - 1); later steps pair a with a ^ d.
        // Stage 2, step 0: d = 4, mask 7, pairs (0, 7), (1, 6).
        const uint32_t d = 1u << (stage.stage - stage.step);
        const uint32_t mask = stage.step == 0 ? 2 * d - 1 : d;
        for (uint32_t t = 0; t < 256; ++t) {
            // Inserts a zero bit at the position of d into t, so a has that bit clear and its
            // partner lies above it; d = 4, t = 5 gives a = 9, b = 14.
            const uint32_t a = 2 * d * (t / d) + t % d;
            const uint32_t b = a ^ mask;
            // A smaller sum at the lower index is swapped upward, so larger sums end first; order
            // follows every swap to keep each sum with its position.
            if (a < COEFFICIENT_POSITIONS && b < COEFFICIENT_POSITIONS && accumulator[a] < accumulator[b]) {
                std::swap(accumulator[a], accumulator[b]);
                std::swap(order[a], order[b]);
            }
        }
    }
    return order;
}

} // namespace Velmar::QM::Compression::Reference
