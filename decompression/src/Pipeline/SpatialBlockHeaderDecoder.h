#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace Velmar::QM::Decompression {

struct SpatialBlockHeader {
    uint32_t blockX = 0;
    uint32_t blockY = 0;
    uint32_t blockZ = 0;
    uint32_t firstChannelBlockIndex = 0;
    uint32_t channelMask = 0;
    uint32_t channelBlockCount = 0;
};

// Reads the frame's coded data most significant bit first within each word; never past its end.
class HuffmanBitReader {
public:
    HuffmanBitReader(std::span<const uint32_t> dataWords, uint64_t bitPosition)
        : m_DataWords(dataWords), m_WordIndex(bitPosition / 32), m_BitIndex(uint32_t(bitPosition % 32))
    {}

    bool ReadBit(uint32_t& bit);

private:
    std::span<const uint32_t> m_DataWords;
    uint64_t m_WordIndex;
    uint32_t m_BitIndex;
};

// One symbol of tree `tree`, walking its 1024 words from the root; nothing when the walk leaves the
// tree or the stored words, reads past the data, or finds no leaf within 1024 steps.
std::optional<uint32_t> DecodeHuffmanSymbol(std::span<const uint32_t> huffmanTrees, uint32_t tree, HuffmanBitReader& reader);

// The eight header symbols of the spatial block whose bits start at `bitPosition`; nothing when the
// coded data cannot be decoded within what was read from the file.
std::optional<SpatialBlockHeader> DecodeSpatialBlockHeader(std::span<const uint32_t> huffmanTrees,
                                                           std::span<const uint32_t> dataWords,
                                                           uint64_t bitPosition);

} // namespace Velmar::QM::Decompression
