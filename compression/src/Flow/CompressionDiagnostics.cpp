/*
 * Keeps one running nanosecond total per stage in a process-wide array: AddStageTime adds to a
 * stage's slot, Read turns every slot into seconds, and Reset zeroes them all, with atomics
 * letting the compressing thread and a reader touch the array without a lock.
 */
#include "Flow/CompressionDiagnostics.h"

#include <array>
#include <atomic>

namespace Velmar::QM::Compression::Diagnostics {

namespace {

// Nanoseconds per stage; relaxed atomics, as only sums are kept.
std::array<std::atomic<uint64_t>, static_cast<size_t>(Stage::Count)> g_StageNanoseconds{};

double SecondsOf(Stage stage)
{
    return double(g_StageNanoseconds[static_cast<size_t>(stage)].load(std::memory_order_relaxed)) * 1e-9;
}

} // namespace

void Reset()
{
    for (auto& nanoseconds : g_StageNanoseconds)
        nanoseconds.store(0, std::memory_order_relaxed);
}

Figures Read()
{
    // The stages are read in the field order of Figures: header entropy, optimisation, transform,
    // histograms and trees, encoding.
    return {SecondsOf(Stage::HeaderEntropy), SecondsOf(Stage::Optimisation), SecondsOf(Stage::Transform),
            SecondsOf(Stage::HistogramsAndTrees), SecondsOf(Stage::Encoding)};
}

void AddStageTime(Stage stage, double seconds)
{
    // The cast truncates the fraction, so 2.5e-9 seconds adds 2 nanoseconds.
    g_StageNanoseconds[static_cast<size_t>(stage)].fetch_add(uint64_t(seconds * 1e9), std::memory_order_relaxed);
}

} // namespace Velmar::QM::Compression::Diagnostics
