// Sparse frames compressed on lavapipe through the compression exports, as a host does it, on the
// standalone device and on a host device; the file is opened and decoded again: headers and masks
// exact, the coded coefficients equal to a transform of the source with the stored parameters, the GPU
// decode equal to the CPU reference, and the voxels close to the source.
#include "CompressionFlowSupport.h"

#include "RuntimeTables/DeferredPipelineTable.h"
#include "VulkanTesting/VulkanHarness.h"

#include "Support/FaultyLoopbackTable.h"

#include "Flow/SparseVolumeCompression.h"
#include "Frontend/FrameValidation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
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
    // Each call builds its own pipeline table, so every compression starts from fresh pipelines.
    // The table only has to outlive CompressThroughExports, since the sequence is returned by
    // value.
    CompressedSequence Compress(const std::vector<const TestVolume*>& frames, float quality)
    {
        Velmar::RHI::Testing::DeferredPipelineTable pipelines(Runtime());
        return CompressThroughExports(Runtime(), pipelines.table, frames, quality);
    }

private:
    // Held as a member so that the shortened optimiser budget covers the whole of every test in
    // this fixture and is restored when the fixture is destroyed.
    ShortOptimization m_Budget;
};

// Each quality compresses the same two frames: a single unsigned channel over 64 unmasked blocks,
// and 8 channels over 120 blocks with masks. Each decoded result is checked exactly against the
// stored file, then for closeness to the source within a bound per quality. Last, the qualities
// are compared against each other.
TEST_P(CompressionFlow, FramesRoundTripAtEveryQuality)
{
    const TestVolume single(1, 64, 1, false);
    const TestVolume masked(2, 120, 8, true);
    const std::vector<const TestVolume*> frames = {&single, &masked};
    // The greater<float> ordering puts quality 1.0 first and 0.0 last, which the loop at the end
    // relies on. Each value is the file size and the worst relative error.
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
        // This is the worst error over both frames and every channel, so a single bound covers the
        // whole sequence.
        double worst = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            ExpectFrameMatches(Runtime(), *frames[f], stored[f], decoded[f], where + ", frame " + std::to_string(f));
            for (double error : RelativeErrors(*frames[f], decoded[f]))
                worst = std::max(worst, error);
        }
        // Calibrated on the first working build (0.064, 0.142 and 0.223 of the channel's largest
        // magnitude), with room for another driver's float rounding.
        const double bound = quality == 1.0f ? 0.1 : quality == 0.5f ? 0.22 : 0.35;
        // With the bounds above, the worst error must be at most 0.1 at quality 1, 0.22 at 0.5 and
        // 0.35 at 0; otherwise the test fails.
        EXPECT_LE(worst, bound) << where;
        sizeAndError[quality] = {sequence.bytes.size(), worst};
    }
    auto better = sizeAndError.begin();
    // `better = worse++` moves both iterators one step, so the pairs checked are (1.0, 0.5) and
    // then (0.5, 0.0).
    for (auto worse = std::next(better); worse != sizeAndError.end(); better = worse++) {
        // A better quality must give a strictly larger file and an error that is no larger.
        EXPECT_GT(better->second.first, worse->second.first) << "quality " << better->first << " against " << worse->first;
        EXPECT_LE(better->second.second, worse->second.second) << "quality " << better->first << " against " << worse->first;
    }
}

