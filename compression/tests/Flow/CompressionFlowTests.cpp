// Sparse frames compressed on lavapipe through the compression exports, as a host does it, on the
// standalone device and on a host device; the file is opened and decoded again: headers and masks
// exact, the coded coefficients equal to a transform of the source with the stored parameters, the GPU
// decode equal to the CPU reference, and the voxels close to the source.
#include "CompressionFlowSupport.h"

#include "RuntimeTables/LoopbackRuntimeTable.h"
#include "VulkanTesting/VulkanHarness.h"

#include "SparseVolumeCompression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <new>
#include <stdexcept>

namespace {

using namespace Velmar::QM::Compression;
using namespace Velmar::QM::Compression::FlowTests;
using namespace Velmar::QM::Decompression::KernelTests;
using Velmar::QM::Voxtrel::FrameData;
using Velmar::RHI::RHIRuntime;

class CompressionFlow : public Velmar::RHI::Tests::VulkanRuntimeTest {
protected:
    CompressedSequence Compress(const std::vector<const TestVolume*>& frames, float quality)
    {
        return CompressThroughExports(Runtime(), Velmar::RHI::Testing::MakeLoopbackRuntimeTable(Runtime()), frames, quality);
    }
};

TEST_P(CompressionFlow, FramesRoundTripAtEveryQuality)
{
    const TestVolume single(1, 64, 1, false);
    const TestVolume masked(2, 300, 8, true);
    const std::vector<const TestVolume*> frames = {&single, &masked};
    std::map<float, std::pair<size_t, double>, std::greater<float>> sizeAndError; // by quality, best first
    for (float quality : {1.0f, 0.5f, 0.0f}) {
        const std::string where = "quality " + std::to_string(quality);
        const CompressedSequence sequence = Compress(frames, quality);
        ASSERT_EQ(sequence.frameStatuses, std::vector<ReturnCode>(2, VRHI_SUCCESS)) << where;
        ASSERT_EQ(sequence.finishStatus, VRHI_SUCCESS) << where;
        const std::vector<FrameData> stored = ReadFrames(sequence.bytes);
        const std::vector<GpuRangeResult> decoded = DecodeThroughExports(Runtime(), sequence.bytes);
        ASSERT_EQ(stored.size(), 2u);
        ASSERT_EQ(decoded.size(), 2u);
        double worst = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            ExpectFrameMatches(Runtime(), *frames[f], stored[f], decoded[f], where + ", frame " + std::to_string(f));
            for (double error : RelativeErrors(*frames[f], decoded[f]))
                worst = std::max(worst, error);
        }
        // Calibrated on the first working build, with room for another driver's float rounding.
        const double bound = quality == 1.0f ? 0.05 : quality == 0.5f ? 0.15 : 0.4;
        EXPECT_LE(worst, bound) << where;
        sizeAndError[quality] = {sequence.bytes.size(), worst};
    }
    auto better = sizeAndError.begin();
    for (auto worse = std::next(better); worse != sizeAndError.end(); better = worse++) {
        EXPECT_GT(better->second.first, worse->second.first) << "quality " << better->first << " against " << worse->first;
        EXPECT_LE(better->second.second, worse->second.second) << "quality " << better->first << " against " << worse->first;
    }
}

TEST_P(CompressionFlow, TheSameFramesGiveTheSameBytesApartFromTheIdentifier)
{
    const TestVolume volume(3, 150, 3, true);
    const CompressedSequence first = Compress({&volume, &volume}, 0.75f);
    const CompressedSequence second = Compress({&volume, &volume}, 0.75f);
    ASSERT_EQ(first.finishStatus, VRHI_SUCCESS);
    ASSERT_EQ(second.finishStatus, VRHI_SUCCESS);
    ASSERT_EQ(first.bytes.size(), second.bytes.size());
    constexpr size_t IDENTIFIER_AT = 16, IDENTIFIER_SIZE = 16;
    EXPECT_NE(first.bytes.substr(IDENTIFIER_AT, IDENTIFIER_SIZE), second.bytes.substr(IDENTIFIER_AT, IDENTIFIER_SIZE));
    EXPECT_EQ(first.bytes.substr(0, IDENTIFIER_AT), second.bytes.substr(0, IDENTIFIER_AT));
    EXPECT_TRUE(first.bytes.compare(IDENTIFIER_AT + IDENTIFIER_SIZE, std::string::npos, second.bytes, IDENTIFIER_AT + IDENTIFIER_SIZE) == 0)
        << "the frames differ";
}

// A host runtime table that forwards to the runtime and fails the n-th buffer creation or read-back
// after it is armed.
struct FaultPlan {
    Velmar::RHI::RHIRuntimeVT forward{};
    bool armed = false;
    uint64_t createBuffers = 0, reads = 0;
    uint64_t failCreateBufferAt = 0, failReadAt = 0; // 0: never

    static FaultPlan& Current()
    {
        static FaultPlan plan;
        return plan;
    }
};

Velmar::RHI::RHIRuntimeVT FaultingTable(RHIRuntime* runtime)
{
    using namespace Velmar::RHI;
    FaultPlan& plan = FaultPlan::Current();
    plan = {};
    plan.forward = Testing::MakeLoopbackRuntimeTable(runtime);
    RHIRuntimeVT table = plan.forward;
    table.CreateBuffer = [](void* user, uint64_t size, ResourceHeapType heap, ResourceUsage usage, uint32_t stride, const char* name,
                            Buffer** buffer) -> ReturnCode {
        FaultPlan& p = FaultPlan::Current();
        if (p.armed && ++p.createBuffers == p.failCreateBufferAt) {
            *buffer = nullptr;
            return VRHI_OUT_OF_DEVICE_MEMORY;
        }
        return p.forward.CreateBuffer(user, size, heap, usage, stride, name, buffer);
    };
    table.GetBufferDataImmediately = [](void* user, Buffer* buffer, void* destination, uint64_t size, uint64_t offset) -> ReturnCode {
        FaultPlan& p = FaultPlan::Current();
        if (p.armed && ++p.reads == p.failReadAt)
            return VRHI_FAILED;
        return p.forward.GetBufferDataImmediately(user, buffer, destination, size, offset);
    };
    return table;
}

