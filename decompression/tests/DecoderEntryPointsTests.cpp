/*
 * Tests the C entry points that create, release and describe decoders. The fixture writes sequence
 * bytes to uniquely named temporary files, removes them afterwards and checks that
 * DecoderRegistry, which counts only decoders made from a path, is empty again. The cases cover
 * the status mapping for mutated files, bad paths and arguments, unusable or throwing host
 * streams, independent decoders on one file, concurrent opens and releases on several threads, and
 * a frame read failure that must not affect later frames. Failing calls are checked to leave the
 * out pointer at the UNTOUCHED sentinel.
 */
#include "DecoderRegistry.h"
#include "SequenceTestSupport.h"

#include <Velmar/VelmarDecompression.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>
#include <unistd.h>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;
using Velmar::QM::Decompression::DecoderRegistry;

// Never a real decoder: shows that failures leave the out pointer alone.
VelmarFileDecoder* const UNTOUCHED = reinterpret_cast<VelmarFileDecoder*>(uintptr_t{0x1234});

class DecoderEntryPoints : public testing::Test {
protected:
    std::string WriteFile(const std::string& bytes)
    {
        // The process id and the running file count keep names distinct across test processes
        // sharing the temp directory and within one test.
        const std::string path = testing::TempDir() + "velmar_decoder_" + std::to_string(getpid()) + "_" +
                                 std::to_string(m_Paths.size()) + ".vxs";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // any decoder opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_Paths.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (const std::string& path : m_Paths)
            std::filesystem::remove(path);
        // Runs after every test of the fixture, so each path decoder a test makes must be released
        // before it ends.
        EXPECT_EQ(DecoderRegistry::GetEntryCount(), 0u) << "every decoder made was released";
    }

private:
    std::vector<std::string> m_Paths;
};

// Each StatusCase mutates the small two-frame file and names the DecoderStatus and return code the
// mutation must produce.
class DecoderStatusCodes : public DecoderEntryPoints, public testing::WithParamInterface<StatusCase> {};

TEST_P(DecoderStatusCodes, BothEntryPointsMapTheStatus)
{
    std::string bytes = SmallTwoFrameFile();
    GetParam().mutate(bytes);
    // The expected return code is first checked against the mapping itself, so a wrong table entry
    // and a wrong entry point fail separately.
    EXPECT_EQ(QM::Decompression::DecoderStatusToReturnCode(GetParam().status), GetParam().returnCode);

    HostIStream stream(bytes);
    VelmarFileDecoder* fromStream = UNTOUCHED;
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(&stream, &fromStream), GetParam().returnCode);

    VelmarFileDecoder* fromPath = UNTOUCHED;
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoder(WriteFile(bytes).c_str(), &fromPath), GetParam().returnCode);

    if (GetParam().returnCode == VRHI_SUCCESS) {
        EXPECT_NE(fromStream, UNTOUCHED);
        EXPECT_NE(fromPath, UNTOUCHED);
        EXPECT_EQ(fromStream->GetStatus(), DecoderStatus::Ok);
        // Only one entry although two decoders are open: the stream decoder is not registered.
        EXPECT_EQ(DecoderRegistry::GetEntryCount(), 1u) << "only the decoder made from a path";
        Velmar_QM_Decompression_ReleaseDecoder(fromStream);
        Velmar_QM_Decompression_ReleaseDecoder(fromPath);
    } else {
        EXPECT_EQ(fromStream, UNTOUCHED);
        EXPECT_EQ(fromPath, UNTOUCHED);
        EXPECT_EQ(DecoderRegistry::GetEntryCount(), 0u);
    }
}

// Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, DecoderStatusCodes, testing::ValuesIn(SequenceStatusCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecoderStatusMapping, UnknownValuesAreFailures)
{
    // The value 6 cast from an integer and Count both fall to VRHI_FAILED; Count also does so for
    // FrameReadStatus.
    EXPECT_EQ(QM::Decompression::DecoderStatusToReturnCode(static_cast<DecoderStatus>(6)), VRHI_FAILED);
    EXPECT_EQ(QM::Decompression::DecoderStatusToReturnCode(DecoderStatus::Count), VRHI_FAILED);
    EXPECT_EQ(QM::Decompression::FrameReadStatusToReturnCode(FrameReadStatus::Ok), VRHI_SUCCESS);
    EXPECT_EQ(QM::Decompression::FrameReadStatusToReturnCode(FrameReadStatus::ReadError), VRHI_FILE_READ_FAILED);
    EXPECT_EQ(QM::Decompression::FrameReadStatusToReturnCode(FrameReadStatus::InvalidFrame), VRHI_INVALID_FILE);
    EXPECT_EQ(QM::Decompression::FrameReadStatusToReturnCode(FrameReadStatus::Count), VRHI_FAILED);
}

TEST_F(DecoderEntryPoints, MissingPathIsFileOpenFailed)
{
    VelmarFileDecoder* decoder = UNTOUCHED;
    // A path that does not exist fails at open, before any format check.
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoder("/nonexistent/velmar/sequence.vxs", &decoder), VRHI_FILE_OPEN_FAILED);
    EXPECT_EQ(decoder, UNTOUCHED);
}

// Linux opens a directory as a file that fails on the first read; Windows refuses to open it.
#if defined(_WIN32)
constexpr ReturnCode DIRECTORY_STATUS = VRHI_FILE_OPEN_FAILED;
#else
constexpr ReturnCode DIRECTORY_STATUS = VRHI_FILE_READ_FAILED;
#endif

TEST_F(DecoderEntryPoints, DirectoryIsAnOpenOrReadFailureNotAnInvalidFile)
{
    VelmarFileDecoder* decoder = UNTOUCHED;
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoder(testing::TempDir().c_str(), &decoder), DIRECTORY_STATUS);
    EXPECT_EQ(decoder, UNTOUCHED);
}

TEST_F(DecoderEntryPoints, NullArgumentsAreInvalid)
{
    const std::string path = WriteFile(SmallTwoFrameFile());
    HostIStream stream(SmallTwoFrameFile());
    VelmarFileDecoder* decoder = UNTOUCHED;
    // Either null argument gives VRHI_INVALID_ARGUMENT, and the valid stream is never read.
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoder(nullptr, &decoder), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoder(path.c_str(), nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(nullptr, &decoder), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(&stream, nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(decoder, UNTOUCHED);
    EXPECT_EQ(stream.readCalls, 0u);
}

TEST_F(DecoderEntryPoints, UnusableHostStreamIsRefusedUnread)
{
    struct Row {
        const char* name;
        bool fail, bad, eof, failTellg;
    };
    // One row per unusable condition: the failbit, the badbit, end of file, and a tellg that
    // fails; each must be refused with VRHI_FILE_READ_FAILED and zero reads.
    const Row rows[] = {{"Failed", true, false, false, false}, {"Bad", false, true, false, false},
                        {"EndOfFile", false, false, true, false}, {"TellgFails", false, false, false, true}};
    for (const Row& row : rows) {
        HostIStream stream(SmallTwoFrameFile());
        stream.SetState(row.fail, row.bad, row.eof);
        stream.failTellg = row.failTellg;
        VelmarFileDecoder* decoder = UNTOUCHED;
        EXPECT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(&stream, &decoder), VRHI_FILE_READ_FAILED) << row.name;
        EXPECT_EQ(decoder, UNTOUCHED) << row.name;
        EXPECT_EQ(stream.readCalls, 0u) << row.name;
    }
}

// A host stream is host code: whatever it throws stays on this side of the C boundary.
TEST_F(DecoderEntryPoints, ExceptionsFromHostStreamBecomeReturnCodes)
{
    // Reports a good stream at offset 0, so creation reaches read(), which throws bad_alloc or
    // runtime_error.
    struct ThrowingStream final : Legacy::IStream {
        explicit ThrowingStream(bool outOfMemory) : m_OutOfMemory(outOfMemory) {}
        void read(char*, uint64_t) override
        {
            if (m_OutOfMemory)
                throw std::bad_alloc();
            throw std::runtime_error("host failure");
        }
        bool fail() const override { return false; }
        bool good() const override { return true; }
        bool bad() const override { return false; }
        bool eof() const override { return false; }
        void seekg(uint64_t) override {}
        uint64_t tellg() override { return 0; }
        uint64_t gcount() const override { return 0; }
        bool m_OutOfMemory;
    };
    for (bool outOfMemory : {true, false}) {
        ThrowingStream stream(outOfMemory);
        VelmarFileDecoder* decoder = UNTOUCHED;
        // bad_alloc becomes VRHI_OUT_OF_HOST_MEMORY and any other exception becomes VRHI_FAILED.
        EXPECT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(&stream, &decoder),
                  outOfMemory ? VRHI_OUT_OF_HOST_MEMORY : VRHI_FAILED);
        EXPECT_EQ(decoder, UNTOUCHED);
    }
}

