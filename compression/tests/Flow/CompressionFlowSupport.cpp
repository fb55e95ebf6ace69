/*
 * Builds seeded synthetic sparse volumes, runs them through the exported compression and
 * decompression entry points, and checks what comes back against the source and a CPU reference
 * decoder. TestVolume fills 8×8×8 channel blocks with Gaussian blobs and exposes a SparseFrame
 * whose pointers refer to its own member vectors, so that frame is valid only while the volume
 * lives and those vectors are not resized. CompressThroughExports turns volumes into file bytes.
 * ReadFrames parses those bytes with the file decoder, and DecodeThroughExports decodes every
 * frame on the GPU in one range. ExpectFrameMatches then compares the header, the spatial block
 * words and the coded coefficients, which it checks against a fresh transform that uses the stored
 * parameters, and finally compares the GPU result with the reference.
 */
#include "CompressionFlowSupport.h"

#include "DecodeReference/ExportsDecodeHost.h"
#include "DecodeReference/ReferenceDecoder.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"
#include "Transform/BlockTransformProgram.h"

#include "FileDecoder.h"
#include "STDIStreamWrapper.h"
#include "SequenceTestSupport.h"

#include <Velmar/VelmarDecompression.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>

namespace Velmar::QM::Compression::FlowTests {

using namespace Decompression::KernelTests;
using Voxtrel::FrameData;
using RHI::RHIRuntime;

TestVolume::TestVolume(uint32_t seed, uint32_t spatialBlocks, uint32_t channelCount, bool masks)
{
    // The same seed always builds the same blobs, masks, noise and therefore the same voxels.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // A few blobs per channel inside a cube of side 8 x 16 voxels.
    struct Blob {
        float x, y, z, radius, amount;
    };
    std::vector<std::vector<Blob>> blobs(channelCount);
    for (auto& list : blobs)
        for (int b = 0; b < 4; ++b)
            list.push_back({128 * unit(random), 128 * unit(random), 64 * unit(random), 10 + 30 * unit(random), 0.5f + 4 * unit(random)});

    m_Largest.assign(channelCount, 0.0f);
    // Both extremes start at 0, so every channel's range includes zero.
    std::vector<float> minimum(channelCount, 0.0f), maximum(channelCount, 0.0f);
    for (uint32_t s = 0; s < spatialBlocks; ++s) {
        SpatialBlockInfo info{};
        // Spatial blocks fill a 16×16 layer before moving up in z. For example, s = 300 gives x =
        // 12, y = 2, z = 1.
        info.blockX = int32_t(s % 16);
        info.blockY = int32_t((s / 16) % 16);
        info.blockZ = int32_t(s / 256);
        // The index of this block's first channel block equals the number of channel blocks stored
        // so far.
        info.firstChannelBlockIndex = int32_t(m_ChannelIndices.size());
        // All channels are present unless masks are requested. channelCount must not exceed 8, the
        // length of the name table used below.
        uint32_t mask = (1u << channelCount) - 1;
        if (masks) {
            mask = random() & mask;
            // An empty random mask is replaced by one random channel, so every spatial block keeps
            // at least one channel block.
            mask = mask != 0 ? mask : 1u << (random() % channelCount);
        }
        for (uint32_t c = 0; c < channelCount; ++c) {
            if (!(mask & (1u << c)))
                continue;
            // The voxel index maps to local (v mod 8, (v/8) mod 8, v/64), so v = 75 is (3, 1, 1).
            for (uint32_t v = 0; v < BLOCK_ELEMENTS; ++v) {
                const float x = float(info.blockX * 8 + int32_t(v % 8));
                const float y = float(info.blockY * 8 + int32_t((v / 8) % 8));
                const float z = float(info.blockZ * 8 + int32_t(v / 64));
                float value = 0;
                for (const Blob& blob : blobs[c]) {
                    const float d2 = (x - blob.x) * (x - blob.x) + (y - blob.y) * (y - blob.y) + (z - blob.z) * (z - blob.z);
                    // A sum of Gaussian falloffs, one per blob, evaluated at the voxel's global
                    // position.
                    value += blob.amount * std::exp(-d2 / (2 * blob.radius * blob.radius));
                }
                // Signed channels are modulated by a sine and given noise in ±0.05. Unsigned
                // channels are lowered by 0.1 and floored at 0, so they never go negative and
                // contain runs of exact zeros.
                if (IsSigned(c))
                    value = value * std::sin(0.05f * (x + 2 * y - z)) + 0.05f * (2 * unit(random) - 1);
                else
                    value = value < 0.1f ? 0.0f : value - 0.1f; // empty voxels around the smoke
                m_Voxels.push_back(value);
                minimum[c] = std::min(minimum[c], value);
                maximum[c] = std::max(maximum[c], value);
            }
            m_ChannelIndices.push_back(int32_t(c));
            info.channelMask |= int32_t(1u << c);
            info.channelBlockCount += 1;
        }
        m_SpatialBlocks.push_back(info);
    }

    static const char* const names[] = {"density", "velocityX", "temperature", "velocityY",
                                        "fuel",    "velocityZ", "heat",        "divergence"};
    for (uint32_t c = 0; c < channelCount; ++c) {
        m_Names.push_back(names[c]);
        // This magnitude is the denominator in RelativeErrors. If it is zero, the ratio is not
        // finite and is recorded as infinity.
        m_Largest[c] = std::max(std::fabs(minimum[c]), std::fabs(maximum[c]));
    }
    for (uint32_t c = 0; c < channelCount; ++c) {
        SparseFrameChannel channel{};
        // The pointer is taken only after every name has been pushed, so no later growth of
        // m_Names can invalidate it.
        channel.name = m_Names[c].c_str();
        const float transform[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1};
        std::copy_n(transform, 16, channel.gridTransform);
        channel.stats[0] = minimum[c];
        channel.stats[1] = maximum[c];
        channel.stats[2] = maximum[c];
        channel.stats[3] = minimum[c];
        m_Channels.push_back(channel);
    }
    m_Frame.blockBoundsMax[0] = 15;
    m_Frame.blockBoundsMax[1] = 15;
    // The z extent is the number of 256-block layers minus one, and never below 0. For example,
    // 300 blocks give 2 layers and a maximum of 1. x and y always span 16 blocks.
    m_Frame.blockBoundsMax[2] = int32_t(std::max<uint32_t>(1, (spatialBlocks + 255) / 256)) - 1;
    m_Frame.spatialBlockCount = m_SpatialBlocks.size();
    m_Frame.spatialBlocks = m_SpatialBlocks.data();
    m_Frame.channelBlockCount = m_ChannelIndices.size();
    m_Frame.channelBlockData = m_Voxels.data();
    m_Frame.channelIndices = m_ChannelIndices.data();
    m_Frame.channelCount = channelCount;
    m_Frame.channels = m_Channels.data();
    // The size counts every channel in every spatial block, as if the volume were dense.
    m_Frame.originalSize = uint64_t(spatialBlocks) * channelCount * BLOCK_ELEMENTS * sizeof(float);
}

// The context is built from callbacks bound to the backend before the backend is initialised, so
// it must not be used until the kernels exist.
KernelRuntime::KernelRuntime(RHI::RHIRuntime* runtime) : pipelines(runtime), context(MakeKernixCallbacks(&backend))
{
    EXPECT_EQ(backend.Initialize(pipelines.Runtime()), VRHI_SUCCESS);
    EXPECT_EQ(backend.CreateKernels(), VRHI_SUCCESS);
}

KernelRuntime::~KernelRuntime()
{
    // Kernels are released before the resources, the reverse of their creation order.
    backend.ReleaseKernels();
    backend.ReleaseResources();
}

CompressedSequence CompressThroughExports(RHI::RHIRuntime* runtime, const RHI::RHIRuntimeVT& table,
                                          const std::vector<const TestVolume*>& frames, float quality)
{
    std::vector<const SparseFrame*> records;
    for (const TestVolume* volume : frames)
        records.push_back(&volume->Frame());
    // Only frame pointers are passed, so the volumes must outlive the compression call.
    CompressedSequence sequence = Testing::CompressSequence(runtime, table, records, quality);
    EXPECT_EQ(sequence.openStatus, VRHI_SUCCESS) << sequence.failedStep;
    return sequence;
}

std::vector<Voxtrel::FrameData> ReadFrames(const std::string& bytes)
{
    std::istringstream file(bytes);
    Legacy::STDIStreamWrapper stream(&file);
    std::unique_ptr<Voxtrel::FileDecoder> decoder(Voxtrel::CreateFileV4Decoder());
    decoder->Initialize(&stream);
    EXPECT_EQ(decoder->GetStatus(), Voxtrel::DecoderStatus::Ok);
    // If the header cannot be read, the result is empty and no frame read is attempted.
    std::vector<Voxtrel::FrameData> frames(decoder->GetStatus() == Voxtrel::DecoderStatus::Ok ? decoder->GetHeader().frameCount : 0);
    for (uint32_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(decoder->ReadFrame(i, frames[i]), Voxtrel::FrameReadStatus::Ok) << "frame " << i;
    return frames;
}

// Frame i is fetched at time i. Each decoded result is written into a slot appended just before
// the call, and decoding stops at the first frame that fails to arrive.
std::vector<Decompression::KernelTests::GpuRangeResult> DecodeThroughExports(RHI::RHIRuntime* runtime, const std::string& bytes)
{
    using namespace Decompression;
    std::vector<KernelTests::GpuRangeResult> results;
    // The decoder entry point reads what the compressor wrote from a host stream.
    Velmar::Test::HostIStream input(bytes);
    ExportsDecodeHost host;
    const ReturnCode opened = host.OpenStream(&input, runtime);
    EXPECT_EQ(opened, VRHI_SUCCESS) << host.FailedStep();
    const PlaybackInfo playback = opened == VRHI_SUCCESS ? host.Playback() : PlaybackInfo{};
    for (uint32_t i = 0; i < playback.frameCount; ++i) {
        CompressedFrameContainer* frame = nullptr;
        EXPECT_EQ(host.FetchFrame(float(i), &frame), VRHI_SUCCESS);
        if (frame == nullptr)
            break;
        const FrameInfo info = Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(frame);
        EXPECT_LE(info.spatialBlockCount, host.MaxPerSubmit().maxSpatialBlocks) << "the tests decode a frame in one range";
        EXPECT_EQ(host.DecompressRange(frame, 0, info.spatialBlockCount, results.emplace_back()), VRHI_SUCCESS) << host.FailedStep();
        // Each frame container is released before the next fetch.
        Velmar_QM_Decompression_CompressedFrameContainer_Release(frame);
    }
    return results;
}

namespace {

// Quantised coefficients (natural order) and block exponents of the source's channel blocks, made by
// the transform program on the same device with the parameters that the file stores.
struct Transformed {
    std::vector<int32_t> coefficients;
    std::vector<int32_t> exponents;
};

} // namespace

// The voxels are re-transformed with parameters flattened from the file header, inside one
// recording. The device-side result is downloaded, and all six tensors are freed before recording
// stops.
static Transformed TransformWithStoredParameters(RHIRuntime* runtime, const TestVolume& volume, const FrameData& frame)
{
    KernelRuntime kernels(runtime);
    KernixBackend& backend = kernels.backend;
    const std::vector<float> parameters = FlattenChannelVectors(frame.header.channels);
    const uint64_t n = volume.Frame().channelBlockCount;
    const uint64_t blockShape[4] = {n, 8, 8, 8}, rowShape[1] = {n}, one[1] = {1}, parameterShape[1] = {parameters.size()};
    // There are n × 512 coefficients and n exponents, one per channel block.
    Transformed result{std::vector<int32_t>(n * BLOCK_ELEMENTS), std::vector<int32_t>(n)};
    EXPECT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
    const uint32_t count = uint32_t(n);
    const KXTensor voxels = backend.AllocateTensorWithData(blockShape, 4, KXFloat32, volume.Voxels().data(), "voxels");
    const KXTensor blockCount = backend.AllocateTensorWithData(one, 1, KXInt32, &count, "count");
    const KXTensor channels = backend.AllocateTensorWithData(rowShape, 1, KXInt32, volume.ChannelIndices().data(), "channels");
    const KXTensor channelParameters = backend.AllocateTensorWithData(parameterShape, 1, KXFloat32, parameters.data(), "parameters");
    const KXTensor coefficients = backend.AllocateTensor(blockShape, 4, KXInt32, "coefficients");
    const KXTensor exponents = backend.AllocateTensor(rowShape, 1, KXInt32, "exponents");
    KXTransformBlocks(kernels.context, voxels, blockCount, channels, channelParameters, coefficients, exponents);
    backend.DownloadTensor(coefficients, result.coefficients.data(), n * BLOCK_ELEMENTS, 0);
    backend.DownloadTensor(exponents, result.exponents.data(), n, 0);
    for (const KXTensor& tensor : {voxels, blockCount, channels, channelParameters, coefficients, exponents})
        backend.FreeTensor(tensor);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);
    return result;
}

// For each channel, records the largest |decoded - source| / largest magnitude. For example,
// source 2.0 decoded as 1.98 with a largest magnitude of 4 gives 0.005. A negative value in an
// unsigned channel fails at once and returns the errors gathered so far.
std::vector<double> RelativeErrors(const TestVolume& volume, const GpuRangeResult& decoded)
{
    const uint32_t channelCount = uint32_t(volume.Frame().channelCount);
    std::vector<double> errors(channelCount, 0.0);
    for (size_t k = 0; k < volume.ChannelIndices().size(); ++k) {
        const uint32_t c = uint32_t(volume.ChannelIndices()[k]);
        for (uint32_t v = 0; v < BLOCK_ELEMENTS; ++v) {
            // The decoded voxels are halves and are widened before being compared.
            const double got = HalfToFloat(decoded.channelBlockData[k * BLOCK_ELEMENTS + v]);
            if (!volume.IsSigned(c) && got < 0) {
                ADD_FAILURE() << "unsigned channel " << c << " decodes to " << got << " in block " << k << ", voxel " << v;
                return errors;
            }
            const double error = std::fabs(got - volume.Voxels()[k * BLOCK_ELEMENTS + v]) / volume.LargestMagnitude(c);
            errors[c] = std::max(errors[c], std::isfinite(error) ? error : INFINITY);
        }
    }
    return errors;
}

void ExpectFrameMatches(RHIRuntime* runtime, const TestVolume& volume, const FrameData& frame, const GpuRangeResult& decoded,
                        const std::string& where)
{
    SCOPED_TRACE(where);
    const SparseFrame& source = volume.Frame();
    ASSERT_EQ(frame.header.spatialBlockCount, source.spatialBlockCount);
    ASSERT_EQ(frame.header.channelBlockCount, source.channelBlockCount);
    ASSERT_EQ(frame.header.channels.size(), source.channelCount);
    for (uint32_t c = 0; c < source.channelCount; ++c) {
        EXPECT_EQ(frame.header.channels[c].name, source.channels[c].name);
        EXPECT_EQ(frame.header.channels[c].isSigned, volume.IsSigned(c)) << "channel " << c;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(frame.header.channels[c].blockGridSize[axis], source.blockBoundsMax[axis] + 1);
    }

    const uint32_t S = uint32_t(source.spatialBlockCount);
    // The CPU reference decodes all spatial blocks of the frame in one range.
    const ReferenceRange reference = DecodeRange(frame, 0, S, false);
    ASSERT_EQ(reference.spatialBlocks.size(), S);
    ASSERT_EQ(reference.channelBlocks.size(), source.channelBlockCount);
    for (uint32_t s = 0; s < S; ++s) {
        const SpatialBlockInfo& block = volume.SpatialBlocks()[s];
        const SpatialBlockInfoWords expected =
            MakeSpatialBlockInfoWords(uint32_t(block.blockX), uint32_t(block.blockY), uint32_t(block.blockZ),
                                      uint32_t(block.firstChannelBlockIndex), uint32_t(block.channelMask));
        // Each spatial block's packed words must carry its position, first channel block and mask
        // unchanged.
        ASSERT_EQ(reference.spatialBlocks[s].infoWords, expected) << "spatial block " << s;
    }

    // The coefficients the compressor coded are those of the transform with the stored parameters.
    const Transformed transformed = TransformWithStoredParameters(runtime, volume, frame);
    for (size_t k = 0; k < reference.channelBlocks.size(); ++k) {
        const ReferenceChannelBlock& block = reference.channelBlocks[k];
        ASSERT_EQ(block.channel, uint32_t(volume.ChannelIndices()[k])) << "channel block " << k;
        // A block's scale code must equal the exponent the transform produced.
        ASSERT_EQ(int32_t(block.scaleCode), transformed.exponents[k]) << "channel block " << k;
        for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
            ASSERT_EQ(block.coded[i],
                      transformed.coefficients[k * BLOCK_ELEMENTS + frame.coefficientReorderBitstream[i]])
                << "channel block " << k << ", coding position " << i;
    }

    // The GPU decoder reads what the CPU reference reads.
    ExpectRangeMatches(frame, 0, S, decoded, false);
}

} // namespace Velmar::QM::Compression::FlowTests
