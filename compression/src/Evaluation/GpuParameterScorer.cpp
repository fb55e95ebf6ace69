/*
 * Runs the parameter optimisation with GPU scoring. OptimizeCompressionParameters computes each
 * channel's initial parameters and uploads them as one flat tensor. When the frame has blocks, it
 * hands RunParameterOptimization a KernixParameterSetScorer, whose tensors hold the sampled
 * blocks, the candidate rows and the evaluation scalars. Each Score call uploads a batch of rows,
 * runs KXEvaluateParameterSets, downloads the losses, and removes and counts the sign that marks a
 * floored bit estimate. The counts are returned to the caller and also added to a process-wide
 * atomic total, which BitEstimateFloorCount reads.
 */
#include "Evaluation/GpuParameterScorer.h"

#include "Evaluation/ParameterEvaluationProgram.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Velmar::QM::Compression {

namespace {

// Atomic, so concurrent optimisations can add to it and BitEstimateFloorCount can read it without
// a lock; it only ever grows.
std::atomic<uint64_t> g_BitEstimateFloors{0};

uint32_t FloatWord(float f)
{
    // The float's raw bits, for writing into one 32-bit element of the scalars tensor.
    return std::bit_cast<uint32_t>(f);
}

// The evaluation tensors of one optimisation. An error leaves them to the caller's tensor scope.
class KernixParameterSetScorer final : public ParameterSetScorer {
public:
    // The sample tensors hold at most MAX_SAMPLED_BLOCKS blocks. Each candidate row holds
    // DCT_PARAMETERS_COUNT values per channel, laid out in channel order.
    KernixParameterSetScorer(KernixBackend& backend, KXProgramContext& context, const OptimizationFrame& frame,
                             float headerBits, float defaultQuality)
        : m_Backend(backend), m_Context(context), m_RowLength(frame.channelNames.size() * DCT_PARAMETERS_COUNT)
    {
        const uint64_t n = std::min<uint64_t>(frame.channelBlockCount, MAX_SAMPLED_BLOCKS);
        m_SampleVoxels = Allocate({n, 8, 8, 8}, KXFloat32);
        m_SampleChannels = Allocate({n}, KXInt32);
        m_ParameterSets = Allocate({MAX_CANDIDATES, m_RowLength}, KXFloat32);
        m_Scalars = Allocate({KXEvaluationScalars::WORD_COUNT}, KXFloat32);
        const KXEvaluationScalars scalars{.spatialBlockCount = static_cast<int32_t>(frame.spatialBlockCount),
                                          .channelBlockCount = static_cast<int32_t>(frame.channelBlockCount),
                                          .ratioWeight = RATIO_TERM_WEIGHT,
                                          .targetRatio = defaultQuality,
                                          .headerBits = FrameHeaderBits(frame.spatialBlockCount, headerBits)};
        // The struct's memory is uploaded as WORD_COUNT 32-bit words, so its Int fields reach the
        // Float tensor as raw bits.
        m_Backend.UploadTensor(m_Scalars, &scalars, KXEvaluationScalars::WORD_COUNT, 0);
    }

    void Release()
    {
        // Each handle is reset after freeing, so it no longer names a freed tensor.
        for (KXTensor* tensor : {&m_Scalars, &m_SampleVoxels, &m_SampleChannels, &m_ParameterSets}) {
            m_Backend.FreeTensor(*tensor);
            *tensor = KXTensor{};
        }
    }

    // The quality is the compression ratio the score aims at.
    void SetTargetQuality(float quality) override
    {
        // This is targetRatio's word index inside the struct, so switching groups rewrites one
        // word instead of re-uploading all the scalars.
        constexpr uint64_t word = offsetof(KXEvaluationScalars, targetRatio) / sizeof(uint32_t);
        m_Backend.WriteElement(m_Scalars, word, FloatWord(quality));
    }

    void UseSamples(const OptimizationChunkData& samples) override
    {
        // OptimizationChunkData sizes `blocks` and `channelIndices` with the same min(block count,
        // MAX_SAMPLED_BLOCKS) as these tensors, so the uploads fill them exactly.
        m_Backend.UploadTensor(m_SampleVoxels, samples.blocks.data(), samples.blocks.size(), 0);
        m_Backend.UploadTensor(m_SampleChannels, samples.channelIndices.data(), samples.channelIndices.size(), 0);
    }