// A fault is injected into one runtime operation partway through the first frame. That frame must
// fail, the second must succeed, and the finished file must hold only the second frame, decoded
// intact.
TEST_P(CompressionFlow, ARuntimeFailureMidFrameFailsThatFrameAndTheNextOneCompresses)
{
    using Velmar::QM::Compression::Tests::FaultyLoopbackTable;
    namespace Op = Velmar::QM::Compression::Tests::Op;
    // Both attempts compress this same volume, so the file of the surviving frame can be checked
    // against it.
    const TestVolume volume(4, 100, 2, true);

    // Two frames on a fresh compressor; `arm` runs before the first one, `disarm` after it.
    auto compressTwice = [&](FaultyLoopbackTable& host, const std::function<void()>& arm, const std::function<void()>& disarm,
                             std::string* errors) {
        // A fresh host per call makes the first frame the first of a new compressor. This keeps
        // the counting run and the fault runs comparable.
        Testing::ExportsCompressionHost compression;
        EXPECT_EQ(compression.Open(host.table), VRHI_SUCCESS) << compression.FailedStep();
        std::vector<ReturnCode> statuses;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 0)
                arm();
            // The manager is seeded with a non-null pointer, so the nullptr expectation after a
            // failure shows that CompressFrame itself cleared it.
            FrameManager* manager = reinterpret_cast<FrameManager*>(&host);
            // Stderr is captured around each frame so that the runtime's error message for the
            // failed frame can be checked later.
            testing::internal::CaptureStderr();
            statuses.push_back(compression.CompressFrame(volume.Frame(), &manager, Runtime()));
            const std::string printed = testing::internal::GetCapturedStderr();
            if (attempt == 0) {
                disarm();
                if (errors != nullptr)
                    *errors = printed;
            }
            // Only a successful frame yields a manager to finish; a failed one must hand back
            // none.
            if (statuses.back() == VRHI_SUCCESS) {
                EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
            } else {
                EXPECT_EQ(manager, nullptr);
            }
        }
        Testing::HostOutput output;
        // The sequence must still finish after a failed frame; the failed frame simply leaves
        // nothing in the output.
        EXPECT_EQ(compression.FinishSequence(output), VRHI_SUCCESS);
        return std::make_pair(statuses, output.bytes);
    };

    // How many buffer creations and read-backs the first frame of a fresh compressor makes.
    uint64_t creations = 0, reads = 0;
    {
        Velmar::RHI::Testing::DeferredPipelineTable pipelines(Runtime());
        FaultyLoopbackTable counting(pipelines.Runtime());
        compressTwice(
            counting,
            [&] {
                creations = counting.Calls(Op::CreateBuffer);
                reads = counting.Calls(Op::GetBufferDataImmediately);
            },
            [&] {
                creations = counting.Calls(Op::CreateBuffer) - creations;
                reads = counting.Calls(Op::GetBufferDataImmediately) - reads;
            },
            nullptr);
    }
    // Both counts must exceed 1 so that half of each is at least 1. The fault then lands after
    // some calls of the frame have already succeeded, not on its very first call.
    ASSERT_GT(creations, 1u);
    ASSERT_GT(reads, 1u);

    struct Case {
        const char* what;
        int operation;
        ReturnCode status;
        uint64_t skip;
    };
    // The skip is half the counted calls, so the fault falls in the middle of the frame. For
    // example, 10 buffer creations give a skip of 5.
    for (const Case& c : {Case{"buffer creation", Op::CreateBuffer, VRHI_OUT_OF_DEVICE_MEMORY, creations / 2},
                          Case{"read-back", Op::GetBufferDataImmediately, VRHI_FAILED, reads / 2}}) {
        SCOPED_TRACE(c.what);
        Velmar::RHI::Testing::DeferredPipelineTable pipelines(Runtime());
        FaultyLoopbackTable host(pipelines.Runtime());
        std::string errors;
        const auto [statuses, bytes] =
            compressTwice(host, [&] { host.Fail(c.operation, c.status, c.skip); }, [&] { host.ClearFault(); }, &errors);
        EXPECT_EQ(statuses, (std::vector<ReturnCode>{VRHI_FAILED, VRHI_SUCCESS}));
        EXPECT_NE(errors.find("Kernix Runtime error: "), std::string::npos) << errors;
        // The frame after the failure is whole.
        const std::vector<FrameData> stored = ReadFrames(bytes);
        const std::vector<GpuRangeResult> decoded = DecodeThroughExports(Runtime(), bytes);
        // The failed frame is not written, so the file holds one frame, and it must match the
        // source volume.
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(decoded.size(), 1u);
        ExpectFrameMatches(Runtime(), volume, stored[0], decoded[0], c.what);
    }
}

// A stream that reports failure must make FinishSequence return VRHI_FAILED, even though the frame
// itself compressed and finished.
TEST_P(CompressionFlow, AFailingOutputStreamFailsFinishSequence)
{
    const TestVolume volume(5, 64, 1, false);
    Velmar::RHI::Testing::DeferredPipelineTable pipelines(Runtime());
    Testing::ExportsCompressionHost compression;
    ASSERT_EQ(compression.Open(pipelines.table), VRHI_SUCCESS) << compression.FailedStep();
    FrameManager* manager = nullptr;
    EXPECT_EQ(compression.CompressFrame(volume.Frame(), &manager, Runtime()), VRHI_SUCCESS) << compression.FailedStep();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
    Testing::HostOutput output;
    output.failing = true;
    EXPECT_EQ(compression.FinishSequence(output), VRHI_FAILED);
}

// Every CompressionFlow test runs once for each harness in VULKAN_HARNESSES, named through
// VulkanHarnessName.
INSTANTIATE_TEST_SUITE_P(Harnesses, CompressionFlow, VULKAN_HARNESSES, Velmar::RHI::Tests::VulkanHarnessName);

// Determinism does not depend on the device kind; one run on the standalone device with the largest
// frame of the tests.
class CompressionFlowStandalone : public Velmar::RHI::Tests::VulkanValidatedTest {
    ShortOptimization m_Budget;
};

