// The frame record that the kernel fixtures produce and the reference decoder reads: the sequence
// format's own FrameData.
#pragma once

#include <SequenceFormat.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Decompression::KernelTests {

inline constexpr uint32_t BLOCK_ELEMENTS = 512;
inline constexpr uint32_t TREE_COUNT = 14;
inline constexpr uint32_t TREE_WORDS = 1024;
inline constexpr uint32_t DCT_PARAMETERS_COUNT = 9;

using Voxtrel::ChannelHeaderInfo;
using Voxtrel::FrameData;
using Voxtrel::FrameHeaderInfo;

// The nine floats per channel that the inverse transform reads, channel after channel.
std::vector<float> FlattenChannelParameters(const FrameHeaderInfo& header);

// inverse[order[i]] = i
std::array<uint32_t, BLOCK_ELEMENTS> InvertCoefficientOrder(const std::vector<uint32_t>& order);

} // namespace Velmar::QM::Decompression::KernelTests
