/*
 * Records three GPU regions over one Int [8, 512] table of header-symbol counts. The first
 * allocates and clears the table. The second checks the shapes and dispatches the counting kernel
 * onto it, and can repeat chunk by chunk. The third turns the table into eight Float32 entropies.
 */
#include "Transform/HeaderEntropyPrograms.h"

namespace Velmar::QM::Compression {

KXTensor KXCreateHeaderHistograms(KXProgramContext& context)
{
    context.BeginRegion("id_410");
    KXTensor histograms = context.Allocate("m0", {8, 512}, KXInt32);
    context.Dispatch<KXKernelID::ClearHeaderHistograms>({histograms}, {}, {}, {8, 512});
    context.EndRegion("id_415");
    return histograms;
}

KXTensor KXAccumulateHeaderHistograms(KXProgramContext& context, KXTensor rows, KXTensor chunkScalars,
                                      KXTensor histograms)
{
    context.BeginRegion("id_416");
    // The row count comes from the tensor itself, so the check below only fixes six Int32 columns.
    const uint64_t rowCount = rows.shape[0];
    KXCheckTensor(rows, "id_417", {rowCount, 6}, KXInt32);
    KXCheckTensor(chunkScalars, "id_418", {3}, KXInt32);
    KXCheckTensor(histograms, "id_419", {8, 512}, KXInt32);
    // The dispatch covers only the chunk's spatial-block count read from the scalars, while the
    // full row count travels as a constant.
    const uint64_t n = context.ReadElement(chunkScalars, 1);
    context.Dispatch<KXKernelID::AccumulateHeaderHistograms>({histograms}, {rows, chunkScalars},
                                                             {.rowCount = static_cast<uint32_t>(rowCount)}, {n});
    context.EndRegion("id_431");
    return histograms;
}

KXTensor KXComputeHeaderEntropy(KXProgramContext& context, KXTensor histograms, KXTensor chunkScalars)
{
    context.BeginRegion("id_432");
    KXCheckTensor(histograms, "id_433", {8, 512}, KXInt32);
    KXCheckTensor(chunkScalars, "id_434", {3}, KXInt32);
    KXTensor entropies = context.Allocate("m0", {8}, KXFloat32);
    // One dispatch unit per histogram row, eight in all.
    context.Dispatch<KXKernelID::HeaderEntropy>({entropies}, {chunkScalars, histograms}, {}, {8});
    context.EndRegion("id_444");
    return entropies;
}

} // namespace Velmar::QM::Compression