// The same frame is compressed twice with the same runtime and table. Sizes must match, bytes 16
// to 31 must differ, and every other byte must be identical.
TEST_F(CompressionFlowStandalone, TheSameFramesGiveTheSameBytesApartFromTheIdentifier)
{
    Velmar::RHI::Tests::StandaloneVulkanRuntime runtime;
    ASSERT_EQ(runtime.Create(), VRHI_SUCCESS);
    Velmar::RHI::Testing::DeferredPipelineTable pipelines(runtime.Get());
    const auto table = pipelines.table;
    const TestVolume volume(3, 2000, 1, false);
    const CompressedSequence first = CompressThroughExports(runtime.Get(), table, {&volume}, 0.75f);
    const CompressedSequence second = CompressThroughExports(runtime.Get(), table, {&volume}, 0.75f);
    ASSERT_EQ(first.finishStatus, VRHI_SUCCESS);
    ASSERT_EQ(second.finishStatus, VRHI_SUCCESS);
    ASSERT_EQ(first.bytes.size(), second.bytes.size());
    constexpr size_t IDENTIFIER_AT = 16, IDENTIFIER_SIZE = 16;
    EXPECT_NE(first.bytes.substr(IDENTIFIER_AT, IDENTIFIER_SIZE), second.bytes.substr(IDENTIFIER_AT, IDENTIFIER_SIZE));
    EXPECT_EQ(first.bytes.substr(0, IDENTIFIER_AT), second.bytes.substr(0, IDENTIFIER_AT));
    EXPECT_TRUE(first.bytes.compare(IDENTIFIER_AT + IDENTIFIER_SIZE, std::string::npos, second.bytes, IDENTIFIER_AT + IDENTIFIER_SIZE) == 0)
        << "the frames differ";
}

// The host's stream calls back into the compressor that writes to it: a late frame's Finish and a
// second FinishSequence are refused there, and the file is the one the sequence gives without them.
TEST_F(CompressionFlowStandalone, AStreamCallingBackGetsTheFileOfTheFramesFinishedBefore)
{
    Velmar::RHI::Tests::StandaloneVulkanRuntime runtime;
    ASSERT_EQ(runtime.Create(), VRHI_SUCCESS);
    Velmar::RHI::Testing::DeferredPipelineTable pipelines(runtime.Get());
    const auto table = pipelines.table;
    const TestVolume volume(7, 64, 2, true);
    const TestVolume lateVolume(8, 48, 1, false);

    Testing::ExportsCompressionHost compression;
    ASSERT_EQ(compression.MakeFactory(table), VRHI_SUCCESS);
    ASSERT_EQ(compression.Create(), VRHI_SUCCESS);
    // The factory is released right after creation, and the field is nulled so that Close does not
    // release it again. The compressor must keep working without it.
    Velmar_QM_Compression_CompressorFactory_Release(compression.factory);
    compression.factory = nullptr;
    Compressor* compressor = compression.compressor;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);
    FrameManager* managers[2] = {};
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime.Get()), VRHI_SUCCESS);
    // Both frames are compressed inside one recording, but only the first is finished before the
    // sequence is closed.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(compression.CompressFrame((i == 0 ? volume : lateVolume).Frame(), &managers[i]), VRHI_SUCCESS);
    }
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime.Get()), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(managers[0]), VRHI_SUCCESS);

    struct CallingBack {
        std::string bytes;
        Compressor* compressor;
        FrameManager* late;
        std::vector<ReturnCode> statuses;
    } output{{}, compressor, managers[1], {}};
    OStreamCAPI record{};
    record.user_data = &output;
    // The lambda has no captures, so it converts to the plain function pointer the C stream needs.
    // The check on `statuses` keeps the re-entrant calls to the first write only.
    record.write = [](void* self, const char* data, uint64_t size) {
        auto& host = *static_cast<CallingBack*>(self);
        host.bytes.append(data, size_t(size));
        if (host.statuses.empty()) {
            host.statuses.push_back(Velmar_QM_Compression_FrameManager_Finish(host.late));
            Testing::HostOutput other;
            host.statuses.push_back(Velmar_QM_Compression_Compressor_FinishSequence(host.compressor, other.Record()));
            EXPECT_TRUE(other.bytes.empty());
        }
    };
    // This stream never reports a failure, so any refusal must come from the re-entrant calls
    // themselves.
    record.fail = [](void*) { return false; };
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, record), VRHI_SUCCESS);
    compression.Close();
    // Both the late Finish and the nested FinishSequence are refused with VRHI_INVALID_ARGUMENT
    // while the outer FinishSequence is still writing.
    EXPECT_EQ(output.statuses, (std::vector<ReturnCode>{VRHI_INVALID_ARGUMENT, VRHI_INVALID_ARGUMENT}));

    const std::vector<FrameData> stored = ReadFrames(output.bytes);
    ASSERT_EQ(stored.size(), 1u);
    uint64_t fileSize = 0;
    // Eight bytes at offset 32 are copied in host byte order and must equal the length of the
    // whole file.
    std::memcpy(&fileSize, output.bytes.data() + 32, sizeof(fileSize));
    EXPECT_EQ(fileSize, output.bytes.size()) << "the file header's size";
    const std::vector<GpuRangeResult> decoded = DecodeThroughExports(runtime.Get(), output.bytes);
    ASSERT_EQ(decoded.size(), 1u);
    ExpectFrameMatches(runtime.Get(), volume, stored[0], decoded[0], "the frame finished before");

    // A plain one-frame sequence at quality 1.0 serves as the reference. Apart from the identifier
    // bytes, the file written under callbacks must match it.
    const CompressedSequence plain = CompressThroughExports(runtime.Get(), table, {&volume}, 1.0f);
    ASSERT_EQ(plain.finishStatus, VRHI_SUCCESS);
    constexpr size_t IDENTIFIER_AT = 16, IDENTIFIER_SIZE = 16;
    ASSERT_EQ(output.bytes.size(), plain.bytes.size());
    EXPECT_EQ(output.bytes.substr(0, IDENTIFIER_AT), plain.bytes.substr(0, IDENTIFIER_AT));
    EXPECT_TRUE(output.bytes.compare(IDENTIFIER_AT + IDENTIFIER_SIZE, std::string::npos, plain.bytes,
                                     IDENTIFIER_AT + IDENTIFIER_SIZE) == 0);
}

