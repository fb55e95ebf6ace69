// The generated programs of the entropy stage: symbol histograms per chunk, the frame's fourteen
// Huffman trees, and the coding of one chunk into data words.
#pragma once

#include "Runtime/KernixProgramContext.h"

namespace Velmar::QM::Compression {

// Adds the symbols of a chunk to the frame's histograms ([14, 512] Int, returned updated in place).
// coefficients Int [N, 8, 8, 8], blockExponents Int [N], rows Int [M, 6], order Int [512], chunkScalars
// Int [3] (first channel block, spatial blocks of the chunk, start bit).
KXTensor KXAccumulateSymbolHistograms(KXProgramContext& context, KXTensor coefficients, KXTensor blockExponents,
                                      KXTensor rows, KXTensor histograms, KXTensor order, KXTensor chunkScalars);

struct KXHuffmanTrees {
    KXTensor treeWords; // Int [14, 1024]
    KXTensor codeTable; // Int [14, 512, 2]: code, length
};
KXHuffmanTrees KXBuildHuffmanTrees(KXProgramContext& context, KXTensor histograms);

struct KXEncodedChunk {
    KXTensor dataWords;         // Uint [W], word 0 begins at the chunk's start bit
    KXTensor blockBitOffsets;   // Int [S], from the chunk's first bit
    KXTensor blockBitCounts;    // Int [S]
    KXTensor channelBitOffsets; // Int [N], from the start of each channel block's spatial block
};
KXEncodedChunk KXEncodeChunk(KXProgramContext& context, KXTensor coefficients, KXTensor blockExponents, KXTensor rows,
                             KXTensor order, KXTensor codeTable, KXTensor chunkScalars);

} // namespace Velmar::QM::Compression
