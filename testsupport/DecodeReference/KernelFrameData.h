// The frame record that the kernel fixtures produce and the reference decoder reads: the sequence
// format's own FrameData.
#pragma once

#include <ChannelVector.h>
#include <SequenceFormat.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Decompression::KernelTests {

// Short names for the format's own constants.
inline constexpr uint32_t BLOCK_ELEMENTS = Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;
inline constexpr uint32_t TREE_COUNT = Voxtrel::VEL_HUFFMAN_TREE_COUNT;
inline constexpr uint32_t TREE_WORDS = Voxtrel::VEL_HUFFMAN_TREE_WORD_COUNT;

using Voxtrel::ChannelHeaderInfo;
using Voxtrel::ChannelVector;
using Voxtrel::FlattenChannelVectors;
using Voxtrel::FrameData;
using Voxtrel::FrameHeaderInfo;
using Voxtrel::MakeChannelVector;

// inverse[order[i]] = i
std::array<uint32_t, BLOCK_ELEMENTS> InvertCoefficientOrder(const std::vector<uint32_t>& order);

} // namespace Velmar::QM::Decompression::KernelTests
