// Real sequence files decoded the way a host does it: the standalone Vulkan runtime made through the
// RHI exports, a host runtime table whose entries call those exports handed to the decompressor
// factory's UseRHI, host buffers made through the same runtime, and per range of spatial blocks a
// recording around DecompressFrame before the buffers are read back. Checked against the CPU reference.
#include "DecodeReference/ExportsDecodeHost.h"
#include "DecodeReference/KernelFixtures.h"
#include "DecodeReference/RangeExpectations.h"
#include "DecodeReference/ReferenceDecoder.h"
#include "DecodeReference/SequenceFile.h"

#include "VulkanTesting/VulkanValidationLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

using namespace Velmar::QM::Decompression::KernelTests;
using namespace Velmar::RHI;
using namespace Velmar::QM::Decompression;

// The shared host, reporting through gtest: each test's own file, fetches and ranges expected to work.
class HostSession : public ExportsDecodeHost {
public:
    // Writes the frames as a sequence file and opens it on a standalone Vulkan runtime.
    void Open(const std::vector<FrameData>& frames, uint64_t memoryLimit = LAVAPIPE_RESOURCE_LIMIT,
              const std::string& tag = "")
    {
        const std::string name = std::string("kernels-") + testing::UnitTest::GetInstance()->current_test_info()->name() + tag;
        ASSERT_EQ(OpenFile(testing::TempDir(), name, frames, memoryLimit), VRHI_SUCCESS) << FailedStep();
    }

    CompressedFrameContainer* Fetch(uint32_t frame)
    {
        CompressedFrameContainer* container = nullptr;
        EXPECT_EQ(FetchFrame(float(frame), &container), VRHI_SUCCESS);
        return container;
    }

    // One range: record, submit, read the three buffers back. The status is DecompressFrame's.
    ReturnCode Decode(CompressedFrameContainer* frame, uint64_t first, uint64_t count, GpuRangeResult& out)
    {
        const ReturnCode status = DecompressRange(frame, first, count, out);
        if (status != VRHI_SUCCESS) {
            EXPECT_STREQ(FailedStep(), "DecompressFrame") << status;
        }
        return status;
    }
};

class HostDecode : public Velmar::RHI::Tests::VulkanValidatedTest, protected HostSession {
protected:
    void TearDown() override
    {
        Close();
        Velmar::RHI::Tests::VulkanValidatedTest::TearDown();
    }
};

TEST_F(HostDecode, EveryFixtureFrameMatchesTheReference)
{
    std::vector<FrameData> frames;
    std::vector<std::string> names;
    for (const NamedFixture& fixture : FixtureCatalog()) {
        frames.push_back(WriteFrame(fixture.spec));
        names.push_back(fixture.name);
    }
    ASSERT_NO_FATAL_FAILURE(Open(frames));
    for (uint32_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(names[f]);
        CompressedFrameContainer* container = Fetch(f);
        ASSERT_NE(container, nullptr);
        GpuRangeResult got;
        ASSERT_EQ(Decode(container, 0, frames[f].header.spatialBlockCount, got), VRHI_SUCCESS);
        ExpectRangeMatches(frames[f], 0, frames[f].header.spatialBlockCount, got, false);
        Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
    }
}

// Ranges of 1, 7 and odd sizes at unaligned starts decode to exactly what the whole frame gives, and
// a host limited to a few spatial blocks per submit walks the frame range by range.
TEST_F(HostDecode, PartialRangesEqualTheWholeFrame)
{
    const FrameData frame = WriteFrame(FixtureByName("RandomShuffled"));
    const uint32_t n = frame.header.spatialBlockCount;
    ASSERT_NO_FATAL_FAILURE(Open({frame}, 3 * 1024 * 9)); // nine spatial blocks of three channels per submit
    ASSERT_EQ(MaxPerSubmit().maxSpatialBlocks, 9u);
    CompressedFrameContainer* container = Fetch(0);
    ASSERT_NE(container, nullptr);

    std::vector<uint32_t> spatial;
    std::vector<uint32_t> info;
    std::vector<uint16_t> data;
    for (uint32_t first = 0; first < n; first += 9) {
        const uint32_t count = std::min(9u, n - first);
        GpuRangeResult part;
        ASSERT_EQ(Decode(container, first, count, part), VRHI_SUCCESS);
        ExpectRangeMatches(frame, first, count, part, false);
        spatial.insert(spatial.end(), part.spatialBlockInfo.begin(), part.spatialBlockInfo.end());
        info.insert(info.end(), part.channelBlockInfo.begin(), part.channelBlockInfo.end());
        data.insert(data.end(), part.channelBlockData.begin(), part.channelBlockData.end());
    }
    ASSERT_EQ(info.size(), frame.header.channelBlockCount);

    struct Range {
        uint32_t first, count;
    };
    for (const Range& r : {Range{0, 1}, Range{n - 1, 1}, Range{3, 7}, Range{17, 5}, Range{30, 9}, Range{51, 3}}) {
        GpuRangeResult part;
        ASSERT_EQ(Decode(container, r.first, r.count, part), VRHI_SUCCESS) << r.first << "+" << r.count;
        for (uint32_t i = 0; i < 3 * r.count; ++i)
            ASSERT_EQ(part.spatialBlockInfo[i], spatial[3 * r.first + i]) << r.first << "+" << r.count;
        for (uint32_t k = 0; k < part.channelBlocksCount; ++k) {
            const size_t w = part.firstChannelBlockIndex + k;
            EXPECT_EQ(part.channelBlockInfo[k], info[w]);
            for (uint32_t e = 0; e < BLOCK_ELEMENTS; ++e)
                ASSERT_EQ(part.channelBlockData[size_t(k) * BLOCK_ELEMENTS + e], data[w * BLOCK_ELEMENTS + e])
                    << r.first << "+" << r.count << " block " << w;
        }
    }
    Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
}

