// The compressor on lavapipe, reached as a host reaches it: the standalone Vulkan runtime's RHI exports
// behind a host runtime table. Initialize builds the kernel runtime on the device and Release returns
// everything to it, with the validation layer watching; what the frames decode to, through the
// decompression exports on the same device.
#include "CompressionHost.h"

#include "AnalyticsHeartbeat.h"
#include "DecodeReference/ExportsDecodeHost.h"
#include "DecodeReference/ReferenceDecoder.h"
#include "RuntimeTables/LoopbackRuntimeTable.h"
#include "VulkanTesting/VulkanHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

namespace Velmar::QM::Compression {
namespace {

using namespace Testing;

class CompressorOnVulkan : public RHI::Tests::VulkanValidatedTest {
protected:
    void TearDown() override
    {
        Voxtrel::StopAnalyticsHeartbeat();
        VulkanValidatedTest::TearDown();
    }
};

TEST_F(CompressorOnVulkan, SequenceFromInitializeToRelease)
{
    RHI::Tests::StandaloneVulkanRuntime standalone;
    ASSERT_EQ(standalone.Create(), VRHI_SUCCESS) << "the standalone Vulkan device must come up on lavapipe";
    RHI::RHIRuntime* runtime = standalone.Get();

    ExportsCompressionHost host;
    ASSERT_EQ(host.MakeFactory(RHI::Testing::MakeLoopbackRuntimeTable(runtime)), VRHI_SUCCESS);
    ASSERT_EQ(host.Create(), VRHI_SUCCESS);
    Velmar_QM_Compression_CompressorFactory_Release(host.factory);
    host.factory = nullptr;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(host.compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(host.compressor), VRHI_SUCCESS);

    // The host keeps a recording open around each frame.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
    HostFrame empty = MakeEmptyHostFrame(512);
    ASSERT_EQ(host.AddFrame(empty.frame), VRHI_SUCCESS) << host.FailedStep();
    // A frame with channel blocks goes through the GPU flow.
    HostFrame frame = MakeHostFrame(20, 2, {3, 1, 2});
    ASSERT_EQ(host.AddFrame(frame.frame), VRHI_SUCCESS) << host.FailedStep();
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);

    HostOutput output;
    ASSERT_EQ(host.FinishSequence(output), VRHI_SUCCESS);
    host.Close();
    standalone.Release();

