/*
 * Runs the block transform over one batch of 8×8×8 blocks. It normalises and power-curves each
 * block, takes each block's maximum, prepares the block values, applies a forward DCT and divides
 * by the quantisation step. It then finds each block's exponent and compands and rounds into the
 * caller's coefficient tensor. Intermediates are sized to the live count n and freed once the next
 * stage has read them; only the two caller tensors outlive the call.
 */
#include "Transform/BlockTransformProgram.h"

namespace Velmar::QM::Compression {

std::pair<KXTensor, KXTensor> KXTransformBlocks(KXProgramContext& context, KXTensor voxels, KXTensor blockCount,
                                                KXTensor blockChannels, KXTensor channelParameters,
                                                KXTensor coefficients, KXTensor blockExponents)
{
    context.BeginRegion("id_0");
    const uint64_t capacity = voxels.shape[0];             // N
    const uint64_t parameterCount = channelParameters.shape[0]; // M
    KXCheckTensor(voxels, "id_2", {capacity, 8, 8, 8}, KXFloat32);
    KXCheckTensor(blockCount, "id_3", {1}, KXInt32);
    KXCheckTensor(blockChannels, "id_4", {capacity}, KXInt32);
    // n is read back from the device and sizes every intermediate; since Allocate rejects zero
    // extents, a batch count of 0 is a runtime error here.
    const uint64_t n = context.ReadElement(blockCount, 0);
    KXCheckTensor(channelParameters, "id_6", {parameterCount}, KXFloat32);
    KXCheckTensor(coefficients, "id_7", {capacity, 8, 8, 8}, KXInt32);
    KXCheckTensor(blockExponents, "id_8", {capacity}, KXInt32);

    KXTensor prepared = context.Allocate("id_9", {n, 8, 8, 8}, KXFloat32);
    KXTensor normalised = context.Allocate("id_10", {n, 8, 8, 8}, KXFloat32);
    KXTensor powered = context.Allocate("id_11", {n, 8, 8, 8}, KXFloat32);

    const uint32_t capacityWord = static_cast<uint32_t>(capacity);
    const uint32_t parameterWord = static_cast<uint32_t>(parameterCount);
    context.Dispatch<KXKernelID::NormalizeAndPowerCurve>(
        {normalised, powered}, {channelParameters, voxels, blockCount, blockChannels},
        {.blockCapacity = capacityWord, .parameterCount = parameterWord}, {n, 8, 8});
    // The view shares powered's buffer, so BlockMaximum reduces each 512-value row; freeing
    // powered later also ends this view's use.
    KXTensor poweredRows = KXReshape(powered, "id_61", {n, 512}, KXFloat32);
    KXTensor maxima = context.Allocate("id_62", {n}, KXFloat32);
    context.Dispatch<KXKernelID::BlockMaximum>({maxima}, {blockCount, poweredRows}, {}, {n});
    context.Dispatch<KXKernelID::PrepareBlockValues>(
        {prepared}, {channelParameters, blockCount, blockChannels, normalised, powered, maxima},
        {.blockCapacity = capacityWord, .parameterCount = parameterWord}, {n, 8, 8});
    // Nothing after PrepareBlockValues reads these three, so they are freed before the DCT stage
    // allocates its own tensor.
    context.Free(maxima);
    context.Free(powered);
    context.Free(normalised);

    KXTensor transformed = context.Allocate("id_96", {n, 8, 8, 8}, KXFloat32);
    context.Dispatch<KXKernelID::ForwardDct>({transformed}, {blockCount, prepared}, {}, {n, 8, 8});
    context.Free(prepared);

    KXTensor scaled = context.Allocate("id_215", {n, 8, 8, 8}, KXFloat32);
    context.Dispatch<KXKernelID::DivideByQuantisationStep>(
        {scaled}, {channelParameters, blockCount, blockChannels, transformed},
        {.blockCapacity = capacityWord, .parameterCount = parameterWord}, {n, 8, 8, 8});
    context.Free(transformed);

    KXTensor scaledRows = KXReshape(scaled, "id_227", {n, 512}, KXFloat32);
    // BlockExponent must run before CompandAndRound, which takes blockExponents as an input.
    context.Dispatch<KXKernelID::BlockExponent>({blockExponents}, {blockCount, scaledRows},
                                                {.blockCapacity = capacityWord}, {n});
    context.Dispatch<KXKernelID::CompandAndRound>(
        {coefficients}, {blockExponents, channelParameters, blockCount, blockChannels, scaled},
        {.blockCapacity = capacityWord, .parameterCount = parameterWord}, {n, 8, 8, 8});
    context.Free(scaled);

    context.EndRegion("id_252");
    // Both handles are the ones passed in, so the results live in the caller's tensors.
    return {coefficients, blockExponents};
}

} // namespace Velmar::QM::Compression
