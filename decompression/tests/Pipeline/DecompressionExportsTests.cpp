/*
 * Drives the decompression library only through its exported C functions. A two-frame sequence is
 * encoded and opened as a decoder over a host stream. A factory is given that decoder and the
 * recording runtime table, and the decompressor it creates is initialised, given three host
 * buffers and asked to decode part of a frame. The calls follow the order the API needs: factory
 * setup, Create, Initialize, RegisterResources, the format mapper and its frame containers, then
 * DecompressFrame. RuntimeTrace records every runtime call and upload, so the tests can check
 * sizes, ranges and release order. The second test walks the refusals along the same path: missing
 * inputs, a broken decoder, memory limits and an unsupported graphics API.
 */
#include <Velmar/VelmarDecompression.h>

#include "Pipeline/PipelineBytecode.h"
#include "SequenceTestSupport.h"
#include "Support/DecompressorFixture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace Velmar::QM::Decompression {
namespace {

using namespace Testing;

// The host's road through the C API: a file written by the encoder, opened from a host stream,
// decoded range by range into three host buffers on a host runtime table.
class DecompressionExports : public testing::Test {
protected:
    RecordingRuntimeTable host;
    // Records each call made through host's table as a text line, and each buffer upload, so a
    // test can clear them and compare only what one step did.
    RuntimeTrace trace{host};
    VelmarFileDecoder* decoder = nullptr;
    std::unique_ptr<Velmar::Test::HostIStream> stream;
    // Kept so the words uploaded to CompressedData can be compared with the frame data the encoder
    // was given.
    std::vector<FrameData> frames;

    // Installs STAND_IN_BYTECODE as the Vulkan kernels so Initialize can compile its pipelines;
    // TearDown passes nullptr so the override does not carry into other tests.
    void SetUp() override { OverridePipelineBytecode(RHI::GFXAPI::Vulkan, &STAND_IN_BYTECODE); }

    void TearDown() override
    {
        // Runs after every test, so a test only releases the objects it made beyond the decoder.
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
        OverridePipelineBytecode(RHI::GFXAPI::Vulkan, nullptr);
    }

