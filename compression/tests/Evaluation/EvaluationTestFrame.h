// A frame for the optimiser that owns its arrays: block b belongs to channel b mod channel count.
#pragma once

#include "Evaluation/ParameterOptimizer.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace Velmar::QM::Compression::Tests {

struct EvaluationTestFrame {
    std::vector<float> data;
    std::vector<int32_t> channels;
    OptimizationFrame frame;

    EvaluationTestFrame(std::vector<float> voxels, uint32_t channelCount, const std::array<float, 4>& stats)
        : data(std::move(voxels))
    {
        const uint32_t blocks = static_cast<uint32_t>(data.size() / BLOCK_VALUES);
        for (uint32_t b = 0; b < blocks; ++b) channels.push_back(static_cast<int32_t>(b % channelCount));
        frame.spatialBlockCount = blocks;
        frame.channelBlockCount = blocks;
        frame.channelBlockData = data.data();
        frame.channelIndices = channels.data();
        for (uint32_t c = 0; c < channelCount; ++c) {
            frame.channelNames.push_back("channel" + std::to_string(c));
            frame.channelStats.push_back(stats);
        }
    }
    // `frame` points into the arrays: never copied or moved (returned only as a prvalue).
    EvaluationTestFrame(const EvaluationTestFrame&) = delete;
    EvaluationTestFrame& operator=(const EvaluationTestFrame&) = delete;
};

} // namespace Velmar::QM::Compression::Tests
