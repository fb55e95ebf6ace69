/*
 * Keeps a frame's coefficient statistics and derives the coefficient order from them. The intended
 * order is KXCreateStatistics once, then KXAccumulateCoefficientMagnitudes per batch into the same
 * accumulator, then KXSortCoefficientOrder. The sort runs a bitonic network as a sequence of GPU
 * passes.
 */
#include "Transform/CoefficientOrderPrograms.h"

#include "SequenceFormat.h"

namespace Velmar::QM::Compression {

namespace {

constexpr uint64_t POSITION_COUNT = Voxtrel::VEL_BLOCK_ELEMENTS_COUNT;

// Stages of a bitonic network over `elements` elements: ceil(log2 elements).
constexpr uint32_t NetworkStages(uint64_t elements)
{
    // Example: 512 elements gives 9 stages, since 1 << 9 is not below 512; 300 elements also gives
    // 9; 1 element gives 0.
    uint32_t stages = 0;
    while ((uint64_t(1) << stages) < elements) {
        ++stages;
    }
    return stages;
}

} // namespace

std::pair<KXTensor, KXTensor> KXCreateStatistics(KXProgramContext& context)
{
    context.BeginRegion("id_1104");
    KXTensor accumulator = context.Allocate("id_1105", {POSITION_COUNT}, KXInt32);
    // The clear dispatch is what makes the accumulator zero before the batches add into it.
    context.Dispatch<KXKernelID::ClearMagnitudes>({accumulator}, {}, {}, {POSITION_COUNT});
    KXTensor histograms = context.Allocate("m0", {14, 512}, KXInt32);
    context.Dispatch<KXKernelID::ClearSymbolHistograms>({histograms}, {}, {}, {14, 512});
    context.EndRegion("id_1114");
    return {accumulator, histograms};
}

KXTensor KXAccumulateCoefficientMagnitudes(KXProgramContext& context, KXTensor coefficients, KXTensor batchSize,
                                           KXTensor accumulator)
{
    context.BeginRegion("id_1115");
    const uint64_t capacity = coefficients.shape[0];
    KXCheckTensor(coefficients, "id_1116", {capacity, 8, 8, 8}, KXInt32);
    KXCheckTensor(batchSize, "id_1117", {1}, KXInt32);
    // The view shares the coefficient buffer; the kernel reads rows by capacity, and batchSize
    // limits it to the live blocks.
    KXTensor rows = KXReshape(coefficients, "id_1118", {capacity, 512}, KXInt32);
    KXCheckTensor(accumulator, "id_1119", {POSITION_COUNT}, KXInt32);
    context.Dispatch<KXKernelID::AccumulateMagnitudes>(
        {accumulator}, {rows, batchSize}, {.blockCapacity = static_cast<uint32_t>(capacity)}, {POSITION_COUNT});
    context.EndRegion("id_1128");
    return accumulator;
}

KXTensor KXSortCoefficientOrder(KXProgramContext& context, KXTensor accumulator)
{
    context.BeginRegion("id_1129");
    KXCheckTensor(accumulator, "id_1130", {POSITION_COUNT}, KXInt32);
    KXTensor order = context.Allocate("id_1131", {POSITION_COUNT}, KXInt32);
    context.Dispatch<KXKernelID::IdentityOrder>({order}, {}, {}, {POSITION_COUNT});

    context.BeginRegion("id_1135");
    constexpr uint32_t stages = NetworkStages(POSITION_COUNT);
    // Each pass uses 2^9 / 2 = 256 comparators; the bitonic merge steps total 1 + 2 + … + 9 = 45
    // passes.
    constexpr uint64_t pairs = (uint64_t(1) << stages) / 2;
    constexpr uint32_t passes = stages * (stages + 1) / 2;
    static_assert(stages == 9 && pairs == 256 && passes == 45);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // Each pass is its own dispatch, so it sees the previous pass's swaps. The accumulator is
        // bound as an output beside the order because the pass reorders both together, which
        // leaves the accumulator itself sorted.
        context.Dispatch<KXKernelID::SortOrderPass>({order, accumulator}, {}, {.networkPass = pass}, {pairs});
    }
    context.EndRegion("id_1156");
    // The regions close innermost first, matching the order in which they were opened.
    context.EndRegion("id_1157");
    return order;
}

} // namespace Velmar::QM::Compression
