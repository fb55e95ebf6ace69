#pragma once

#include "SequenceFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Decompression::Testing {

constexpr uint32_t TREE_WORDS = Voxtrel::VEL_HUFFMAN_TREE_WORD_COUNT;
constexpr uint32_t TREE_COUNT = Voxtrel::VEL_HUFFMAN_TREE_COUNT;

// A full binary tree of `depth` levels: symbol s is coded as its `depth` low bits, high bit first.
// Nodes are numbered breadth first, so inner node n has its children at 2n + 1 and 2n + 2.
inline void WriteFixedTree(std::vector<uint32_t>& trees, uint32_t tree, uint32_t depth)
{
    uint32_t* words = trees.data() + size_t(tree) * TREE_WORDS;
    const uint32_t inner = (1u << depth) - 1;
    for (uint32_t n = 0; n < inner; ++n) {
        words[n] = (2 * n + 1) << 1;
    }
    for (uint32_t s = 0; s < (1u << depth); ++s) {
        words[inner + s] = (s << 1) | 1u;
    }
}

// A tree whose root is a leaf: its one symbol takes no bits.
inline void WriteSingleLeafTree(std::vector<uint32_t>& trees, uint32_t tree, uint32_t symbol)
{
    trees[size_t(tree) * TREE_WORDS] = (symbol << 1) | 1u;
}

// Appends bits most significant first within each 32-bit word, as the frame's data words hold them.
class BitWriter {
public:
    void Write(uint32_t value, uint32_t bitCount)
    {
        for (uint32_t i = bitCount; i-- > 0;) {
            WriteBit((value >> i) & 1u);
        }
    }
    void WriteBit(uint32_t bit)
    {
        if (m_Bits % 32 == 0) {
            m_Words.push_back(0);
        }
        if (bit) {
            m_Words.back() |= 1u << (31 - m_Bits % 32);
        }
        ++m_Bits;
    }
    uint64_t BitCount() const { return m_Bits; }
    const std::vector<uint32_t>& Words() const { return m_Words; }

private:
    std::vector<uint32_t> m_Words;
    uint64_t m_Bits = 0;
};

// Trees 0 to 7 code bytes with 8 bits each, so a spatial-block header takes 64 bits.
inline std::vector<uint32_t> MakeHeaderTrees()
{
    std::vector<uint32_t> trees(size_t(TREE_COUNT) * TREE_WORDS, 0);
    for (uint32_t t = 0; t < TREE_COUNT; ++t) {
        WriteFixedTree(trees, t, 8);
    }
    return trees;
}

struct HeaderSymbols {
    uint32_t x, y, z, firstChannelBlock, mask, count;
};

// Writes a header in the trees' order 0, 1, 2, 3, 4, 5, 7, 6.
inline void WriteHeader(BitWriter& writer, const HeaderSymbols& h)
{
    writer.Write(h.x, 8);
    writer.Write(h.y, 8);
    writer.Write(h.z, 8);
    writer.Write(h.firstChannelBlock & 0xFF, 8);
    writer.Write((h.firstChannelBlock >> 8) & 0xFF, 8);
    writer.Write((h.firstChannelBlock >> 16) & 0xFF, 8);
    writer.Write(h.mask, 8);
    writer.Write(h.count, 8);
}

} // namespace Velmar::QM::Decompression::Testing
