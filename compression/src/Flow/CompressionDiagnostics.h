// Wall time per stage of the sparse volume flow, summed over frames since the last Reset, for a
// benchmark to read.
// Process-wide; updated by the compressing thread, read by whoever measures.
#pragma once

#include <cstdint>

namespace Velmar::QM::Compression::Diagnostics {

enum class Stage : uint32_t { HeaderEntropy, Optimisation, Transform, HistogramsAndTrees, Encoding, Count };

struct Figures {
    double headerEntropySeconds = 0;
    double optimisationSeconds = 0;
    double transformSeconds = 0;
    double histogramsAndTreesSeconds = 0;
    double encodingSeconds = 0;
};

void Reset();
Figures Read();
void AddStageTime(Stage stage, double seconds);

} // namespace Velmar::QM::Compression::Diagnostics