TEST_F(DecoderEntryPoints, DecodersFromOnePathAreIndependent)
{
    const std::string path = WriteFile(SmallTwoFrameFile());
    VelmarFileDecoder* first = nullptr;
    VelmarFileDecoder* second = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_CreateDecoder(path.c_str(), &first), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Decompression_CreateDecoder(path.c_str(), &second), VRHI_SUCCESS);
    EXPECT_NE(first, second);
    // Two handles for one path make two registry entries.
    EXPECT_EQ(DecoderRegistry::GetEntryCount(), 2u);

    FrameData frame;
    ASSERT_EQ(first->ReadFrame(1, frame), FrameReadStatus::Ok);
    // Released after reading, to show that the second decoder's reads of both frames do not depend
    // on the first.
    Velmar_QM_Decompression_ReleaseDecoder(first);
    EXPECT_EQ(DecoderRegistry::GetEntryCount(), 1u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(second->ReadFrame(i, frame), FrameReadStatus::Ok) << i;
    Velmar_QM_Decompression_ReleaseDecoder(second);
}

// Hosts open and release decoders on several threads at once, from one file, from two, and from
// their own streams, while other decoders stay open and are read.
TEST_F(DecoderEntryPoints, ThreadsOpenAndReleaseDecodersAtOnce)
{
    constexpr uint32_t THREADS = 4;
    // 4 threads by 2500 rounds gives 10000 create calls.
    constexpr uint32_t ROUNDS = 2500;
    const std::string bytes = SmallTwoFrameFile();
    const std::string paths[2] = {WriteFile(bytes), WriteFile(bytes)};
    std::atomic<uint32_t> failures{0};
    auto host = [&](uint32_t t) {
        // Keeps each private stream beside its decoder, since the stream must outlive the decoder
        // until release.
        struct Open {
            VelmarFileDecoder* decoder;
            std::unique_ptr<HostIStream> stream;
        };
        std::deque<Open> open;
        for (uint32_t i = 0; i < ROUNDS; ++i) {
            Open next{nullptr, nullptr};
            ReturnCode status = VRHI_FAILED;
            // Thread 0 uses a private stream in rounds 0, 8, 16 and so on; thread 1 in rounds 7,
            // 15 and so on. Other rounds open one of the two files, chosen by (i + t) % 2.
            if ((i + t) % 8 == 0) {
                next.stream = std::make_unique<HostIStream>(bytes);
                status = Velmar_QM_Decompression_CreateDecoderFromStream(next.stream.get(), &next.decoder);
            } else {
                status = Velmar_QM_Decompression_CreateDecoder(paths[(i + t) % 2].c_str(), &next.decoder);
            }
            if (status != VRHI_SUCCESS) {
                ++failures;
                continue;
            }
            open.push_back(std::move(next));
            FrameData frame;
            // Every sixteenth round reads frame 1 from the oldest decoder still open, while other
            // threads open and release theirs.
            if (i % 16 == 0 && open.front().decoder->ReadFrame(1, frame) != FrameReadStatus::Ok)
                ++failures;
            // At most three decoders stay open between rounds, so each release follows the fourth
            // open.
            if (open.size() > 3) {
                Velmar_QM_Decompression_ReleaseDecoder(open.front().decoder);
                open.pop_front();
            }
        }
        // Releases the rest so the fixture's registry check finds it empty.
        for (Open& o : open)
            Velmar_QM_Decompression_ReleaseDecoder(o.decoder);
    };
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; ++t)
        threads.emplace_back(host, t);
    for (std::thread& thread : threads)
        thread.join();
    // Any failed create or read in any thread counts once here.
    EXPECT_EQ(failures.load(), 0u);
}