    void OpenSequence()
    {
        // The first frame has five spatial blocks holding 2, 1, 3, 2 and 1 channel blocks (nine in
        // all); the second has two spatial blocks of one channel block each.
        frames = {BuildFrame({2, 1, 3, 2, 1}, 3), BuildFrame({1, 1}, 2)};
        const Velmar::Test::EncodedSequence encoded = Velmar::Test::EncodeSequence(frames, Velmar::Test::MakeEncodeInfo({{"author", "test"}}));
        ASSERT_TRUE(encoded.finished);
        stream = std::make_unique<Velmar::Test::HostIStream>(encoded.bytes);
        // The stream is kept in the fixture, so it lives as long as the decoder, which TearDown
        // releases.
        ASSERT_EQ(Velmar_QM_Decompression_CreateDecoderFromStream(stream.get(), &decoder), VRHI_SUCCESS);
    }
};

TEST_F(DecompressionExports, DecodeARangeOfAFileThroughTheCAPI)
{
    OpenSequence();
    DecompressorFactory* factory = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_CreateDecompressorFactory(&factory), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, decoder), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_UseRHI(factory, host.table), VRHI_SUCCESS);
    // The table went by value: the library keeps calling the entries it copied.
    host.table = RHI::RHIRuntimeVT{};
    Decompressor* decompressor = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_SUCCESS);
    // The runtime made from the table outlives the factory: the decompressor still uses it.
    Velmar_QM_Decompression_DecompressorFactory_Release(factory);

    // Requirements and the per-submit maximum are only filled by Initialize, so before it they
    // compare equal to a zeroed struct.
    const DecompressorResourcesRequirements before = Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(decompressor);
    const DecompressorResourcesRequirements zero{};
    EXPECT_EQ(std::memcmp(&before, &zero, sizeof(zero)), 0);
    EXPECT_EQ(Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(decompressor).maxSpatialBlocks, 0u);

    ASSERT_EQ(Velmar_QM_Decompression_Decompressor_Initialize(decompressor), VRHI_SUCCESS);
    const DecompressorResourcesRequirements r = Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(decompressor);
    // Sized to the largest frame, the first one: 9 channel blocks of 1024 bytes, 5 spatial blocks
    // of 12 bytes and 9 channel blocks of 4 bytes.
    EXPECT_EQ(r.decompressionPerChannelBlockData.size, 9u * 1024);
    EXPECT_EQ(r.decompressionPerSpatialBlockInfo.size, 5u * 12);
    EXPECT_EQ(r.decompressionPerChannelBlockInfo.size, 9u * 4);
    // The default limit with three channels gives 699050 spatial blocks, as in the helper's
    // DefaultThreeChannels case.
    EXPECT_EQ(Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(decompressor).maxSpatialBlocks, 699050u);

    const DecompressorResources buffers{FakeHostBuffer(0xDA7A0000), FakeHostBuffer(0xC1F00000), FakeHostBuffer(0x5B1F0000)};
    // Registration is only accepted after a successful Initialize; the trace gives each fake
    // pointer a name.
    ASSERT_EQ(Velmar_QM_Decompression_Decompressor_RegisterResources(decompressor, &buffers), VRHI_SUCCESS);

    FormatMapper* mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(decompressor);
    ASSERT_NE(mapper, nullptr);
    const FrameRange range = Velmar_QM_Decompression_FormatMapper_GetFrameRange(mapper);
    EXPECT_EQ(range.start, 10);
    EXPECT_EQ(range.end, 12);
    const PlaybackInfo playback = Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(mapper);
    EXPECT_EQ(playback.frameCount, 2u);
    EXPECT_EQ(playback.framerateNumerator, 30000u);
    const SequenceInfo sequence = Velmar_QM_Decompression_FormatMapper_GetSequenceInfo(mapper);
    EXPECT_EQ(sequence.channelsCount, 3u);
    EXPECT_STREQ(Velmar_QM_Decompression_FormatMapper_GetMetadataByKey(mapper, "author"), "test");
    EXPECT_EQ(Velmar_QM_Decompression_FormatMapper_GetMetadataCount(mapper), 1u);
    MetadataEntry entry{};
    // The sequence holds a single entry, so index 1 is past the end and refused.
    EXPECT_EQ(Velmar_QM_Decompression_FormatMapper_GetMetadataByIndex(mapper, 1, &entry), VRHI_INVALID_PARAMETERS);

    FrameInfo info{};
    // 12.0 is the end of the range and still maps to a frame, the second one with two spatial
    // blocks; 14.0 lies past the end and is refused.
    ASSERT_EQ(Velmar_QM_Decompression_FormatMapper_FetchFrameInfo(mapper, 12.0f, &info), VRHI_SUCCESS);
    EXPECT_EQ(info.spatialBlockCount, 2u);
    EXPECT_EQ(Velmar_QM_Decompression_FormatMapper_FetchFrameInfo(mapper, 14.0f, &info), VRHI_INVALID_PARAMETERS);

    CompressedFrameContainer* frame = nullptr;
    // 10.5 falls in the first frame, the one with nine channel blocks.
    ASSERT_EQ(Velmar_QM_Decompression_FormatMapper_FetchFrame(mapper, 10.5f, &frame), VRHI_SUCCESS);
    const FrameInfo frameInfo = Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(frame);
    EXPECT_EQ(frameInfo.channelBlockCount, 9u);
    EXPECT_STREQ(frameInfo.channels[1].name, "channel1");
    EXPECT_STREQ(Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataByKey(frame, "frameKey"), "frameValue");
    EXPECT_EQ(Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataCount(frame), 3u);
    EXPECT_EQ(Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataByIndex(frame, 2, &entry), VRHI_SUCCESS);
    EXPECT_STREQ(entry.value, "second");

    // Spatial blocks 1 and 2 of the first frame: channel blocks 2 to 5, found by decoding their
    // headers from what the decoder read.
    trace.lines.clear();
    trace.uploads.clear();
    // Starts at spatial block 1 and takes 2. Frame 0's counts are 2, 1, 3, so block 1 starts at
    // channel block 2, and blocks 1 and 2 hold 1 + 3 = 4 channel blocks, which is what the
    // feedback reports.
    const DecompressFrameDesc desc{frame, 1, 2, 0, 0, 0};
    DecompressFrameFeedback feedback{};
    ASSERT_EQ(Velmar_QM_Decompression_Decompressor_DecompressFrame(decompressor, &desc, &feedback), VRHI_SUCCESS);
    EXPECT_EQ(feedback.firstChannelBlockIndex, 2u);
    EXPECT_EQ(feedback.channelBlocksCount, 4u);
    // Sixteen runtime calls make up this one submit; adding or dropping a call changes this count.
    EXPECT_EQ(trace.lines.size(), 16u);
    for (const RecordedUpload& upload : trace.uploads) {
        if (upload.buffer == "buffer4") { // CompressedData, the fifth buffer made
            // Only data words 4 to 13 are uploaded, the slice covering the requested channel
            // blocks, not the whole frame.
            const std::vector<uint32_t> expected(frames[0].dataWords.begin() + 4, frames[0].dataWords.begin() + 14);
            EXPECT_EQ(upload.As<uint32_t>(), expected);
        }
    }

    // The container may go first; the mapper then releases only what is left.
    CompressedFrameContainer* other = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_FormatMapper_FetchFrame(mapper, 12.0f, &other), VRHI_SUCCESS);
    Velmar_QM_Decompression_CompressedFrameContainer_Release(frame);
    Velmar_QM_Decompression_FormatMapper_Release(mapper);
    Velmar_QM_Decompression_Decompressor_Release(decompressor);
    // Releasing the decompressor ends with its live descriptor heap, heap1, which the first
    // RegisterResources made (Initialize only made heap0).
    EXPECT_EQ(trace.lines.back(), "ReleaseDescriptorHeap heap1");
}