// A host that fails to open names the step, releases what it made (Close twice is harmless) and opens
// again; a refused range names DecompressFrame and leaves its recording closed for the next range.
TEST_F(HostDecode, FailedStepsAreNamedAndTheHostOpensAgain)
{
    const FrameData frame = WriteFrame(FixtureByName("RandomShuffled"));
    const std::string temp = testing::TempDir();
    struct Case {
        std::string directory;
        uint64_t memoryLimit;
        ReturnCode status;
        const char* step;
    };
    for (const Case& c : {Case{"/nonexistent-velmar-directory/", LAVAPIPE_RESOURCE_LIMIT, VRHI_FAILED, "WriteFile"},
                          Case{temp, 1, VRHI_INVALID_PARAMETERS, "Decompressor_Initialize"}}) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(OpenFile(c.directory, "kernels-failing", {frame}, c.memoryLimit), c.status);
        EXPECT_STREQ(FailedStep(), c.step);
        const std::string path = Path();
        Close();
        Close();
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }

    ASSERT_NO_FATAL_FAILURE(Open({frame}));
    CompressedFrameContainer* container = Fetch(0);
    ASSERT_NE(container, nullptr);
    const uint32_t n = frame.header.spatialBlockCount;
    GpuRangeResult got;
    EXPECT_EQ(DecompressRange(container, n, 1, got), VRHI_INVALID_PARAMETERS);
    EXPECT_STREQ(FailedStep(), "DecompressFrame");
    ASSERT_EQ(Decode(container, 0, n, got), VRHI_SUCCESS);
    ExpectRangeMatches(frame, 0, n, got, false);
    Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
}

// Ranges of spatial blocks without channel blocks, inside a frame that has some, still write their
// spatial-block words. Each range writes other words at the start of the output than the one before.
TEST_F(HostDecode, RangesOfEmptySpatialBlocksWriteTheirWords)
{
    const FrameData frame = WriteFrame(FixtureByName("EmptySpatialBlocks"));
    ASSERT_NO_FATAL_FAILURE(Open({frame}));
    CompressedFrameContainer* container = Fetch(0);
    ASSERT_NE(container, nullptr);
    struct Range {
        uint32_t first, count, channelBlocks;
    };
    for (const Range& r : {Range{1, 3, 4}, Range{2, 2, 0}, Range{4, 1, 2}, Range{5, 1, 0}, Range{0, 1, 0}, Range{3, 2, 2}}) {
        GpuRangeResult part;
        ASSERT_EQ(Decode(container, r.first, r.count, part), VRHI_SUCCESS) << r.first << "+" << r.count;
        EXPECT_EQ(part.channelBlocksCount, r.channelBlocks) << r.first << "+" << r.count;
        ExpectRangeMatches(frame, r.first, r.count, part, false);
    }
    Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
}

// Frames that pass the file's checks but carry garbage codes: a status or garbage voxels, never a
// crash, a hang or a validation message.
TEST_F(HostDecode, GarbageCodesGiveStatusesOrGarbage)
{
    std::vector<FrameData> frames;
    uint32_t seed = 11;
    for (const NamedFixture& fixture : FixtureCatalog())
        for (bool trees : {false, true})
            frames.push_back(Garble(WriteFrame(fixture.spec), ++seed, trees));
    ASSERT_NO_FATAL_FAILURE(Open(frames));
    for (uint32_t f = 0; f < frames.size(); ++f) {
        CompressedFrameContainer* container = Fetch(f);
        ASSERT_NE(container, nullptr);
        const uint32_t n = frames[f].header.spatialBlockCount;
        GpuRangeResult got;
        const ReturnCode whole = Decode(container, 0, n, got);
        EXPECT_TRUE(whole == VRHI_SUCCESS || whole == VRHI_INVALID_FILE) << whole;
        if (n > 2) {
            const ReturnCode part = Decode(container, 1, n - 2, got); // headers decoded on the host
            EXPECT_TRUE(part == VRHI_SUCCESS || part == VRHI_INVALID_FILE) << part;
        }
        Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
    }
}

