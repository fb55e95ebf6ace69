/*
 * Scores P candidate parameter sets on the same N sampled blocks in one chain of dispatches over
 * [P, N, …] tensors. The blocks go through preparation (EvalNormalizeAndPowerCurve,
 * EvalBlockMaximum, EvalPrepareBlockValues), a forward DCT, soft quantisation into integer symbols
 * and dequantised values, and an inverse DCT. The squared error against the prepared values is
 * reduced per row, per block and per set into a distortion. Histograms of the symbols and of the
 * low and high bytes of the block exponents feed the rate terms, and EvalScore combines everything
 * with the evaluation scalars. Each intermediate is freed right after the dispatch of its last
 * reader.
 */
#include "Evaluation/ParameterEvaluationProgram.h"

namespace Velmar::QM::Compression {

namespace {

// Holds the three extents as 64-bit shapes, with 32-bit forms for the kernel parameters.
struct Extents {
    uint64_t n = 0; // sampled blocks
    uint64_t p = 0; // candidate sets
    uint64_t q = 0; // parameters per set row

    uint32_t N() const { return static_cast<uint32_t>(n); }
    uint32_t P() const { return static_cast<uint32_t>(p); }
    uint32_t Q() const { return static_cast<uint32_t>(q); }
};

Extents ExtentsOf(const KXTensor& prepared, const KXTensor& parameterSets)
{
    // `prepared` is laid out [P, N, …], so N is its second dimension and P its first.
    return {prepared.shape[1], prepared.shape[0], parameterSets.shape[1]};
}

} // namespace

void KXEvaluationPrepareBlocks(KXProgramContext& context, KXTensor sampleVoxels, KXTensor sampleChannels,
                               KXTensor parameterSets, KXTensor prepared, KXTensor normalised, KXTensor powered)
{
    const Extents e = ExtentsOf(prepared, parameterSets);
    context.Dispatch<KXKernelID::EvalNormalizeAndPowerCurve>(
        {normalised, powered}, {sampleChannels, sampleVoxels, parameterSets},
        {.sampleCount = e.N(), .setCount = e.P(), .rowLength = e.Q()}, {e.p, e.n, 8, 8});
    // Viewing each block as one 512-value row lets EvalBlockMaximum run one invocation per (set,
    // block) pair.
    KXTensor poweredRows = KXReshape(powered, "id_507", {e.p, e.n, 512}, KXFloat32);
    KXTensor maxima = context.Allocate("id_508", {e.p, e.n}, KXFloat32);
    context.Dispatch<KXKernelID::EvalBlockMaximum>({maxima}, {poweredRows}, {.sampleCount = e.N(), .setCount = e.P()},
                                                   {e.p, e.n});
    context.Dispatch<KXKernelID::EvalPrepareBlockValues>(
        {prepared}, {normalised, powered, sampleChannels, parameterSets, maxima},
        {.sampleCount = e.N(), .setCount = e.P(), .rowLength = e.Q()}, {e.p, e.n, 8, 8});
    // Frees the two scratch tensors the caller allocated, along with its own `maxima`. Only
    // `prepared` outlives the call.
    context.Free(maxima);
    context.Free(powered);
    context.Free(normalised);
}

void KXEvaluationForwardDct(KXProgramContext& context, KXTensor prepared, KXTensor coefficients)
{
    const uint64_t p = prepared.shape[0], n = prepared.shape[1];
    context.Dispatch<KXKernelID::EvalForwardDct>(
        {coefficients}, {prepared}, {.sampleCount = static_cast<uint32_t>(n), .setCount = static_cast<uint32_t>(p)},
        {p, n, 8, 8});
}

KXTensor KXEvaluateParameterSets(KXProgramContext& context, KXTensor sampleVoxels, KXTensor sampleChannels,
                                 KXTensor parameterSets, KXTensor evaluationScalars)
{
    context.BeginRegion("id_445");
    // Each extent is read from the tensor that owns it and is 0 when that dimension is missing;
    // the checks below then enforce the rest of the shape.
    const uint64_t n = sampleVoxels.dimensionCount > 0 ? sampleVoxels.shape[0] : 0;
    const uint64_t p = parameterSets.dimensionCount > 0 ? parameterSets.shape[0] : 0;
    const uint64_t q = parameterSets.dimensionCount > 1 ? parameterSets.shape[1] : 0;
    KXCheckTensor(sampleVoxels, "id_447", {n, 8, 8, 8}, KXFloat32);
    KXCheckTensor(sampleChannels, "id_448", {n}, KXInt32);
    KXCheckTensor(parameterSets, "id_450", {p, q}, KXFloat32);
    KXCheckTensor(evaluationScalars, "id_451", {KXEvaluationScalars::WORD_COUNT}, KXFloat32);
    const Extents e{n, p, q};

    // `prepared` stays alive past the DCT because EvalSquaredError compares the reconstruction
    // against it.
    KXTensor prepared = context.Allocate("id_452", {p, n, 8, 8, 8}, KXFloat32);
    KXTensor normalised = context.Allocate("id_453", {p, n, 8, 8, 8}, KXFloat32);
    KXTensor powered = context.Allocate("id_454", {p, n, 8, 8, 8}, KXFloat32);
    KXEvaluationPrepareBlocks(context, sampleVoxels, sampleChannels, parameterSets, prepared, normalised, powered);

    KXTensor coefficients = context.Allocate("id_546", {p, n, 8, 8, 8}, KXFloat32);
    KXEvaluationForwardDct(context, prepared, coefficients);

    KXTensor coefficientRows = KXReshape(coefficients, "id_667", {p, n, 512}, KXFloat32);
    // There is one exponent per (set, block). Soft quantisation and both byte histograms read it,
    // so it is freed only after the high-byte histogram.
    KXTensor exponents = context.Allocate("id_668", {p, n}, KXInt32);
    context.Dispatch<KXKernelID::EvalBlockExponent>({exponents}, {coefficientRows},
                                                    {.sampleCount = e.N(), .setCount = e.P()}, {p, n});

    KXTensor symbols = context.Allocate("id_679", {p, n, 8, 8, 8}, KXInt32);
    KXTensor dequantised = context.Allocate("id_680", {p, n, 8, 8, 8}, KXFloat32);
    context.Dispatch<KXKernelID::EvalSoftQuantisation>(
        {symbols, dequantised}, {sampleChannels, parameterSets, coefficients, exponents},
        {.sampleCount = e.N(), .setCount = e.P(), .rowLength = e.Q()}, {p, n, 8, 8});
    // Soft quantisation is the last reader of the coefficients.
    context.Free(coefficients);

    KXTensor reconstructed = context.Allocate("id_787", {p, n, 8, 8, 8}, KXFloat32);
    context.Dispatch<KXKernelID::EvalInverseDct>({reconstructed}, {dequantised},
                                                 {.sampleCount = e.N(), .setCount = e.P()}, {p, n, 8, 8});
    context.Free(dequantised);

    KXTensor rowErrors = context.Allocate("id_908", {p, n, 8, 8}, KXFloat32);
    context.Dispatch<KXKernelID::EvalSquaredError>(
        {rowErrors}, {prepared, sampleChannels, parameterSets, reconstructed},
        {.sampleCount = e.N(), .setCount = e.P(), .rowLength = e.Q()}, {p, n, 8, 8});
    context.Free(reconstructed);
    context.Free(prepared);

    // The error reduces in three stages: [P, N, 8, 8] to [P, N, 8], then to [P, N], then to the
    // per-set distortion [P].
    KXTensor rowSums = context.Allocate("id_985", {p, n, 8}, KXFloat32);
    context.Dispatch<KXKernelID::EvalRowSums>({rowSums}, {rowErrors}, {.sampleCount = e.N(), .setCount = e.P()},
                                              {p, n, 8});
    context.Free(rowErrors);

    KXTensor blockErrors = context.Allocate("id_994", {p, n}, KXFloat32);
    context.Dispatch<KXKernelID::EvalBlockError>({blockErrors}, {rowSums}, {.sampleCount = e.N(), .setCount = e.P()},
                                                 {p, n});
    context.Free(rowSums);

    KXTensor distortion = context.Allocate("id_1003", {p}, KXFloat32);
    context.Dispatch<KXKernelID::EvalDistortion>({distortion}, {blockErrors}, {.setCount = e.P(), .sampleCount = e.N()},
                                                 {p});
    context.Free(blockErrors);

    // 255 bins per set, cleared by their own dispatch before EvalSymbolHistogram counts every
    // symbol over the grid {P, N, 8, 8, 8}.
    KXTensor symbolHistogram = context.Allocate("id_1010", {p, 255}, KXInt32);
    context.Dispatch<KXKernelID::EvalClearSymbolHistogram>({symbolHistogram}, {}, {.setCount = e.P()}, {p, 255});
    context.Dispatch<KXKernelID::EvalSymbolHistogram>({symbolHistogram}, {symbols},
                                                      {.sampleCount = e.N(), .setCount = e.P()}, {p, n, 8, 8, 8});
    context.Free(symbols);

    KXTensor nonZero = context.Allocate("id_1024", {p}, KXInt32);
    context.Dispatch<KXKernelID::EvalNonZeroCount>({nonZero}, {symbolHistogram}, {.setCount = e.P()}, {p});
    // The [P] count is reshaped to [P, 1] for EvalSymbolLogSum.
    KXTensor nonZeroRows = KXReshape(nonZero, "id_1030", {p, 1}, KXInt32);
    KXTensor symbolLogSum = context.Allocate("id_1031", {p}, KXFloat32);
    context.Dispatch<KXKernelID::EvalSymbolLogSum>({symbolLogSum}, {nonZeroRows, symbolHistogram}, {.setCount = e.P()},
                                                   {p});
    context.Free(symbolHistogram);

    // The low-byte histogram is reduced to a log sum before scoring, while the high-byte histogram
    // below goes to EvalScore as it is.
    KXTensor lowHistogram = context.Allocate("id_1040", {p, 256}, KXInt32);
    context.Dispatch<KXKernelID::EvalClearLowByteHistogram>({lowHistogram}, {}, {.setCount = e.P()}, {p, 256});
    context.Dispatch<KXKernelID::EvalLowByteHistogram>({lowHistogram}, {exponents},
                                                       {.sampleCount = e.N(), .setCount = e.P()}, {p, n});
    KXTensor lowLogSum = context.Allocate("id_1054", {p}, KXFloat32);
    context.Dispatch<KXKernelID::EvalLowByteLogSum>({lowLogSum}, {lowHistogram}, {.setCount = e.P()}, {p});
    context.Free(lowHistogram);

    KXTensor highHistogram = context.Allocate("id_1062", {p, 256}, KXInt32);
    context.Dispatch<KXKernelID::EvalClearHighByteHistogram>({highHistogram}, {}, {.setCount = e.P()}, {p, 256});
    context.Dispatch<KXKernelID::EvalHighByteHistogram>({highHistogram}, {exponents},
                                                        {.sampleCount = e.N(), .setCount = e.P()}, {p, n});
    context.Free(exponents);

    // The score tensor is the only allocation that is not freed here; it goes to the caller.
    KXTensor scores = context.Allocate("m0", {p}, KXFloat32);
    context.Dispatch<KXKernelID::EvalScore>(
        {scores}, {evaluationScalars, symbolLogSum, nonZero, distortion, lowLogSum, highHistogram},
        {.setCount = e.P(), .sampleCount = e.N()}, {p});
    context.Free(highHistogram);
    context.Free(lowLogSum);
    context.Free(symbolLogSum);
    context.Free(nonZero);
    context.Free(distortion);

    context.EndRegion("id_1103");
    return scores;
}

} // namespace Velmar::QM::Compression
