/*
 * Decodes a spatial block's header on the host by walking the frame's Huffman trees bit by bit.
 * HuffmanBitReader supplies the bits, DecodeHuffmanSymbol walks one tree per symbol, and
 * DecodeSpatialBlockHeader chains eight walks through one reader, so each symbol starts where the
 * previous one ended.
 */
#include "Pipeline/SpatialBlockHeaderDecoder.h"

#include "Pipeline/DecompressorHelper.h"

namespace Velmar::QM::Decompression {

bool HuffmanBitReader::ReadBit(uint32_t& bit)
{
    if (m_WordIndex >= m_DataWords.size()) {
        return false;
    }
    // Bit index 0 is the most significant bit: a start at bit 35 reads word 1 shifted right by 28.
    bit = (m_DataWords[m_WordIndex] >> (31 - m_BitIndex)) & 1u;
    if (++m_BitIndex == 32) {
        m_BitIndex = 0;
        ++m_WordIndex;
    }
    return true;
}

std::optional<uint32_t> DecodeHuffmanSymbol(std::span<const uint32_t> huffmanTrees, uint32_t tree, HuffmanBitReader& reader)
{
    const uint64_t treeStart = uint64_t(tree) * VEL_HUFFMAN_TREE_WORD_COUNT;
    uint32_t node = 0;
    for (uint32_t step = 0; step < VEL_HUFFMAN_TREE_WORD_COUNT; ++step) {
        const uint64_t wordIndex = treeStart + node;
        if (wordIndex >= huffmanTrees.size()) {
            return std::nullopt;
        }
        const uint32_t word = huffmanTrees[wordIndex];
        // A set low bit marks a leaf holding the symbol in the upper bits. A clear one holds the
        // first child's index, and the bit read picks that node or the next one, so word 10
        // followed by bit 1 goes to node 6.
        if (word & 1u) {
            return word >> 1;
        }
        uint32_t bit = 0;
        if (!reader.ReadBit(bit)) {
            return std::nullopt;
        }
        const uint64_t next = uint64_t(word >> 1) + bit;
        if (next >= VEL_HUFFMAN_TREE_WORD_COUNT) {
            return std::nullopt;
        }
        node = uint32_t(next);
    }
    return std::nullopt;
}

std::optional<SpatialBlockHeader> DecodeSpatialBlockHeader(std::span<const uint32_t> huffmanTrees,
                                                           std::span<const uint32_t> dataWords,
                                                           uint64_t bitPosition)
{
    // Tree 7 (channel mask) comes before tree 6 (channel-block count).
    static constexpr uint32_t TREE_ORDER[8] = {0, 1, 2, 3, 4, 5, 7, 6};
    uint32_t symbols[8] = {};
    HuffmanBitReader reader(dataWords, bitPosition);
    for (uint32_t i = 0; i < 8; ++i) {
        const std::optional<uint32_t> symbol = DecodeHuffmanSymbol(huffmanTrees, TREE_ORDER[i], reader);
        if (!symbol) {
            return std::nullopt;
        }
        symbols[i] = *symbol;
    }
    SpatialBlockHeader header;
    header.blockX = symbols[0];
    header.blockY = symbols[1];
    header.blockZ = symbols[2];
    // Symbols 3 to 5 are shifted by 0, 8 and 16 and ORed: 0x12, 0x34 and 0x01 give 0x013412.
    header.firstChannelBlockIndex = symbols[3] | (symbols[4] << 8) | (symbols[5] << 16);
    header.channelMask = symbols[6];
    header.channelBlockCount = symbols[7];
    return header;
}

} // namespace Velmar::QM::Decompression