TEST_P(CompressionFlow, ARuntimeFailureMidFrameFailsThatFrameAndTheNextOneCompresses)
{
    const TestVolume volume(4, 200, 2, true);
    FaultPlan& plan = FaultPlan::Current();

    // How many creations and read-backs the first frame of a fresh compressor makes.
    auto compressFirstFrame = [&](uint64_t failCreateBufferAt, uint64_t failReadAt, std::string* errors) {
        CompressorFactory* factory = nullptr;
        Compressor* compressor = nullptr;
        EXPECT_EQ(Velmar_QM_Compression_CreateCompressorFactory(&factory), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_UseRHI(factory, FaultingTable(Runtime())), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);
        const CompressFrameDesc desc{&volume.Frame()};
        std::vector<ReturnCode> statuses;
        for (int attempt = 0; attempt < 2; ++attempt) {
            plan.armed = attempt == 0;
            plan.failCreateBufferAt = failCreateBufferAt;
            plan.failReadAt = failReadAt;
            FrameManager* manager = reinterpret_cast<FrameManager*>(&plan);
            EXPECT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
            if (errors != nullptr && attempt == 0)
                testing::internal::CaptureStderr();
            statuses.push_back(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &desc, &manager));
            if (errors != nullptr && attempt == 0)
                *errors = testing::internal::GetCapturedStderr();
            EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
            if (statuses.back() == VRHI_SUCCESS) {
                EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
            } else {
                EXPECT_EQ(manager, nullptr);
            }
        }
        plan.armed = false;
        MemoryOutput output;
        EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), VRHI_SUCCESS);
        Velmar_QM_Compression_Compressor_Release(compressor);
        Velmar_QM_Compression_CompressorFactory_Release(factory);
        return std::make_pair(statuses, output.bytes);
    };

    compressFirstFrame(0, 0, nullptr);
    const uint64_t creations = plan.createBuffers, reads = plan.reads;
    ASSERT_GT(creations, 1u);
    ASSERT_GT(reads, 1u);

    struct Case {
        const char* what;
        uint64_t failCreateBufferAt, failReadAt;
    };
    for (const Case& c : {Case{"buffer creation", creations / 2, 0}, Case{"read-back", 0, reads / 2}}) {
        SCOPED_TRACE(c.what);
        std::string errors;
        const auto [statuses, bytes] = compressFirstFrame(c.failCreateBufferAt, c.failReadAt, &errors);
        EXPECT_EQ(statuses, (std::vector<ReturnCode>{VRHI_FAILED, VRHI_SUCCESS}));
        EXPECT_NE(errors.find("Kernix Runtime error: "), std::string::npos) << errors;
        // The frame after the failure is whole.
        const std::vector<FrameData> stored = ReadFrames(bytes);
        const std::vector<GpuRangeResult> decoded = DecodeThroughExports(Runtime(), bytes);
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(decoded.size(), 1u);
        ExpectFrameMatches(Runtime(), volume, stored[0], decoded[0], c.what);
    }
}

TEST_P(CompressionFlow, AFailingOutputStreamFailsFinishSequence)
{
    const TestVolume volume(5, 64, 1, false);
    CompressorFactory* factory = nullptr;
    Compressor* compressor = nullptr;
    ASSERT_EQ(Velmar_QM_Compression_CreateCompressorFactory(&factory), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_UseRHI(factory, Velmar::RHI::Testing::MakeLoopbackRuntimeTable(Runtime())),
              VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);
    const CompressFrameDesc desc{&volume.Frame()};
    FrameManager* manager = nullptr;
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(Runtime()), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &desc, &manager), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(Runtime()), VRHI_SUCCESS);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
    MemoryOutput output;
    output.failing = true;
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), VRHI_FAILED);
    Velmar_QM_Compression_Compressor_Release(compressor);
    Velmar_QM_Compression_CompressorFactory_Release(factory);
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CompressionFlow, VULKAN_HARNESSES, Velmar::RHI::Tests::VulkanHarnessName);

// The worker that sizes the output lists: joined on every path, its failure carried to the caller.
TEST(RamAllocationThread, AFailedAllocationReachesTheCallerAsOutOfMemory)
{
    CompressedVolume volume;
    RamAllocationThread thread(volume, uint64_t(1) << 53, 1);
    EXPECT_THROW(thread.Join(), std::bad_alloc);
}

TEST(RamAllocationThread, IsJoinedWhenTheFrameFailsBeforeTheJoin)
{
    CompressedVolume volume;
    EXPECT_THROW(
        {
            RamAllocationThread thread(volume, 1000, 10);
            throw std::runtime_error("a GPU pass failed");
        },
        std::runtime_error);
}

TEST(RamAllocationThread, SizesTheListsForTheFrame)
{
    CompressedVolume volume;
    RamAllocationThread thread(volume, 1000, 10);
    thread.Join();
    EXPECT_EQ(volume.dataWords.size(), 512u * 1000 + 6 * 10);
    EXPECT_EQ(volume.blockBitCountBitstream.size(), 10u);
    EXPECT_EQ(volume.channelBitOffset.size(), 1000u);
}

} // namespace
