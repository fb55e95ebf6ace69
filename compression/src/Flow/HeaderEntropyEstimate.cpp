/*
 * Estimates header bits per spatial block on the GPU. Each chunk's spatial block rows are uploaded
 * as a temporary Int32 tensor of shape [rows, 6] and folded into one shared histogram set. A
 * single entropy pass over the whole frame then yields eight values that are summed on the host.
 * Element 1 of chunkScalars carries the row count of each pass and ends at the frame's total.
 */
#include "Flow/HeaderEntropyEstimate.h"

#include "Transform/HeaderEntropyPrograms.h"

#include <array>

namespace Velmar::QM::Compression {

float EstimateHeaderEntropy(KernixBackend& backend, KXProgramContext& context, const SpatialBlockInfo* spatialBlocks,
                            const std::vector<BlockChunk>& chunks, const KXTensor& chunkScalars,
                            uint64_t spatialBlockCount)
{
    // The entropy divides by the block count: an empty frame never reaches it.
    if (spatialBlockCount == 0) {
        return 0.0f;
    }
    static_assert(sizeof(SpatialBlockInfo) == 6 * sizeof(int32_t), "a spatial block is one row of six words");

    KXTensor histograms = KXCreateHeaderHistograms(context);
    for (const BlockChunk& chunk : chunks) {
        const uint64_t rowCount = static_cast<uint32_t>(chunk.spatialBlockCount);
        // Chunks without spatial blocks are skipped, so no zero-row tensor is allocated.
        if (rowCount == 0) {
            continue;
        }
        // The accumulation reads this chunk's row count from element 1, so it must be written
        // first.
        backend.WriteElement(chunkScalars, 1, static_cast<uint32_t>(chunk.spatialBlockCount));
        const uint64_t shape[2] = {rowCount, 6};
        KXTensor rows = backend.AllocateTensor(shape, 2, KXInt32, "");
        backend.UploadTensor(rows, spatialBlocks + chunk.firstSpatialBlock, rowCount * 6, 0);
        KXAccumulateHeaderHistograms(context, rows, chunkScalars, histograms);
        backend.FreeTensor(rows);
    }
    // Element 1 now holds the whole frame's count, which the entropy pass divides by.
    backend.WriteElement(chunkScalars, 1, static_cast<uint32_t>(spatialBlockCount));
    KXTensor entropies = KXComputeHeaderEntropy(context, histograms, chunkScalars);
    std::array<float, 8> values{};
    backend.DownloadTensor(entropies, values.data(), values.size(), 0);
    backend.FreeTensor(histograms);
    backend.FreeTensor(entropies);

    // The eight per-symbol entropies add up to the bits of one block's header.
    float bits = 0.0f;
    for (float value : values) {
        bits += value;
    }
    return bits;
}

} // namespace Velmar::QM::Compression