TEST_F(DecoderEntryPoints, ReleaseLeavesHostStreamUsableAndIgnoresNull)
{
    // Releasing null must be a no-op.
    Velmar_QM_Decompression_ReleaseDecoder(nullptr);
    const std::string bytes = SmallTwoFrameFile();
    HostIStream stream(bytes);
    VelmarFileDecoder* decoder = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(&stream, &decoder), VRHI_SUCCESS);
    // A stream decoder leaves the registry empty.
    EXPECT_EQ(DecoderRegistry::GetEntryCount(), 0u);
    Velmar_QM_Decompression_ReleaseDecoder(decoder);
    // Releasing the decoder must not close or break the host stream: it still seeks and reads the
    // first eight bytes of the file.
    stream.seekg(0);
    char magic[8];
    stream.read(magic, 8);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(Peek<uint64_t>(std::string(magic, 8), 0), 0x71B9A5DBB71B9AA1ull);
}

// One broken frame of a file opened by path must not fail the reads of the valid frames after it.
TEST_F(DecoderEntryPoints, FailedFrameReadDoesNotPoisonTheFileStream)
{
    std::string bytes = SmallTwoFrameFile();
    const FileLayout layout(bytes);
    // Overwrites the first entry of the frame offset table with 2^30 = 1073741824; frame 0's read
    // is expected to fail with ReadError while frame 1 still reads.
    Patch(bytes, layout.frameOffsetTable, uint64_t{1} << 30);
    VelmarFileDecoder* decoder = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_CreateDecoder(WriteFile(bytes).c_str(), &decoder), VRHI_SUCCESS);
    FrameData frame;
    EXPECT_EQ(decoder->ReadFrame(0, frame), FrameReadStatus::ReadError);
    EXPECT_EQ(decoder->ReadFrame(1, frame), FrameReadStatus::Ok);
    FrameHeaderInfo header;
    // Header reads follow the same rule as frame reads: the patched frame fails and the next one
    // succeeds.
    EXPECT_EQ(decoder->ReadFrameHeader(0, header), FrameReadStatus::ReadError);
    EXPECT_EQ(decoder->ReadFrameHeader(1, header), FrameReadStatus::Ok);
    Velmar_QM_Decompression_ReleaseDecoder(decoder);
}

TEST(DecoderVersionExports, ReportVersionAndLeaveArgumentAlone)
{
    const Version version = Velmar_QM_Decompression_GetVersion();
    // The library version must read 0.9.36.0.
    EXPECT_EQ(version.major, 0u);
    EXPECT_EQ(version.minor, 9u);
    EXPECT_EQ(version.patch, 36u);
    EXPECT_EQ(version.build, 0u);
    Version untouched{7, 7, 7, 7};
    // GetFileFormatVersion reports success without writing to its argument, and it accepts null
    // too.
    EXPECT_EQ(Velmar_QM_Decompression_GetFileFormatVersion(&untouched), VRHI_SUCCESS);
    EXPECT_EQ(untouched.major, 7u);
    EXPECT_EQ(untouched.build, 7u);
    EXPECT_EQ(Velmar_QM_Decompression_GetFileFormatVersion(nullptr), VRHI_SUCCESS);
}

} // namespace
} // namespace Velmar::Test