TEST_F(DecompressionExports, FactoryRefusals)
{
    OpenSequence();
    // A null out-pointer is refused before anything is made.
    EXPECT_EQ(Velmar_QM_Decompression_CreateDecompressorFactory(nullptr), VRHI_INVALID_PARAMETERS);
    DecompressorFactory* factory = nullptr;
    ASSERT_EQ(Velmar_QM_Decompression_CreateDecompressorFactory(&factory), VRHI_SUCCESS);
    // A marker value: every refused Create below must leave the out-pointer as it was, which is
    // checked after the zero-limit refusal.
    Decompressor* const untouched = reinterpret_cast<Decompressor*>(uintptr_t{0x1234});
    Decompressor* decompressor = untouched;

    // Create needs both a runtime and a decoder, and each is checked in turn.
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_INVALID_PARAMETERS); // no runtime
    ASSERT_EQ(Velmar_QM_Decompression_DecompressorFactory_UseRHI(factory, host.table), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_INVALID_PARAMETERS); // no decoder

    FakeDecoder broken;
    // A decoder whose status reports a bad magic number is refused like a null one, and the
    // factory still has no decoder, so the next Create fails again.
    broken.status = Voxtrel::DecoderStatus::InvalidMagic;
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, nullptr), VRHI_INVALID_PARAMETERS);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, &broken), VRHI_INVALID_PARAMETERS);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_INVALID_PARAMETERS);
    ASSERT_EQ(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, decoder), VRHI_SUCCESS);

    // The setter takes a zero limit; it is Create that refuses it, since no channel block fits.
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(factory, 0), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_INVALID_PARAMETERS);
    EXPECT_EQ(decompressor, untouched);
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, nullptr), VRHI_INVALID_PARAMETERS);

    // A limit below one spatial block of three channels creates, then refuses to initialise.
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(factory, 1023), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Decompression_Decompressor_Initialize(decompressor), VRHI_INVALID_PARAMETERS);
    Velmar_QM_Decompression_Decompressor_Release(decompressor);

    // Without kernels for the runtime's graphics API: this build carries no DXIL.
    host.gfxAPI = RHI::GFXAPI::D3D12;
    EXPECT_EQ(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(factory, DEFAULT_MEMORY_LIMIT_PER_RESOURCE), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Decompression_Decompressor_Initialize(decompressor), VRHI_NOT_SUPPORTED);
    Velmar_QM_Decompression_Decompressor_Release(decompressor);
    Velmar_QM_Decompression_DecompressorFactory_Release(factory);
    // Only the two Initialize calls reached the runtime, and each stopped after asking for the
    // graphics API; the setters and the refused Creates made no runtime call.
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"GetGFXAPI", "GetGFXAPI"}));
}

} // namespace
} // namespace Velmar::QM::Decompression
