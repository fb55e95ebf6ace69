// Builds coded frames from chosen quantised coefficients, without the compressor: its own Huffman
// trees (laid out by the tree rules of the format) and an MSB-first bit writer.
#pragma once

#include "KernelFrameData.h"

#include <optional>

namespace Velmar::QM::Decompression::KernelTests {

// Tree roles of the fourteen alphabets.
enum class Tree : uint32_t {
    BlockX = 0, BlockY = 1, BlockZ = 2,
    FirstChannelBlock0 = 3, FirstChannelBlock1 = 4, FirstChannelBlock2 = 5,
    ChannelBlockCount = 6, ChannelMask = 7,
    ScaleLow = 8, ScaleHigh = 9, LastDenseLow = 10, LastDenseHigh = 11,
    ZeroRun = 12, Value = 13,
};

// Code length per symbol (512 entries). NO_CODE marks a symbol without a code; a single symbol of
// length 0 makes the root a leaf.
using CodeLengths = std::vector<uint8_t>;
inline constexpr uint8_t NO_CODE = 255;
inline CodeLengths EmptyLengths() { return CodeLengths(BLOCK_ELEMENTS, NO_CODE); }

struct TreeCode {
    uint32_t bits = 0;   // the code, first branch bit in the highest of `length` bits
    uint8_t length = 0;
    bool present = false;
};

struct BuiltTree {
    std::array<uint32_t, TREE_WORDS> words{};
    std::array<TreeCode, BLOCK_ELEMENTS> codes{};
};

// Canonical codes for the lengths, placed as a tree: node 0 is the root, the children of an inner node
// are two consecutive words. Throws std::invalid_argument when the lengths over-subscribe the code
// space or the tree needs more than 1024 words.
BuiltTree BuildTree(const CodeLengths& lengths);

// Huffman code lengths for the frequencies (512 entries), no code longer than maxLength.
CodeLengths HuffmanLengths(const std::vector<uint64_t>& frequencies, uint32_t maxLength = 27);

// A complete code in which symbols[k] gets length k + 1, and the last symbol the same length as
// the one before it; gives one code of every length from 1 to symbols.size() - 1.
CodeLengths ChainLengths(const std::vector<uint32_t>& symbols);

class MsbBitWriter {
public:
    void Write(uint32_t bits, uint32_t length);
    uint64_t BitCount() const { return m_BitCount; }
    std::vector<uint32_t> TakeWords() { return std::move(m_Words); }

private:
    std::vector<uint32_t> m_Words;
    uint64_t m_BitCount = 0;
};

struct ChannelSpec {
    bool isSigned = false;
    std::array<float, 8> parameters{}; // P0..P6 transform parameters, [7] largest absolute value
};

struct ChannelBlockSpec {
    std::array<int32_t, BLOCK_ELEMENTS> natural{}; // quantised coefficients, -256..255, natural order
    uint16_t scaleCode = 0;                         // 0..65534
    int32_t lastDense = -1;                         // N; -1 picks one from the data
};

struct SpatialBlockSpec {
    uint32_t x = 0, y = 0, z = 0;          // below 512 each (one symbol)
    uint32_t channelMask = 0;              // bit c: channel c present
    std::vector<ChannelBlockSpec> blocks;  // one per set bit of the mask, lowest channel first
};

struct FrameSpec {
    std::vector<ChannelSpec> channels;
    std::vector<SpatialBlockSpec> spatialBlocks;
    std::vector<uint32_t> coefficientOrder;                 // coding position -> natural; empty = identity
    std::array<std::optional<CodeLengths>, TREE_COUNT> codeLengths; // forced lengths per tree
};

FrameData WriteFrame(const FrameSpec& spec);

// The coefficients at coding positions that a channel block carries, in coding order.
std::array<int32_t, BLOCK_ELEMENTS> ToCodingOrder(const ChannelBlockSpec& block, const std::vector<uint32_t>& order);

} // namespace Velmar::QM::Decompression::KernelTests