// 70000 channel blocks: two clear and two inverse-DCT dispatches.
TEST_F(HostDecode, MoreChannelBlocksThanOneDispatchTakes)
{
    const FrameSpec spec = SeventyThousandChannelBlocks(6);
    const FrameData frame = WriteFrame(spec);
    ASSERT_NO_FATAL_FAILURE(Open({frame}));
    CompressedFrameContainer* container = Fetch(0);
    ASSERT_NE(container, nullptr);
    GpuRangeResult got;
    ASSERT_EQ(Decode(container, 0, 8750, got), VRHI_SUCCESS);
    ASSERT_EQ(got.channelBlocksCount, 70000u);
    const ReferenceRange expected = DecodeRange(frame, 0, 8750, false);
    for (uint32_t k : {0u, 4242u, 65534u, 65535u, 65536u, 69999u}) {
        ReferenceChannelBlock cb = expected.channelBlocks[k];
        cb.maxCode = ReconstructBlock(cb.coded, cb.scaleCode, MakeChannelVector(frame.header.channels[cb.channel]),
                                      frame.coefficientReorderBitstream, cb.voxels);
        ExpectBlockMatches(frame, cb, got, k, "block " + std::to_string(k));
    }
    Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
}

// Two hosts on two threads, each with its own RHI factory and runtime on the one standalone device,
// decode exactly what they decode alone, and neither waits for the other forever: with a file each
// (decoders opened and released at once), and over one decoder, whose mappers fetch one at a time.
TEST_F(HostDecode, TwoThreadsDecodeAsTheyDoAlone)
{
    const FrameData frames[2] = {WriteFrame(RandomFrame(41, 700, 3, true)), WriteFrame(RandomFrame(42, 500, 2, false))};
    constexpr uint32_t ROUNDS = 6;
    const std::string shared = testing::TempDir() + "kernels-two-threads-" + std::to_string(getpid()) + ".vxs";
    ASSERT_TRUE(std::ofstream(shared, std::ios::binary) << EncodeSequence({frames[0], frames[1]}));

    for (const bool oneDecoder : {false, true}) {
        SCOPED_TRACE(oneDecoder ? "one decoder" : "a file each");
        VelmarFileDecoder* decoder = nullptr;
        if (oneDecoder) {
            ASSERT_EQ(Velmar_QM_Decompression_CreateDecoder(shared.c_str(), &decoder), VRHI_SUCCESS);
        }
        std::mutex fetches;
        // Whole frame, then halves: recordings, submissions and read-backs of the two threads interleave.
        auto decodeFrame = [&](uint32_t f, std::vector<GpuRangeResult>& results) {
            HostSession host;
            if (oneDecoder) {
                EXPECT_EQ(host.OpenDecoder(decoder), VRHI_SUCCESS) << host.FailedStep();
            } else {
                host.Open({frames[f]}, LAVAPIPE_RESOURCE_LIMIT, "-" + std::to_string(f));
            }
            CompressedFrameContainer* frame = nullptr;
            {
                std::unique_lock<std::mutex> lock(fetches, std::defer_lock);
                if (oneDecoder)
                    lock.lock();
                frame = host.Fetch(oneDecoder ? f : 0);
            }
            if (frame == nullptr)
                return;
            const uint64_t n = frames[f].header.spatialBlockCount;
            for (uint32_t round = 0; round < ROUNDS; ++round) {
                const uint64_t first = round % 3 == 2 ? n / 2 : 0;
                const uint64_t count = round % 3 == 0 ? n : (round % 3 == 1 ? n / 2 : n - n / 2);
                GpuRangeResult result;
                EXPECT_EQ(host.Decode(frame, first, count, result), VRHI_SUCCESS);
                results.push_back(std::move(result));
            }
            Velmar_QM_Decompression_CompressedFrameContainer_Release(frame);
        };
        std::vector<GpuRangeResult> alone[2], together[2];
        decodeFrame(0, alone[0]);
        decodeFrame(1, alone[1]);
        for (uint32_t f = 0; f < 2; ++f)
            if (!alone[f].empty())
                ExpectRangeMatches(frames[f], 0, frames[f].header.spatialBlockCount, alone[f][0], false);
        std::thread second([&] { decodeFrame(1, together[1]); });
        decodeFrame(0, together[0]);
        second.join();
        Velmar_QM_Decompression_ReleaseDecoder(decoder);

        for (uint32_t f = 0; f < 2; ++f) {
            ASSERT_EQ(together[f].size(), ROUNDS);
            ASSERT_EQ(alone[f].size(), ROUNDS);
            for (uint32_t round = 0; round < ROUNDS; ++round) {
                SCOPED_TRACE("frame " + std::to_string(f) + " round " + std::to_string(round));
                const GpuRangeResult& a = alone[f][round];
                const GpuRangeResult& t = together[f][round];
                EXPECT_GT(a.channelBlocksCount, 0u);
                EXPECT_EQ(t.channelBlocksCount, a.channelBlocksCount);
                EXPECT_EQ(t.spatialBlockInfo, a.spatialBlockInfo);
                EXPECT_EQ(t.channelBlockInfo, a.channelBlockInfo);
                EXPECT_EQ(t.channelBlockData, a.channelBlockData);
            }
        }
    }
    std::filesystem::remove(shared);
}

} // namespace