    ReadBack file(output.bytes);
    ASSERT_EQ(file.status, VRHI_SUCCESS);
    EXPECT_EQ(file.Header().frameCount, 2u);
    EXPECT_EQ(file.Header().originalSize, 512u + frame.frame.originalSize);
}

// One channel over 32 spatial blocks (8 x 4 x 1) as a host gives it, scaled so that its largest
// magnitude is `largest`, then shifted by `offset`. Smoke: a blob without negative values, with empty
// voxels around it; Wave: signed waves with a little noise; Zero: nothing but zeros.
enum class Shape { Smoke, Wave, Zero };

HostFrame MakeChannelFrame(Shape shape, float largest, float offset, const std::array<float, 4>& stats)
{
    HostFrame host = MakeHostFrame(32, 1);
    double peak = 0;
    std::vector<double> values(host.voxels.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const SpatialBlockInfo& block = host.blocks[i / 512];
        const double x = block.blockX * 8 + int(i % 8), y = block.blockY * 8 + int(i / 8 % 8), z = block.blockZ * 8 + int(i / 64 % 8);
        const uint32_t hash = uint32_t(i) * 2654435761u ^ 0x5bd1e995u;
        const double noise = double(hash >> 8 & 0xffff) / 65535.0 * 2 - 1;
        if (shape == Shape::Smoke) {
            const double d = std::exp(-((x - 34) * (x - 34) + (y - 15) * (y - 15) + (z - 4) * (z - 4)) / (2 * 9.0 * 9.0));
            values[i] = d < 0.05 ? 0.0 : d - 0.05;
        } else if (shape == Shape::Wave) {
            values[i] = std::sin(0.21 * x + 0.07 * y) * std::cos(0.13 * y - 0.3 * z) + 0.002 * noise;
        }
        peak = std::max(peak, std::fabs(values[i]));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        host.voxels[i] = peak > 0 ? float(values[i] / peak * largest + offset) : offset;
    }
    std::copy(stats.begin(), stats.end(), host.channels[0].stats);
    return host;
}

// PSNR of the decoded voxels against the source, the peak being the source's largest magnitude; +inf
// when they are equal, NaN when a voxel decodes to something not finite.
double DecodedPsnr(const HostFrame& source, const std::vector<uint16_t>& decoded)
{
    double peak = 0, squares = 0;
    for (size_t i = 0; i < source.voxels.size(); ++i) {
        const double got = Decompression::KernelTests::HalfToFloat(decoded.at(i));
        if (!std::isfinite(got)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        peak = std::max(peak, std::fabs(double(source.voxels[i])));
        squares += (got - source.voxels[i]) * (got - source.voxels[i]);
    }
    return squares == 0 ? INFINITY : 10 * std::log10(peak * peak * double(source.voxels.size()) / squares);
}

struct DecodeCase {
    std::string name;
    HostFrame frame;
    ReturnCode status;
    double minPsnr = 0;       // for an accepted frame, of its decode
    bool storedSigned = true; // for an accepted frame, of its stored channel
};

struct DecodedCase {
    const DecodeCase* source;
    std::vector<uint16_t> voxels; // the whole frame's, as half floats
    Voxtrel::ChannelHeaderInfo channel;
};

// Compresses the cases as the frames of one sequence on the standalone Vulkan runtime, each with its
// expected status, then decodes every stored frame through the decompression exports.
void CompressAndDecode(const std::vector<DecodeCase>& cases, std::vector<DecodedCase>& decoded)
{
    RHI::Tests::StandaloneVulkanRuntime standalone;
    ASSERT_EQ(standalone.Create(), VRHI_SUCCESS);
    RHI::RHIRuntime* runtime = standalone.Get();
    ExportsCompressionHost compression;
    ASSERT_EQ(compression.Open(RHI::Testing::MakeLoopbackRuntimeTable(runtime)), VRHI_SUCCESS) << compression.FailedStep();
    std::vector<const DecodeCase*> stored;
    for (const DecodeCase& c : cases) {
        FrameManager* manager = nullptr;
        ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
        EXPECT_EQ(compression.CompressFrame(c.frame.frame, &manager), c.status) << c.name;
        ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);
        if (manager != nullptr) {
            ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
            stored.push_back(&c);
        }
    }
    HostOutput output;
    ASSERT_EQ(compression.FinishSequence(output), VRHI_SUCCESS);
    compression.Close();

    ReadBack file(output.bytes);
    ASSERT_EQ(file.status, VRHI_SUCCESS);
    Velmar::Test::HostIStream input(output.bytes);
    Decompression::KernelTests::ExportsDecodeHost host;
    ASSERT_EQ(host.OpenStream(&input, runtime), VRHI_SUCCESS) << host.FailedStep();
    for (uint32_t i = 0; i < stored.size(); ++i) {
        const DecodeCase& c = *stored[i];
        SCOPED_TRACE(c.name);
        Decompression::CompressedFrameContainer* container = nullptr;
        ASSERT_EQ(host.FetchFrame(float(i), &container), VRHI_SUCCESS) << host.FailedStep();
        Decompression::KernelTests::GpuRangeResult result;
        EXPECT_EQ(host.DecompressRange(container, 0, c.frame.blocks.size(), result), VRHI_SUCCESS) << host.FailedStep();
        Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
        decoded.push_back({&c, std::move(result.channelBlockData), file.Frame(i).header.channels.at(0)});
    }
}

// Values beyond the half-float range, and channels that share a name, are refused; every accepted frame
// decodes close to the host's values whatever its stats say about their range and sign, and no stored
// range overflows. The cases are the frames of one sequence; a refused frame leaves the next one to
// compress.
TEST_F(CompressorOnVulkan, DecodedValuesFollowTheSourceWhateverTheStatsSay)
{
    // Calibrated on the first working build, where the data under its own range gives 55.9 dB (smoke)
    // and 44.5 dB (waves), and ranges up to 1000 times too wide 53.8 to 56.4 and 44.1 to 45.0 dB.
    constexpr double SMOKE_FLOOR_DB = 50, WAVE_FLOOR_DB = 42;
    const float L = 3.0f; // the data's largest magnitude in the range cases
    auto unsignedStats = [](float range) { return std::array<float, 4>{0, range, range, 0}; };
    auto signedStats = [](float range) { return std::array<float, 4>{-range, range, range, -range}; };
    HostFrame fltMaxBlocks = MakeChannelFrame(Shape::Wave, 1, 0, signedStats(FLT_MAX));
    std::fill_n(fltMaxBlocks.voxels.begin() + 512 * 3, 512, FLT_MAX);
    std::fill_n(fltMaxBlocks.voxels.begin() + 512 * 9, 512, -FLT_MAX);
    HostFrame smallNegatives = MakeChannelFrame(Shape::Smoke, 2, 0, unsignedStats(2));
    smallNegatives.voxels[512 * 12 + 5] = -0.015f; // 0.01 x 2 > 0.015
    HostFrame oneNameTwice = MakeHostFrame(12, 3, {7, 1, 6, 4});
    oneNameTwice.names = {"c0", "c0", "c2"};
    oneNameTwice.Link();

    std::vector<DecodeCase> cases = {
        {"PressureInPascals", MakeChannelFrame(Shape::Wave, 1000, 101325, {100325, 102325, 102325, 100325}), VRHI_INVALID_ARGUMENT},
        {"ValuesOf1e6", MakeChannelFrame(Shape::Smoke, 1e6f, 0, unsignedStats(1e6f)), VRHI_INVALID_ARGUMENT},
        {"ValuesOf1e38", MakeChannelFrame(Shape::Smoke, 1e38f, 0, unsignedStats(1e38f)), VRHI_INVALID_ARGUMENT},
        {"BlocksOfFltMax", fltMaxBlocks, VRHI_INVALID_ARGUMENT},
        {"TwoChannelsOfOneName", oneNameTwice, VRHI_INVALID_ARGUMENT},
        {"LargestHalfFloat", MakeChannelFrame(Shape::Wave, 65504, 0, signedStats(65504)), VRHI_SUCCESS, WAVE_FLOOR_DB},
        {"NegativesUnderUnsignedStats", MakeChannelFrame(Shape::Wave, 2, 0, unsignedStats(2)), VRHI_SUCCESS, WAVE_FLOOR_DB},
        {"NegativesTheSignRuleClips", smallNegatives, VRHI_SUCCESS, SMOKE_FLOOR_DB, false},
        {"SignedRangeAboveHalfFltMax", MakeChannelFrame(Shape::Wave, L, 0, signedStats(2e38f)), VRHI_SUCCESS, WAVE_FLOOR_DB},
        {"ZerosUnderTheWidestRange", MakeChannelFrame(Shape::Zero, 0, 0, signedStats(FLT_MAX)), VRHI_SUCCESS, INFINITY},
    };
    for (const double factor : {1.0, 10.0, 100.0, 1e3, 1e4, 1e6, 1e38 / L}) {
        const float range = float(L * factor);
        const std::string by = testing::PrintToString(factor);
        cases.push_back({"SmokeOverstatedBy" + by, MakeChannelFrame(Shape::Smoke, L, 0, unsignedStats(range)), VRHI_SUCCESS,
                         SMOKE_FLOOR_DB, false});
        cases.push_back({"WaveOverstatedBy" + by, MakeChannelFrame(Shape::Wave, L, 0, signedStats(range)), VRHI_SUCCESS, WAVE_FLOOR_DB});
    }

    std::vector<DecodedCase> decoded;
    ASSERT_NO_FATAL_FAILURE(CompressAndDecode(cases, decoded));
    for (const DecodedCase& d : decoded) {
        const DecodeCase& c = *d.source;
        SCOPED_TRACE(c.name);
        const double psnr = DecodedPsnr(c.frame, d.voxels);
        std::printf("%-32s PSNR %6.2f dB, stored signed %d, range %g\n", c.name.c_str(), psnr, int(d.channel.isSigned),
                    double(d.channel.parameters[7]));
        EXPECT_GE(psnr, c.minPsnr);
        EXPECT_EQ(d.channel.isSigned, c.storedSigned);
        EXPECT_TRUE(std::isfinite(2 * d.channel.parameters[7])) << "a signed channel normalises by twice its range";
    }
}

// Decoded voxels are half floats: from the smallest normal one down their step stays 2^-24, so tiny
// channels lose precision, and below 2^-24 they decode as zeros. Such frames are compressed all the same.
TEST_F(CompressorOnVulkan, TinyMagnitudesLosePrecisionAsTheHeaderStates)
{
    const float normal = VELMAR_COMPRESSION_MIN_NORMAL_VOXEL_MAGNITUDE;
    const float nonZero = VELMAR_COMPRESSION_MIN_NONZERO_VOXEL_MAGNITUDE;
    ASSERT_EQ(normal, std::ldexp(1.0f, -14));
    ASSERT_EQ(nonZero, std::ldexp(1.0f, -24));
    auto wave = [](float largest) {
        return MakeChannelFrame(Shape::Wave, largest, 0, {-largest, largest, largest, -largest});
    };
    auto lone = [](float value) {
        HostFrame frame = MakeChannelFrame(Shape::Zero, 0, 0, {0, value, value, 0});
        frame.voxels[512 * 7 + 300] = value;
        return frame;
    };
    const std::vector<DecodeCase> cases = {
        {"Unit", wave(1), VRHI_SUCCESS},
        {"SmallestNormal", wave(normal), VRHI_SUCCESS},
        {"Largest1e-6", wave(1e-6f), VRHI_SUCCESS},
        {"Largest1e-7", wave(1e-7f), VRHI_SUCCESS},
        {"FourSteps", wave(4 * nonZero), VRHI_SUCCESS},
        {"BelowHalfAStep", wave(nonZero / 2.5f), VRHI_SUCCESS},
        {"Largest1e-30", wave(1e-30f), VRHI_SUCCESS},
        {"LoneVoxelOf1e-3", lone(1e-3f), VRHI_SUCCESS},
        {"LoneVoxelOf1e-30", lone(1e-30f), VRHI_SUCCESS},
        {"LoneVoxelOf1e-40", lone(1e-40f), VRHI_SUCCESS},
    };
    std::vector<DecodedCase> decoded;
    ASSERT_NO_FATAL_FAILURE(CompressAndDecode(cases, decoded));
    ASSERT_EQ(decoded.size(), cases.size());
    std::map<std::string, double> psnr;
    std::map<std::string, double> largestDecoded;
    for (const DecodedCase& d : decoded) {
        double largest = 0;
        for (uint16_t half : d.voxels)
            largest = std::max(largest, std::fabs(double(Decompression::KernelTests::HalfToFloat(half))));
        psnr[d.source->name] = DecodedPsnr(d.source->frame, d.voxels);
        largestDecoded[d.source->name] = largest;
        std::printf("%-20s PSNR %6.2f dB, largest decoded %g\n", d.source->name.c_str(), psnr[d.source->name], largest);
    }
    // Down to the smallest normal half float, precision is that of larger values.
    EXPECT_GE(psnr["SmallestNormal"], psnr["Unit"] - 1);
    // Below, it falls off: about 30 dB at 1e-6 and 10 dB at 1e-7 (a device that rounds to nearest
    // keeps a few dB more).
    EXPECT_NEAR(psnr["Largest1e-6"], 30, 5);
    EXPECT_NEAR(psnr["Largest1e-7"], 10, 6);
    // A few steps of 2^-24 still come back, less than half a step nowhere does, whatever the rounding.
    EXPECT_GE(largestDecoded["FourSteps"], 2 * nonZero);
    EXPECT_EQ(largestDecoded["BelowHalfAStep"], 0);
    EXPECT_EQ(largestDecoded["Largest1e-30"], 0);
    // A lone voxel far below the half-float range, a float subnormal too, decodes as zero.
    EXPECT_NEAR(largestDecoded["LoneVoxelOf1e-3"], 1e-3, 1e-4);
    EXPECT_EQ(largestDecoded["LoneVoxelOf1e-30"], 0);
    EXPECT_EQ(largestDecoded["LoneVoxelOf1e-40"], 0);
}

// Two hosts on two threads, each with its own runtime and compressor, compress a sequence and decode
// its file from a path, as each does alone: the same bytes (but for the sequence identifier) and the
// same voxels.
TEST_F(CompressorOnVulkan, TwoCompressorsOnTwoThreadsWriteAndDecodeWhatTheyDoAlone)
{
    const HostFrame frames[2][2] = {
        {MakeChannelFrame(Shape::Smoke, 2, 0, {0, 2, 2, 0}), MakeChannelFrame(Shape::Wave, 1, 0, {-1, 1, 1, -1})},
        {MakeChannelFrame(Shape::Wave, 3, 0, {-3, 3, 3, -3}), MakeChannelFrame(Shape::Smoke, 0.5f, 0, {0, 0.5f, 0.5f, 0})}};
    struct Result {
        std::string bytes;
        std::vector<uint16_t> voxels[2];
    };
    auto host = [&](uint32_t k, Result& result) {
        RHI::Tests::StandaloneVulkanRuntime standalone;
        ASSERT_EQ(standalone.Create(), VRHI_SUCCESS);
        const CompressedSequence sequence = CompressSequence(
            standalone.Get(), RHI::Testing::MakeLoopbackRuntimeTable(standalone.Get()), {&frames[k][0].frame, &frames[k][1].frame},
            std::nullopt);
        ASSERT_EQ(sequence.openStatus, VRHI_SUCCESS) << sequence.failedStep;
        ASSERT_EQ(sequence.frameStatuses, std::vector<ReturnCode>(2, VRHI_SUCCESS));
        ASSERT_EQ(sequence.finishStatus, VRHI_SUCCESS);
        const std::string path =
            testing::TempDir() + "two-compressors-" + std::to_string(getpid()) + "-" + std::to_string(k) + ".vxs";
        ASSERT_TRUE(std::ofstream(path, std::ios::binary) << sequence.bytes);
        Decompression::KernelTests::ExportsDecodeHost decoder;
        EXPECT_EQ(decoder.OpenPath(path), VRHI_SUCCESS) << decoder.FailedStep();
        EXPECT_EQ(decoder.Playback().frameCount, 2u);
        for (uint32_t f = 0; f < std::min(decoder.Playback().frameCount, 2u); ++f) {
            Decompression::CompressedFrameContainer* container = nullptr;
            ASSERT_EQ(decoder.FetchFrame(float(f), &container), VRHI_SUCCESS) << decoder.FailedStep();
            Decompression::KernelTests::GpuRangeResult decoded;
            EXPECT_EQ(decoder.DecompressRange(container, 0, frames[k][f].blocks.size(), decoded), VRHI_SUCCESS)
                << decoder.FailedStep();
            Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
            result.voxels[f] = std::move(decoded.channelBlockData);
        }
        decoder.Close();
        std::filesystem::remove(path);
        // The sequence identifier is random.
        constexpr size_t IDENTIFIER_AT = 16, IDENTIFIER_SIZE = 16;
        result.bytes = sequence.bytes;
        result.bytes.replace(IDENTIFIER_AT, IDENTIFIER_SIZE, IDENTIFIER_SIZE, '\0');
    };
    Result alone[2], together[2];
    host(0, alone[0]);
    host(1, alone[1]);
    std::thread second([&] { host(1, together[1]); });
    host(0, together[0]);
    second.join();

    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("host " + std::to_string(k));
        EXPECT_FALSE(alone[k].bytes.empty());
        EXPECT_TRUE(together[k].bytes == alone[k].bytes) << "the files differ";
        for (uint32_t f = 0; f < 2; ++f) {
            EXPECT_GE(DecodedPsnr(frames[k][f], alone[k].voxels[f]), 40) << "frame " << f;
            EXPECT_TRUE(together[k].voxels[f] == alone[k].voxels[f]) << "frame " << f << " decodes differently";
        }
    }
}

} // namespace
} // namespace Velmar::QM::Compression
