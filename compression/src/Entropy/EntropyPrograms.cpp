/*
 * Builds the entropy stage's programs as chains of kernel dispatches on a KXProgramContext, each
 * bracketed by named begin and end regions. KXAccumulateSymbolHistograms checks one chunk's
 * tensors and has a single CountSymbols dispatch add that chunk's symbols into the frame's [14,
 * 512] histograms. KXBuildHuffmanTrees turns those histograms into tree words and a [14, 512, 2]
 * code table. KXEncodeChunk takes a code table of that shape and works in three steps: it measures
 * each spatial block's bit count, prefix-sums the counts into block offsets, and packs the codes
 * into a word buffer sized from the total.
 */
#include "Entropy/EntropyPrograms.h"

#include "KXKernelTable.h"

namespace Velmar::QM::Compression {

KXTensor KXAccumulateSymbolHistograms(KXProgramContext& context, KXTensor coefficients, KXTensor blockExponents,
                                      KXTensor rows, KXTensor histograms, KXTensor order, KXTensor chunkScalars)
{
    context.BeginRegion("id_1158");
    // N comes from the tensor's own first dimension, so KXCheckTensor only enforces the remaining
    // dimensions and the format; a tensor without dimensions gives N = 0, and the check then
    // expects [0, 8, 8, 8].
    const uint64_t n = coefficients.dimensionCount > 0 ? coefficients.shape[0] : 0;
    KXCheckTensor(coefficients, "id_1160", {n, 8, 8, 8}, KXInt32);
    // Each 8x8x8 block becomes one row of 512 values, matching the 512 entries of `order`.
    const KXTensor view = KXReshape(coefficients, "id_1161", {n, 512}, KXInt32);
    KXCheckTensor(blockExponents, "id_1162", {n}, KXInt32);
    const uint64_t m = rows.dimensionCount > 0 ? rows.shape[0] : 0;
    KXCheckTensor(rows, "id_1163", {m, 6}, KXInt32);
    KXCheckTensor(histograms, "id_1164", {14, 512}, KXInt32);
    KXCheckTensor(order, "id_1165", {512}, KXInt32);
    KXCheckTensor(chunkScalars, "id_1166", {3}, KXInt32);
    // Element 1 of the chunk scalars is read back to the host because it sets the grid: one
    // invocation per spatial block of the chunk.
    const uint32_t spatialBlocks = context.ReadElement(chunkScalars, 1);
    // Nothing here clears `histograms`, so the counts of successive chunks add up in the same
    // tensor, which is returned as passed in.
    context.Dispatch<KXKernelID::CountSymbols>({histograms}, {view, blockExponents, rows, chunkScalars, order},
                                               {.rowCount = uint32_t(m), .blockCapacity = uint32_t(n)},
                                               {spatialBlocks});
    context.EndRegion("id_1209");
    return histograms;
}

KXHuffmanTrees KXBuildHuffmanTrees(KXProgramContext& context, KXTensor histograms)
{
    context.BeginRegion("id_1210");
    KXCheckTensor(histograms, "id_1211", {14, 512}, KXInt32);
    context.BeginRegion("id_1212");
    // Every scratch tensor is cleared by its own dispatch right after allocation, before
    // BuildHuffmanTrees uses it. 1024 slots per tree hold every node of a binary tree over 512
    // leaves, which has at most 1023.
    const KXTensor numbered = context.Allocate("id_1213", {14, 1024, 4}, KXInt32);
    context.Dispatch<KXKernelID::ClearNumberedTrees>({numbered}, {}, {}, {14, 1024, 4});
    const KXTensor list = context.Allocate("id_1220", {14, 1024, 5}, KXInt32);
    context.Dispatch<KXKernelID::ClearMergeLists>({list}, {}, {}, {14, 1024, 5});
    const KXTensor stack = context.Allocate("id_1227", {14, 1024, 2}, KXInt32);
    // The grid {14} gives one invocation per histogram. `stack` and `list` are working space only,
    // so they are freed as soon as the numbered trees exist.
    context.Dispatch<KXKernelID::BuildHuffmanTrees>({stack, list, numbered}, {histograms}, {}, {14});
    context.Free(stack);
    context.Free(list);
    context.EndRegion("id_1268");
    const KXTensor codeTable = context.Allocate("id_1269", {14, 512, 2}, KXInt32);
    context.Dispatch<KXKernelID::ClearCodeTable>({codeTable}, {}, {}, {14, 512, 2});
    const KXTensor treeWords = context.Allocate("id_1276", {14, 1024}, KXInt32);
    // WriteCodeTable and WriteTreeWords both read `numbered`, so it is freed only after the second
    // of them.
    context.Dispatch<KXKernelID::WriteCodeTable>({treeWords, codeTable}, {numbered}, {}, {14, 1024});
    context.Dispatch<KXKernelID::WriteTreeWords>({treeWords}, {numbered}, {}, {14, 1024});
    context.Free(numbered);
    context.EndRegion("id_1295");
    return {treeWords, codeTable};
}

KXEncodedChunk KXEncodeChunk(KXProgramContext& context, KXTensor coefficients, KXTensor blockExponents, KXTensor rows,
                             KXTensor order, KXTensor codeTable, KXTensor chunkScalars)
{
    context.BeginRegion("id_1296");
    const uint64_t n = coefficients.dimensionCount > 0 ? coefficients.shape[0] : 0;
    KXCheckTensor(coefficients, "id_1298", {n, 8, 8, 8}, KXInt32);
    const KXTensor view = KXReshape(coefficients, "id_1299", {n, 512}, KXInt32);
    KXCheckTensor(blockExponents, "id_1300", {n}, KXInt32);
    const uint64_t m = rows.dimensionCount > 0 ? rows.shape[0] : 0;
    KXCheckTensor(rows, "id_1301", {m, 6}, KXInt32);
    KXCheckTensor(order, "id_1302", {512}, KXInt32);
    KXCheckTensor(codeTable, "id_1303", {14, 512, 2}, KXInt32);
    KXCheckTensor(chunkScalars, "id_1304", {3}, KXInt32);
    // The spatial block count sizes the per-block tensors and the grids.
    const int32_t s = int32_t(context.ReadElement(chunkScalars, 1));
    const uint64_t spatialBlocks = uint64_t(s);

    context.BeginRegion("id_1306");
    // One bit count per spatial block, and one offset per channel block.
    const KXTensor blockBitCounts = context.Allocate("id_1307", {spatialBlocks}, KXInt32);
    const KXTensor channelBitOffsets = context.Allocate("id_1308", {n}, KXInt32);
    context.Dispatch<KXKernelID::MeasureBlocks>(
        {blockBitCounts, channelBitOffsets}, {view, blockExponents, rows, order, codeTable, chunkScalars},
        {.rowCount = uint32_t(m), .blockCapacity = uint32_t(n)}, {spatialBlocks});
    context.EndRegion("id_1375");

    context.BeginRegion("id_1376");
    context.BeginRegion("id_1377");
    const int32_t s2 = int32_t(context.ReadElement(chunkScalars, 1));
    // The prefix sum runs in segments of 128 blocks. For example, 300 blocks give (300 + 127) /
    // 128 = 3 segments, the last of them partly filled. ScanSegments runs once per segment,
    // SumSegments once over all segments, and InclusiveBlockSums once per block using both
    // results.
    const uint64_t segments = uint64_t((s2 + 127) / 128);
    const KXTensor segmentSums = context.Allocate("id_1380", {segments, 128}, KXInt32);
    context.Dispatch<KXKernelID::ScanSegments>({segmentSums}, {chunkScalars, blockBitCounts}, {}, {segments});
    const KXTensor segmentTotals = context.Allocate("id_1391", {segments}, KXInt32);
    context.Dispatch<KXKernelID::SumSegments>({segmentTotals}, {chunkScalars, segmentSums}, {}, {1});
    const KXTensor inclusiveSums = context.Allocate("id_1399", {spatialBlocks}, KXInt32);
    context.Dispatch<KXKernelID::InclusiveBlockSums>({inclusiveSums}, {chunkScalars, segmentSums, segmentTotals}, {},
                                                     {spatialBlocks});
    context.Free(segmentTotals);
    context.Free(segmentSums);
    context.EndRegion("id_1411");

    const KXTensor blockBitOffsets = context.Allocate("id_1412", {spatialBlocks}, KXInt32);
    context.Dispatch<KXKernelID::ExclusiveBlockOffsets>({blockBitOffsets}, {chunkScalars, inclusiveSums}, {},
                                                        {spatialBlocks});
    const int32_t count = int32_t(context.ReadElement(chunkScalars, 1));
    const int32_t start = int32_t(context.ReadElement(chunkScalars, 2));
    // The chunk's bit total is the last inclusive sum. The index count - 1 is clamped into [0, s -
    // 1], so a count of 0 reads element 0 instead of index -1.
    const int32_t total = int32_t(context.ReadElement(inclusiveSums, uint64_t(KXClamp(count - 1, 0, s - 1))));
    // Words for start + total bits, counting at least 1 bit. Start 5 with total 100 gives (100 + 5
    // + 31) / 32 = 4 words; an empty chunk with start 5 still gets (1 + 5 + 31) / 32 = 1 word.
    const uint64_t wordCount = uint64_t((KXMax(1, total) + start + 31) / 32);
    const KXTensor dataWords = context.Allocate("id_1423", {wordCount}, KXUint32);
    // The words are zeroed before PackCodes writes into them.
    context.Dispatch<KXKernelID::ClearDataWords>({dataWords}, {chunkScalars, inclusiveSums}, {}, {wordCount});
    context.Dispatch<KXKernelID::PackCodes>({dataWords},
                                            {view, blockExponents, rows, order, codeTable, chunkScalars, inclusiveSums},
                                            {.rowCount = uint32_t(m), .blockCapacity = uint32_t(n)}, {spatialBlocks});
    // inclusiveSums has no reader after PackCodes; the offsets and counts are returned alongside
    // the data words.
    context.Free(inclusiveSums);
    context.EndRegion("id_1609");
    context.EndRegion("id_1610");
    return {dataWords, blockBitOffsets, blockBitCounts, channelBitOffsets};
}

} // namespace Velmar::QM::Compression
