// Symbol decoding shared by the two Huffman decoders. The including program declares
// `compressedData` (binding 4), `huffmanTrees` (binding 0) and `huffmanLookupTables` (binding 5).

const uint TREE_WORDS = 1024u;
const uint TABLE_WORDS = 4096u;
const uint FAILED_CODE_LENGTH = 28u;

// Word `index` of the uploaded data; words past the buffer read as zero bits.
uint DataWord(uint index)
{
    uint wordCount = uint(compressedData.length());
    return index < wordCount ? compressedData[index] : 0u;
}

// Decodes one symbol of tree `tree` at bit `p` (relative to the first uploaded word) and advances `p`.
// A code that is not found within 28 bits, or a walk that leaves the tree, gives symbol 0 and 28 bits.
uint DecodeSymbol(uint tree, inout uint p)
{
    uint wordIndex = p >> 5u;
    uint shift = p & 31u;
    uint w0 = DataWord(wordIndex);
    uint w1 = DataWord(wordIndex + 1u);
    // A shift by 32 is undefined, so an aligned position takes the first word as it is.
    uint window = shift == 0u ? w0 : ((w0 << shift) | (w1 >> (32u - shift)));

    uint entry = huffmanLookupTables[tree * TABLE_WORDS + (window >> 20u)];
    if ((entry & 1u) != 0u) {
        p += (entry >> 1u) & 255u;
        return (entry >> 9u) & 511u;
    }
    // Longer codes go on in the tree with the 16 bits after the table index.
    uint node = entry >> 1u;
    for (uint k = 0u; k < 16u; ++k) {
        if (node >= TREE_WORDS) {
            break;
        }
        uint word = huffmanTrees[tree * TREE_WORDS + node];
        if ((word & 1u) != 0u) {
            p += 12u + k;
            return (word >> 1u) & 511u;
        }
        node = (word >> 1u) + ((window >> (19u - k)) & 1u);
    }
    p += FAILED_CODE_LENGTH;
    return 0u;
}