    std::vector<float> Score(const std::vector<float>& rows, uint32_t candidateCount) override
    {
        // MakeCandidates yields fewer rows when parameters are fixed or near their bounds, and the
        // evaluation takes P from this tensor's first dimension, so the tensor is reallocated to
        // the exact count.
        if (m_ParameterSets.shape[0] != candidateCount) {
            m_Backend.FreeTensor(m_ParameterSets);
            m_ParameterSets = KXTensor{};
            m_ParameterSets = Allocate({candidateCount, m_RowLength}, KXFloat32);
        }
        m_Backend.UploadTensor(m_ParameterSets, rows.data(), rows.size(), 0);
        KXTensor scores = KXEvaluateParameterSets(m_Context, m_SampleVoxels, m_SampleChannels, m_ParameterSets, m_Scalars);
        std::vector<float> losses(candidateCount);
        m_Backend.DownloadTensor(scores, losses.data(), candidateCount, 0);
        m_Backend.FreeTensor(scores);
        // The evaluation marks a score whose bit estimate was floored by its sign.
        m_Scored += losses.size();
        for (float& loss : losses) {
            // signbit also catches -0.0. A loss of -12.5 becomes 12.5 and counts as one floor.
            if (std::signbit(loss)) {
                ++m_Floors;
                loss = std::fabs(loss);
            }
        }
        return losses;
    }

    uint64_t Floors() const { return m_Floors; }
    uint64_t Scored() const { return m_Scored; }

private:
    KXTensor Allocate(std::vector<uint64_t> shape, KXDataFormat format)
    {
        return m_Backend.AllocateTensor(shape.data(), shape.size(), format, "");
    }

    KernixBackend& m_Backend;
    KXProgramContext& m_Context;
    uint64_t m_RowLength = 0;
    KXTensor m_SampleVoxels{};
    KXTensor m_SampleChannels{};
    KXTensor m_ParameterSets{};
    KXTensor m_Scalars{};
    uint64_t m_Floors = 0;
    uint64_t m_Scored = 0;
};

} // namespace

// For example, 1000 blocks at 37.5 bits give 37500, while 1e9 blocks at 10 bits give 1e10, which
// is clamped to 2147483520. The bound is not 2^31 - 1, because that value is not representable as
// a float and would round up to 2^31, which overflows int32_t.
int32_t FrameHeaderBits(uint64_t spatialBlockCount, float headerBits)
{
    const float product = static_cast<float>(spatialBlockCount) * headerBits;
    // NaN also arises from 0 blocks times an infinite headerBits.
    if (std::isnan(product)) {
        return 0;
    }
    constexpr float highest = 2147483520.0f;  // the largest float below 2^31
    return static_cast<int32_t>(std::clamp(product, -highest, highest));
}

uint64_t BitEstimateFloorCount()
{
    return g_BitEstimateFloors.load();
}

OptimizedParameters OptimizeCompressionParameters(KernixBackend& backend, KXProgramContext& context,
                                                  const OptimizationFrame& frame, float headerBits,
                                                  const QualitySettings& defaults,
                                                  const std::vector<ChannelQualitySettings>& channelSettings)
{
    // An error frees every tensor allocated here, the evaluation's temporaries included.
    KernixBackend::TensorScope scope(backend);
    std::vector<CompressionParamsInternal> initial =
        ComputeInitialParameters(defaults, channelSettings, frame.channelNames, frame.channelStats);
    // Empty when the frame names no channel.
    if (initial.empty()) {
        return {};  // no channel, no parameter tensor
    }
    const std::vector<float> flat = FlattenParameters(initial);
    const uint64_t parameterCount = flat.size();
    // Uploaded before any optimisation, so the early return for a frame without blocks still hands
    // back usable parameters.
    KXTensor channelParameters = backend.AllocateTensorWithData(&parameterCount, 1, KXFloat32, flat.data(), "");
    if (frame.channelBlockCount == 0) {
        return {std::move(initial), channelParameters, 0, 0};  // nothing to sample
    }

    KernixParameterSetScorer scorer(backend, context, frame, headerBits, defaults.quality);
    OptimizationResult result = RunParameterOptimization(frame, std::move(initial), defaults, channelSettings, scorer);
    // Overwrites the initial values with the optimised ones, in the same flat layout.
    backend.UploadTensor(channelParameters, result.flatParameters.data(), result.flatParameters.size(), 0);
    // Freeing the scorer's tensors here leaves channelParameters as the only tensor that outlives
    // the call.
    scorer.Release();
    g_BitEstimateFloors += scorer.Floors();
    return {std::move(result.channels), channelParameters, scorer.Floors(), scorer.Scored()};
}

} // namespace Velmar::QM::Compression