// Batches and chunks split the work, not the result: with a block limit of 64 a frame of 700 channel
// blocks takes eleven batches (the last first) and several chunks, each continuing the bit stream where
// the previous one ended, and gives the volume of one batch and one chunk.
TEST_F(CompressionFlowStandalone, SmallBatchesAndChunksGiveTheSameVolume)
{
    Velmar::RHI::Tests::StandaloneVulkanRuntime runtime;
    ASSERT_EQ(runtime.Create(), VRHI_SUCCESS);
    const TestVolume volume(6, 280, 5, true);
    // More than 640 channel blocks with a limit of 64 forces at least eleven batches; for example,
    // 641 blocks give eleven.
    ASSERT_GT(volume.Frame().channelBlockCount, 640u);
    const CompressFrameDesc desc{&volume.Frame()};
    FrameFacts facts;
    ASSERT_EQ(ValidateFrame(&desc, &facts), VRHI_SUCCESS);
    const SparseVolumeSource source = MakeSparseVolumeSource(volume.Frame(), facts);
    // More than two chunks ensures the bit stream is actually continued across chunk borders.
    ASSERT_GT(BuildBlockChunks(source, 64).size(), 2u);
    std::vector<CompressedVolume> volumes;
    for (uint32_t limit : {BLOCK_CHUNK_LIMIT, 64u}) {
        KernelRuntime kernels(runtime.Get());
        ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime.Get()), VRHI_SUCCESS);
        volumes.push_back(CompressSparseVolume(kernels.backend, kernels.context, source, QualitySettings{}, {}, limit));
        ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime.Get()), VRHI_SUCCESS);
        // After each compression the backend must hold no live tensors, which shows every
        // intermediate tensor was released.
        EXPECT_EQ(kernels.backend.LiveTensorCount(), 0u);
    }
    // All five output lists must match between the two limits, word for word and bit for bit.
    EXPECT_EQ(volumes[1].dataWords, volumes[0].dataWords);
    EXPECT_EQ(volumes[1].blockBitCountBitstream, volumes[0].blockBitCountBitstream);
    EXPECT_EQ(volumes[1].channelBitOffset, volumes[0].channelBitOffset);
    EXPECT_EQ(volumes[1].huffmanTreeBitstream, volumes[0].huffmanTreeBitstream);
    EXPECT_EQ(volumes[1].coefficientReorderBitstream, volumes[0].coefficientReorderBitstream);
}

// The worker that sizes the output lists: joined on every path, its failure carried to the caller.
TEST(RamAllocationThread, AFailedAllocationReachesTheCallerAsOutOfMemory)
{
    CompressedVolume volume;
    // A size too large to allocate makes the worker fail, and Join must rethrow that failure as
    // std::bad_alloc.
    RamAllocationThread thread(volume, uint64_t(1) << 53, 1);
    EXPECT_THROW(thread.Join(), std::bad_alloc);
}

// The thread is destroyed without Join while an exception unwinds. The runtime_error must still
// reach EXPECT_THROW, so the destructor has to end the worker itself.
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
    // The expected size is 512 per unit of the first argument plus 6 per unit of the second: 512 ×
    // 1000 + 6 × 10 = 512060.
    EXPECT_EQ(volume.dataWords.size(), 512u * 1000 + 6 * 10);
    EXPECT_EQ(volume.blockBitCountBitstream.size(), 10u);
    EXPECT_EQ(volume.channelBitOffset.size(), 1000u);
}

} // namespace
