// The compression exports as a host drives them, on a host runtime table that reports Vulkan; every
// frame here is empty, so no GPU work is needed. Files are read back through the decoder entry points.
#include "CompressionHost.h"

#include "AnalyticsHeartbeat.h"
#include "Frontend/CompressorFactory.h"
#include "Frontend/TemporalCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

namespace Velmar::QM::Compression {
namespace {

using namespace Testing;
using Voxtrel::FileDecoder;
using Voxtrel::FrameData;

// NaN and both infinities exercise the quality checks below.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Reaches the compressor's internal state through the exported handle, which in these tests is a
// TemporalCompressor underneath.
TemporalCompressor& Inside(Compressor* compressor)
{
    return *static_cast<TemporalCompressor*>(compressor);
}

// The 512-entry identity reorder that every empty frame stores.
std::vector<uint32_t> IdentityOrder()
{
    std::vector<uint32_t> order(512);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

// The decoder's frame mapper over a file read back, made through the decompression exports as a host
// makes it. Fetching frames needs no GPU: the table only lets the decompressor be made.
class HostFrameMapper {
public:
    // The && chain stops at the first failing step, leaving mapper null; callers ASSERT_NE on it
    // before fetching.
    explicit HostFrameMapper(VelmarFileDecoder* decoder)
    {
        if (Velmar_QM_Decompression_CreateDecompressorFactory(&m_Factory) == VRHI_SUCCESS &&
            Velmar_QM_Decompression_DecompressorFactory_UseDecoder(m_Factory, decoder) == VRHI_SUCCESS &&
            Velmar_QM_Decompression_DecompressorFactory_UseRHI(m_Factory, m_Table.table) == VRHI_SUCCESS &&
            Velmar_QM_Decompression_DecompressorFactory_Create(m_Factory, &m_Decompressor) == VRHI_SUCCESS) {
            mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(m_Decompressor);
        }
    }
    // Releases in reverse order of creation, and only the handles that were actually made.
    ~HostFrameMapper()
    {
        if (mapper != nullptr) {
            Velmar_QM_Decompression_FormatMapper_Release(mapper);
        }
        if (m_Decompressor != nullptr) {
            Velmar_QM_Decompression_Decompressor_Release(m_Decompressor);
        }
        if (m_Factory != nullptr) {
            Velmar_QM_Decompression_DecompressorFactory_Release(m_Factory);
        }
    }
    // Copying would release the same handles twice.
    HostFrameMapper(const HostFrameMapper&) = delete;
    HostFrameMapper& operator=(const HostFrameMapper&) = delete;

    Decompression::FormatMapper* mapper = nullptr;

private:
    // The runtime table handed to the decompressor factory lives as long as the handles made on
    // it.
    RecordingRuntimeTable m_Table;
    Decompression::DecompressorFactory* m_Factory = nullptr;
    Decompression::Decompressor* m_Decompressor = nullptr;
};

class CompressionExports : public testing::Test {
protected:
    // Compression starts the analytics heartbeat, so it is stopped after every test.
    void TearDown() override { Voxtrel::StopAnalyticsHeartbeat(); }

    // Compresses an empty frame; the frame manager or null.
    FrameManager* EmptyFrame(Compressor* compressor, uint64_t originalSize)
    {
        HostFrame frame = MakeEmptyHostFrame(originalSize);
        FrameManager* manager = nullptr;
        EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &frame.desc, &manager), VRHI_SUCCESS);
        return manager;
    }
};

TEST_F(CompressionExports, VersionAndFactoryDefaults)
{
    const Version version = Velmar_QM_Compression_GetVersion();
    EXPECT_EQ(version.major, 0u);
    EXPECT_EQ(version.minor, 9u);
    EXPECT_EQ(version.patch, 36u);
    EXPECT_EQ(version.build, 0u);

    HostSession session;
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    ASSERT_EQ(session.Create(), VRHI_SUCCESS);
    // The defaults are read from inside the compressor, since no export returns them.
    const TemporalCompressor& compressor = Inside(session.compressor);
    EXPECT_EQ(compressor.GetDefaultSettings().quality, 5.0f);
    EXPECT_EQ(compressor.GetDefaultSettings().baseParameter, 1.25f);
    EXPECT_TRUE(compressor.GetChannelSettings().empty());
    const FrameMapping mapping = compressor.GetFrameMapping();
    EXPECT_EQ(mapping.framerateNumerator, 30u);
    EXPECT_EQ(mapping.framerateDenominator, 1u);
    EXPECT_EQ(mapping.sequenceStartIndex, 0);
    EXPECT_EQ(mapping.sequenceIndexIncrement, 1u);
    // Creating a factory and a compressor asks nothing of the runtime but its graphics API.
    for (const auto& call : session.host.calls) {
        EXPECT_EQ(call.operation, Op::GetGFXAPI);
    }
}

// Host quality to internal quality, for the default and per-channel qualities alike; refused qualities
// leave the value set before.
TEST_F(CompressionExports, QualityMappingAndBounds)
{
    struct Case {
        float quality;
        ReturnCode status;
        float internal; // of the compressor created afterwards
    };
    // Internal quality is 1 + (1 - q) × 99 with 5 as its floor: 0.5 gives 50.5, 0 gives 100, -1
    // gives 199, 0.96 gives 4.96 and so 5, and infinity also gives 5. MIN_HOST_QUALITY is the
    // lowest value accepted, and the next float below it is refused.
    const Case cases[] = {
        {1.0f, VRHI_SUCCESS, 5.0f},
        {0.0f, VRHI_SUCCESS, 100.0f},
        {0.5f, VRHI_SUCCESS, 50.5f},
        {0.99f, VRHI_SUCCESS, 5.0f},
        {0.96f, VRHI_SUCCESS, 5.0f},
        {-1.0f, VRHI_SUCCESS, 199.0f},
        {MIN_HOST_QUALITY, VRHI_SUCCESS, 1.0f + (1.0f - MIN_HOST_QUALITY) * 99.0f},
        {Inf, VRHI_SUCCESS, 5.0f},
        // Refused: the previous quality (0.5) stays.
        {NaN, VRHI_INVALID_ARGUMENT, 50.5f},
        {std::nextafter(MIN_HOST_QUALITY, -Inf), VRHI_INVALID_ARGUMENT, 50.5f},
        {-2.0f, VRHI_INVALID_ARGUMENT, 50.5f},
        {-Inf, VRHI_INVALID_ARGUMENT, 50.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        // Set to 0.5 first so a refused value shows as 50.5 rather than the default 5.
        ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_SetQuality(session.factory, 0.5f), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, "density", 0.5f),
                  VRHI_SUCCESS);
        // The default quality and the per-channel override accept and refuse the same values and
        // map them the same way.
        EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_SetQuality(session.factory, c.quality), c.status);
        EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, "density", c.quality),
                  c.status);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        const TemporalCompressor& compressor = Inside(session.compressor);
        EXPECT_EQ(compressor.GetDefaultSettings().quality, c.internal);
        ASSERT_EQ(compressor.GetChannelSettings().size(), 1u);
        EXPECT_EQ(compressor.GetChannelSettings()[0].settings.quality, c.internal);
        // The override changes only the quality; the base parameter keeps its default 1.25.
        EXPECT_EQ(compressor.GetChannelSettings()[0].settings.baseParameter, 1.25f);
    }
}

// Channel settings follow ascending byte order of the names whatever the order of the calls; a second
// call for a name replaces its quality; changes after Create do not reach the compressor.
TEST_F(CompressionExports, ChannelQualitiesInByteOrder)
{
    HostSession session;
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    const std::pair<const char*, float> calls[] = {
        {"temperature", 0.5f}, {"density", 0.0f}, {"\xc3\xa9t\xc3\xa9", 1.0f}, {"Velocity", 0.5f}, {"density", 0.99f}};
    for (const auto& [name, quality] : calls) {
        ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, name, quality),
                  VRHI_SUCCESS);
    }
    // A null channel name is refused and adds nothing.
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, nullptr, 0.5f),
              VRHI_INVALID_ARGUMENT);
    ASSERT_EQ(session.Create(), VRHI_SUCCESS);
    // Both calls succeed after Create, yet the checks below show the compressor unchanged.
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, "alpha", 0.5f), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_SetQuality(session.factory, 0.0f), VRHI_SUCCESS);

    const std::vector<ChannelQualitySettings>& settings = Inside(session.compressor).GetChannelSettings();
    // Byte order puts 'V' (0x56) before 'd' (0x64) before 't' (0x74) before 0xC3; density holds
    // 0.99 → 5, and the default stays 5 because SetQuality came only after Create.
    const std::pair<std::string, float> expected[] = {
        {"Velocity", 50.5f}, {"density", 5.0f}, {"temperature", 50.5f}, {"\xc3\xa9t\xc3\xa9", 5.0f}};
    ASSERT_EQ(settings.size(), std::size(expected));
    for (size_t i = 0; i < settings.size(); ++i) {
        EXPECT_EQ(settings[i].channelName, expected[i].first);
        EXPECT_EQ(settings[i].settings.quality, expected[i].second);
    }
    EXPECT_EQ(Inside(session.compressor).GetDefaultSettings().quality, 5.0f);
}

TEST_F(CompressionExports, FrameMappingChecks)
{
    struct Case {
        FrameMapping mapping;
        ReturnCode status;
    };
    // A zero numerator is accepted, while a zero denominator or a zero increment is refused, and
    // so is any increment of 2^31 or more.
    const Case cases[] = {
        {{24, 1001, -5, 2}, VRHI_SUCCESS},
        {{0, 1, std::numeric_limits<int32_t>::min(), 2147483647u}, VRHI_SUCCESS},
        {{30, 0, 0, 1}, VRHI_INVALID_ARGUMENT},
        {{30, 1, 0, 0}, VRHI_INVALID_ARGUMENT},
        // The decoder reads the increment as signed: these would count backwards.
        {{30, 1, 0, 2147483648u}, VRHI_INVALID_ARGUMENT},
        {{30, 1, 0, 0xFFFFFFFFu}, VRHI_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_SetFrameMapping(session.factory, &c.mapping), c.status);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        const FrameMapping stored = Inside(session.compressor).GetFrameMapping();
        // A refused mapping leaves the factory on DEFAULT_FRAME_MAPPING.
        const FrameMapping expected = c.status == VRHI_SUCCESS ? c.mapping : DEFAULT_FRAME_MAPPING;
        EXPECT_EQ(stored.framerateNumerator, expected.framerateNumerator);
        EXPECT_EQ(stored.framerateDenominator, expected.framerateDenominator);
        EXPECT_EQ(stored.sequenceStartIndex, expected.sequenceStartIndex);
        EXPECT_EQ(stored.sequenceIndexIncrement, expected.sequenceIndexIncrement);
    }
    HostSession session;
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    // A null mapping pointer is refused as well.
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_SetFrameMapping(session.factory, nullptr), VRHI_INVALID_ARGUMENT);
}

// UseRHI takes Direct3D 12, 3 and Vulkan; a refused runtime leaves the one set before.
TEST_F(CompressionExports, UseRHIByGraphicsAPI)
{
    struct Case {
        uint8_t api;
        ReturnCode status;
    };
    // Codes 2, 3 and 4 are taken; the header comment names them.
    const Case cases[] = {{0, VRHI_NOT_SUPPORTED}, {1, VRHI_NOT_SUPPORTED}, {2, VRHI_SUCCESS}, {3, VRHI_SUCCESS},
                          {4, VRHI_SUCCESS},       {5, VRHI_NOT_SUPPORTED}, {64, VRHI_NOT_SUPPORTED},
                          {255, VRHI_NOT_SUPPORTED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.api));
        // Declared first: the compressor releases what it made on it when the session ends.
        RecordingRuntimeTable other;
        other.gfxAPI = RHI::GFXAPI(c.api);
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_UseRHI(session.factory, other.table), c.status);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        // Initialize reaches the runtime that the factory kept.
        Velmar_QM_Compression_Compressor_Initialize(session.compressor);
        // After a refused UseRHI the factory keeps the session's own runtime.
        RecordingRuntimeTable& used = c.status == VRHI_SUCCESS ? other : session.host;
        EXPECT_FALSE(used.CallsOf(Op::CreateBuffer).empty());
    }
}

// Operations out of order are refused with a status and change nothing.
TEST_F(CompressionExports, StateChecks)
{
    // Shared by both blocks; the last check shows nothing was ever written to it.
    HostOutput output;
    {
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        Compressor* compressor = session.compressor;
        HostFrame frame = MakeEmptyHostFrame(1);
        // A nonzero sentinel, so the check below can see the refusal reset the out-pointer to
        // null.
        FrameManager* manager = reinterpret_cast<FrameManager*>(0x1);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_NOT_INITIALIZED);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &frame.desc, &manager), VRHI_NOT_INITIALIZED);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), VRHI_NOT_INITIALIZED);
        // Metadata is accepted before Initialize; only the sequence operations need it.
        EXPECT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(compressor, "key", "value"), VRHI_SUCCESS);
        // Never initialised: released without a runtime call beyond the factory's API question.
        const size_t callsBefore = session.host.calls.size();
        Velmar_QM_Compression_Compressor_Release(compressor);
        session.compressor = nullptr;
        EXPECT_EQ(session.host.calls.size(), callsBefore);
    }
    {
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        Compressor* compressor = session.compressor;
        HostFrame frame = MakeEmptyHostFrame(1);
        FrameManager* manager = nullptr;
        ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_SUCCESS);
        // A second Initialize is refused and makes no runtime calls.
        const size_t callsAfterInitialize = session.host.calls.size();
        EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_ALREADY_INITIALIZED);
        EXPECT_EQ(session.host.calls.size(), callsAfterInitialize);
        // Initialized but with no open sequence, frame compression and FinishSequence are refused
        // with VRHI_INVALID_ARGUMENT rather than VRHI_NOT_INITIALIZED.
        EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &frame.desc, &manager), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);
        // A second StartSequence is refused while one is open, and the open sequence survives it.
        EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_INVALID_ARGUMENT);
        EXPECT_TRUE(Inside(compressor).IsSequenceOpen());
        EXPECT_TRUE(output.bytes.empty());
    }
}

// Initialize needs a runtime with kernels in this build (Vulkan); what a refused Initialize made is
// released again.
TEST_F(CompressionExports, InitializeNeedsKernelsForTheRuntime)
{
    {
        // A factory without UseRHI has no runtime, so Initialize reports VRHI_NOT_SUPPORTED.
        CompressorFactory* factory = nullptr;
        ASSERT_EQ(Velmar_QM_Compression_CreateCompressorFactory(&factory), VRHI_SUCCESS);
        Compressor* compressor = nullptr;
        ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_NOT_SUPPORTED);
        Velmar_QM_Compression_Compressor_Release(compressor);
        Velmar_QM_Compression_CompressorFactory_Release(factory);
    }
    // Direct3D 12 and code 3 are accepted by UseRHI but have no kernels in this build.
    for (RHI::GFXAPI api : {RHI::GFXAPI::D3D12, RHI::GFXAPI(3)}) {
        HostSession session;
        session.host.gfxAPI = api;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(session.compressor), VRHI_NOT_SUPPORTED);
        // No pipeline is compiled, and every buffer created is released again.
        EXPECT_TRUE(session.host.CallsOf(Op::CompileComputePSO).empty());
        EXPECT_EQ(session.host.CallsOf(Op::CreateBuffer).size(),
                  session.host.CallsOf(Op::ReleaseBuffer).size());
        // A refused Initialize leaves the compressor not initialized.
        EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_NOT_INITIALIZED);
    }
}

// The kernel runtime is made at Initialize and released by Release; the runtime made by UseRHI outlives
// the factory and serves the compressor until its release.
TEST_F(CompressionExports, RuntimeLivesUntilTheLastCompressor)
{
    HostSession session;
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    ASSERT_EQ(session.Create(), VRHI_SUCCESS);
    Compressor* second = nullptr;
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_Create(session.factory, &second), VRHI_SUCCESS);
    // The table went by value; the library keeps calling the entries it copied.
    const RHI::RHIRuntimeVT table = session.host.table;
    session.host.table = RHI::RHIRuntimeVT{};
    Velmar_QM_Compression_CompressorFactory_Release(session.factory);
    session.factory = nullptr;

    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(session.compressor), VRHI_SUCCESS);
    const auto pipelines = session.host.CallsOf(Op::CompileComputePSO).size();
    // One Initialize compiles 135 pipelines and creates 136 buffers; Release gives back exactly as
    // many.
    EXPECT_EQ(pipelines, 135u);
    EXPECT_EQ(session.host.CallsOf(Op::CreateBuffer).size(), 136u);
    Velmar_QM_Compression_Compressor_Release(session.compressor);
    session.compressor = nullptr;
    EXPECT_EQ(session.host.CallsOf(Op::ReleaseComputePSO).size(), 135u);
    EXPECT_EQ(session.host.CallsOf(Op::ReleaseBuffer).size(), 136u);

    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(second), VRHI_SUCCESS);
    // The second compressor compiles a full set of its own, 2 × 135 = 270 in total.
    EXPECT_EQ(session.host.CallsOf(Op::CompileComputePSO).size(), 2 * pipelines);
    Velmar_QM_Compression_Compressor_Release(second);
    // The runtime itself belongs to the host: the library never releases it.
    EXPECT_TRUE(session.host.CallsOf(Op::Release).empty());
    (void)table;
}

// Values of a repeated key concatenate; the per-sequence map is kept for every later sequence; frames
// are stored in Finish order with their own metadata, and an unfinished frame manager's frame is left out.
TEST_F(CompressionExports, SequencesOfEmptyFramesReadBack)
{
    HostSession session;
    // Start -3 with increment 2, read back unchanged in the header.
    const FrameMapping mapping{24, 1, -3, 2};
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_SetFrameMapping(session.factory, &mapping), VRHI_SUCCESS);
    ASSERT_EQ(session.Create(), VRHI_SUCCESS);
    Compressor* compressor = session.compressor;
    // Added before Initialize and kept into the sequence; the second "author" value is appended to
    // it.
    ASSERT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(compressor, "author", "a"), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(compressor, "author", "b"), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(compressor, "scene", "smoke"), VRHI_SUCCESS);

    // Counted so the check below can show that three empty frames make no runtime calls.
    const size_t callsBeforeFrames = session.host.calls.size();
    FrameManager* first = EmptyFrame(compressor, 100);
    FrameManager* second = EmptyFrame(compressor, 200);
    FrameManager* third = EmptyFrame(compressor, 300);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(session.host.calls.size(), callsBeforeFrames) << "an empty frame needs no GPU work";
    // Two values for "a" are concatenated in order to "xy", and keys come back sorted, "a" before
    // "z".
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(second, "z", "2"), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(second, "a", "x"), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(second, "a", "y"), VRHI_SUCCESS);
    // Finished in reverse order, so the file stores the 200-byte frame first and the 100-byte
    // frame second.
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(second), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(first), VRHI_SUCCESS);

    HostOutput output;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), VRHI_SUCCESS);

    {
        ReadBack file(output.bytes);
        ASSERT_EQ(file.status, VRHI_SUCCESS);
        const Voxtrel::SequenceHeaderInfo header = file.Header();
        EXPECT_EQ(header.frameCount, 2u);
        // 300 = 100 + 200; the third frame was never finished and counts for nothing.
        EXPECT_EQ(header.originalSize, 300u);
        EXPECT_EQ(header.frameMapping, (Voxtrel::FrameMapping{24, 1, -3, 2}));
        EXPECT_EQ(header.metadata, (Voxtrel::MetadataList{{"author", "ab"}, {"scene", "smoke"}}));
        EXPECT_TRUE(header.channelNames.empty());
        const FrameData stored[] = {file.Frame(0), file.Frame(1)};
        EXPECT_EQ(stored[0].header.originalSize, 200u);
        EXPECT_EQ(stored[0].header.metadata, (Voxtrel::MetadataList{{"a", "xy"}, {"z", "2"}}));
        EXPECT_EQ(stored[1].header.originalSize, 100u);
        EXPECT_TRUE(stored[1].header.metadata.empty());
        for (const FrameData& frame : stored) {
            EXPECT_EQ(frame.header.frameType, Voxtrel::FrameType::Key);
            EXPECT_EQ(frame.header.spatialBlockCount, 0u);
            EXPECT_EQ(frame.header.channelBlockCount, 0u);
            EXPECT_TRUE(frame.header.channels.empty());
            EXPECT_EQ(frame.coefficientReorderBitstream, IdentityOrder());
            EXPECT_TRUE(frame.dataWords.empty());
        }
    }

    // The next sequence has no frames and carries the metadata of the first one too.
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);
    // Added to the new sequence on top of the metadata carried over from the first.
    ASSERT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(compressor, "take", "2"), VRHI_SUCCESS);
    // The third frame was never finished; its manager belongs to the finished sequence, not to this one.
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(third, "k", "v"), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(third), VRHI_INVALID_ARGUMENT);
    HostOutput second_output;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, second_output.Record()), VRHI_SUCCESS);
    ReadBack file(second_output.bytes);
    ASSERT_EQ(file.status, VRHI_SUCCESS);
    EXPECT_EQ(file.Header().frameCount, 0u);
    EXPECT_EQ(file.Header().originalSize, 0u);
    EXPECT_EQ(file.Header().metadata, (Voxtrel::MetadataList{{"author", "ab"}, {"scene", "smoke"}, {"take", "2"}}));
}

// A frame manager outlives a released compressor and then refuses to finish (and is freed by Finish).
TEST_F(CompressionExports, FrameManagerOfAReleasedCompressor)
{
    HostSession session;
    ASSERT_EQ(session.Open(), VRHI_SUCCESS);
    FrameManager* manager = EmptyFrame(session.compressor, 1);
    ASSERT_NE(manager, nullptr);
    Velmar_QM_Compression_Compressor_Release(session.compressor);
    session.compressor = nullptr;
    // A manager whose compressor is gone refuses every operation with VRHI_NOT_INITIALIZED.
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(manager, "k", "v"), VRHI_NOT_INITIALIZED);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_NOT_INITIALIZED);
}

// A stream that fails before the first byte leaves the sequence open for another stream; one that fails
// while the file is written closes it with VRHI_FAILED.
TEST_F(CompressionExports, FinishSequenceFailures)
{
    HostSession session;
    ASSERT_EQ(session.Open(), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(EmptyFrame(session.compressor, 7)), VRHI_SUCCESS);

    HostOutput refusing;
    // The fail callback reports failure before any byte, so the sequence stays open.
    refusing.failing = true;
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, refusing.Record()), VRHI_FAILED);
    EXPECT_TRUE(refusing.bytes.empty());
    EXPECT_TRUE(Inside(session.compressor).IsSequenceOpen());
    // StartSequence is refused because the failed finish left the sequence open.
    EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_INVALID_ARGUMENT);

    HostOutput breaking;
    // Fails after the first write, so part of the file is out and the sequence is closed anyway.
    breaking.failAfterWrites = 1;
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, breaking.Record()), VRHI_FAILED);
    EXPECT_FALSE(breaking.bytes.empty());
    EXPECT_FALSE(Inside(session.compressor).IsSequenceOpen());
    // With no sequence open, a further finish is refused.
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, breaking.Record()), VRHI_INVALID_ARGUMENT);

    // A record without write or fail callback cannot be used.
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_SUCCESS);
    HostOutput good;
    OStreamCAPI record = good.Record();
    // Without a fail callback the record is refused, and the sequence stays open for the good
    // record below.
    record.fail = nullptr;
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, record), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, good.Record()), VRHI_SUCCESS);
    ReadBack file(good.bytes);
    EXPECT_EQ(file.status, VRHI_SUCCESS);
}

// The host's output whose callback calls back into the compressor that is writing to it: `reenter`
// runs once, from the first fail() (before any byte) or from the first write() (the header part).
struct ReenteringOutput {
    HostOutput output;
    // Selects which callback triggers the re-entry: fail() if true, write() otherwise.
    bool fromFail = false;
    std::function<void()> reenter;
    // Guards the single re-entry, since write() runs for several parts of the file.
    bool reentered = false;

    void Reenter()
    {
        if (!reentered && reenter) {
            reentered = true;
            reenter();
        }
    }
    OStreamCAPI Record()
    {
        OStreamCAPI record{};
        record.user_data = this;
        // Appends first, so the bytes are captured even when the re-entered call is refused.
        record.write = [](void* userData, const char* data, uint64_t size) {
            auto* self = static_cast<ReenteringOutput*>(userData);
            self->output.bytes.append(data, size);
            if (!self->fromFail) {
                self->Reenter();
            }
        };
        // Returning false lets the write go on, as the outer FinishSequence succeeding in these
        // cases shows.
        record.fail = [](void* userData) {
            auto* self = static_cast<ReenteringOutput*>(userData);
            if (self->fromFail) {
                self->Reenter();
            }
            return false;
        };
        return record;
    }
};

// Inside the stream's callbacks the sequence is being written: calls that would change it are refused,
// Release waits for the outer call, and the file is the one of the sequence as it was when
// FinishSequence was called.
TEST_F(CompressionExports, StreamCallbacksCannotChangeTheSequenceBeingWritten)
{
    // Kept: the manager still belongs to the sequence just written; Finished: it was passed to
    // Finish inside the callback; Orphaned: its compressor was released.
    enum class Late { Kept, Finished, Orphaned }; // what becomes of the unfinished frame manager
    struct Case {
        const char* what;
        bool fromFail;
        std::function<ReturnCode(HostSession&, FrameManager*)> call;
        ReturnCode status;
        Late late;
    };
    const Case cases[] = {
        {"FinishSequence", false,
         [](HostSession& s, FrameManager*) {
             HostOutput other;
             const ReturnCode status = Velmar_QM_Compression_Compressor_FinishSequence(s.compressor, other.Record());
             // The nested finish writes nothing to its own stream.
             EXPECT_TRUE(other.bytes.empty());
             return status;
         },
         VRHI_INVALID_ARGUMENT, Late::Kept},
        {"FinishSequence from fail", true,
         [](HostSession& s, FrameManager*) {
             HostOutput other;
             return Velmar_QM_Compression_Compressor_FinishSequence(s.compressor, other.Record());
         },
         VRHI_INVALID_ARGUMENT, Late::Kept},
        {"FrameManager_Finish", false,
         [](HostSession&, FrameManager* late) { return Velmar_QM_Compression_FrameManager_Finish(late); },
         VRHI_INVALID_ARGUMENT, Late::Finished},
        {"FrameManager_Finish from fail", true,
         [](HostSession&, FrameManager* late) { return Velmar_QM_Compression_FrameManager_Finish(late); },
         VRHI_INVALID_ARGUMENT, Late::Finished},
        {"CompressFrame", false,
         [](HostSession& s, FrameManager*) {
             HostFrame frame = MakeEmptyHostFrame(5);
             // Sentinel, so the check can see the refused call reset the out-pointer.
             FrameManager* manager = reinterpret_cast<FrameManager*>(0x1);
             const ReturnCode status = Velmar_QM_Compression_Compressor_CompressFrame(s.compressor, &frame.desc, &manager);
             EXPECT_EQ(manager, nullptr);
             return status;
         },
         VRHI_INVALID_ARGUMENT, Late::Kept},
        {"StartSequence", false,
         [](HostSession& s, FrameManager*) { return Velmar_QM_Compression_Compressor_StartSequence(s.compressor); },
         VRHI_INVALID_ARGUMENT, Late::Kept},
        {"AddPerSequenceMetadata", false,
         [](HostSession& s, FrameManager*) {
             return Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(s.compressor, "late", "x");
         },
         VRHI_INVALID_ARGUMENT, Late::Kept},
        // The frame manager's own metadata is no part of the sequence.
        {"FrameManager_AddMetadata", false,
         [](HostSession&, FrameManager* late) { return Velmar_QM_Compression_FrameManager_AddMetadata(late, "k", "v"); },
         VRHI_SUCCESS, Late::Kept},
        {"Release", false,
         [](HostSession& s, FrameManager*) {
             Velmar_QM_Compression_Compressor_Release(s.compressor);
             // Release inside the callback is deferred: nothing is released until the outer
             // FinishSequence returns.
             EXPECT_TRUE(s.host.CallsOf(Op::ReleaseComputePSO).empty()) << "released while still writing";
             return VRHI_SUCCESS;
         },
         VRHI_SUCCESS, Late::Orphaned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSession session;
        ASSERT_EQ(session.Open(), VRHI_SUCCESS);
        // The sequence at FinishSequence time: metadata scene=a, one finished 10-byte frame and
        // one unfinished 20-byte frame.
        ASSERT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(session.compressor, "scene", "a"), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(EmptyFrame(session.compressor, 10)), VRHI_SUCCESS);
        FrameManager* late = EmptyFrame(session.compressor, 20);

        ReenteringOutput output;
        output.fromFail = c.fromFail;
        ReturnCode inner = VRHI_FAILED;
        // Runs the case's call from inside the outer FinishSequence's stream callback.
        output.reenter = [&] { inner = c.call(session, late); };
        EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, output.Record()), VRHI_SUCCESS);
        ASSERT_TRUE(output.reentered);
        EXPECT_EQ(inner, c.status);

        ReadBack file(output.output.bytes);
        ASSERT_EQ(file.status, VRHI_SUCCESS);
        const Voxtrel::SequenceHeaderInfo header = file.Header();
        // The file matches the sequence as it stood at FinishSequence: one frame of 10 bytes,
        // scene=a, nothing from the inner call.
        EXPECT_EQ(header.fileSize, output.output.bytes.size());
        EXPECT_EQ(header.frameCount, 1u);
        EXPECT_EQ(header.originalSize, 10u);
        EXPECT_EQ(header.metadata, (Voxtrel::MetadataList{{"scene", "a"}}));
        EXPECT_EQ(file.Frame(0).header.originalSize, 10u);

        if (c.late == Late::Orphaned) {
            // The deferred release ran when the outer call returned, so the handle is cleared to
            // keep the session from releasing it again.
            session.compressor = nullptr;
            EXPECT_EQ(session.host.CallsOf(Op::ReleaseComputePSO).size(), 135u);
            EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(late), VRHI_NOT_INITIALIZED);
            continue;
        }
        // A Finished manager was already passed to Finish inside the callback and is not touched
        // again.
        if (c.late == Late::Kept) {
            // It belongs to the sequence just written.
            EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(late), VRHI_INVALID_ARGUMENT);
        }
        // The compressor goes on with the next sequence.
        ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_SUCCESS);
        // The next sequence still works and still carries the per-sequence metadata.
        ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(EmptyFrame(session.compressor, 30)), VRHI_SUCCESS);
        HostOutput next;
        ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, next.Record()), VRHI_SUCCESS);
        ReadBack nextFile(next.bytes);
        ASSERT_EQ(nextFile.status, VRHI_SUCCESS);
        EXPECT_EQ(nextFile.Header().frameCount, 1u);
        EXPECT_EQ(nextFile.Header().originalSize, 30u);
        EXPECT_EQ(nextFile.Header().metadata, (Voxtrel::MetadataList{{"scene", "a"}}));
    }
}

// A frame that the decoder could not fetch by its own number (passed as a float) is refused at Finish,
// and so is every later one; the frames before it are stored and each is fetched by its number.
TEST_F(CompressionExports, FramesTheDecoderCannotFetchAreRefused)
{
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    struct Case {
        FrameMapping mapping;
        int frames;  // finished one after the other
        int stored;  // the first ones succeed, the rest are refused with VRHI_FAILED
    };
    // Each frame number is start + increment × i, and it must be an exact float within the signed
    // 32-bit range. Worked numbers: from 2^24 the second frame is 2^24 + 1, refused, and the
    // third, 2^24 + 2, is refused too because every frame after a refusal is; even numbers from
    // 16777214 step by 2 all fit; MAX is no float; MIN is, but MIN + 1 is not; MAX - 255 = 2^31 -
    // 256 and 2^31 - 128 are floats, while 2^31 exceeds the range.
    const Case cases[] = {
        {{30, 1, -3, 2}, 3, 3},
        // 2^24 + 1 is the first integer that a float cannot hold.
        {{30, 1, 16777216, 1}, 3, 1},
        {{30, 1, 16777217, 1}, 3, 0},
        {{30, 1, -16777217, 1}, 2, 0},
        // Even numbers above 2^24 are floats.
        {{30, 1, 16777214, 2}, 4, 4},
        {{30, 1, MAX, 1}, 1, 0},
        {{30, 1, 0, 2147483647u}, 2, 1},
        {{30, 1, MIN, 1}, 2, 1},
        // Floats 128 apart below 2^31; the third number leaves the signed 32-bit range.
        {{30, 1, MAX - 255, 128}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.mapping.sequenceStartIndex << ", increment "
                                        << c.mapping.sequenceIndexIncrement);
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_SetFrameMapping(session.factory, &c.mapping), VRHI_SUCCESS);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(session.compressor), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_SUCCESS);
        for (int i = 0; i < c.frames; ++i) {
            FrameManager* manager = EmptyFrame(session.compressor, 1);
            ASSERT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(manager, "n", std::to_string(i).c_str()), VRHI_SUCCESS);
            // Once one frame is refused, every later Finish fails as well.
            EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), i < c.stored ? VRHI_SUCCESS : VRHI_FAILED) << i;
        }
        HostOutput output;
        ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, output.Record()), VRHI_SUCCESS);
        ReadBack file(output.bytes);
        ASSERT_EQ(file.status, VRHI_SUCCESS);
        ASSERT_EQ(file.Header().frameCount, uint32_t(c.stored));
        // Fetches through the decompression exports, the way a host would, to prove each stored
        // frame is reachable by its number.
        const HostFrameMapper frames(file.Decoder());
        ASSERT_NE(frames.mapper, nullptr);
        for (int i = 0; i < c.stored; ++i) {
            // Computed in 64 bits so that, for example, (MAX - 255) + 128 × 2 does not overflow.
            const int64_t number = int64_t(c.mapping.sequenceStartIndex) + int64_t(c.mapping.sequenceIndexIncrement) * i;
            Decompression::CompressedFrameContainer* frame = nullptr;
            ASSERT_EQ(Velmar_QM_Decompression_FormatMapper_FetchFrame(frames.mapper, float(number), &frame), VRHI_SUCCESS)
                << number;
            // The "n" metadata ties each fetched frame to the order it was finished in.
            EXPECT_STREQ(Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataByKey(frame, "n"),
                         std::to_string(i).c_str())
                << number;
            Velmar_QM_Decompression_CompressedFrameContainer_Release(frame);
        }
    }
}

// Metadata that the file cannot hold is refused when it is added, not when the sequence is written.
TEST_F(CompressionExports, MetadataLimits)
{
    HostSession session;
    ASSERT_EQ(session.Open(), VRHI_SUCCESS);
    FrameManager* manager = EmptyFrame(session.compressor, 1);
    // 65535 characters is the most a key or value may hold; 40000 fits once but not twice.
    const std::string longest(65535, 'v');
    const std::string half(40000, 'h');
    using Add = ReturnCode (*)(void*, const char*, const char*);
    const Add adds[] = {
        [](void* handle, const char* key, const char* value) {
            return Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(static_cast<Compressor*>(handle), key, value);
        },
        [](void* handle, const char* key, const char* value) {
            return Velmar_QM_Compression_FrameManager_AddMetadata(static_cast<FrameManager*>(handle), key, value);
        },
    };
    void* handles[] = {session.compressor, manager};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(adds[i](handles[i], nullptr, "v"), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(adds[i](handles[i], "k", nullptr), VRHI_INVALID_ARGUMENT);
        // A key of 65536 characters is refused.
        EXPECT_EQ(adds[i](handles[i], (longest + "k").c_str(), "v"), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(adds[i](handles[i], "long", longest.c_str()), VRHI_SUCCESS);
        // Appending "!" would make the value 65536 characters long, so the add is refused when it
        // is made.
        EXPECT_EQ(adds[i](handles[i], "long", "!"), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(adds[i](handles[i], "half", half.c_str()), VRHI_SUCCESS);
        // Two halves would concatenate to 80000 characters, over the limit.
        EXPECT_EQ(adds[i](handles[i], "half", half.c_str()), VRHI_INVALID_ARGUMENT);
    }
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
    HostOutput output;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, output.Record()), VRHI_SUCCESS);
    ReadBack file(output.bytes);
    ASSERT_EQ(file.status, VRHI_SUCCESS);
    // Refused adds left nothing behind: each key holds its single accepted value, sorted by key.
    EXPECT_EQ(file.Header().metadata, (Voxtrel::MetadataList{{"half", half}, {"long", longest}}));
    EXPECT_EQ(file.Frame(0).header.metadata, (Voxtrel::MetadataList{{"half", half}, {"long", longest}}));
}

TEST_F(CompressionExports, NullHandlesAreRefused)
{
    HostOutput output;
    HostFrame frame = MakeEmptyHostFrame(1);
    // Sentinel, so the check below sees CompressFrame with a null compressor reset the
    // out-pointer.
    FrameManager* manager = reinterpret_cast<FrameManager*>(0x1);
    EXPECT_EQ(Velmar_QM_Compression_CreateCompressorFactory(nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_UseRHI(nullptr, RHI::RHIRuntimeVT{}), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_SetQuality(nullptr, 1.0f), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(nullptr, "a", 1.0f), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_SetFrameMapping(nullptr, &DEFAULT_FRAME_MAPPING), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_Create(nullptr, nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_StartSequence(nullptr), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(nullptr, "k", "v"), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(nullptr, &frame.desc, &manager), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(nullptr, output.Record()), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_AddMetadata(nullptr, "k", "v"), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(Velmar_QM_Compression_FrameManager_Finish(nullptr), VRHI_INVALID_ARGUMENT);
    // Releasing null handles is accepted and does nothing.
    Velmar_QM_Compression_Compressor_Release(nullptr);
    Velmar_QM_Compression_CompressorFactory_Release(nullptr);

    HostSession session;
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_QM_Compression_CompressorFactory_Create(session.factory, nullptr), VRHI_INVALID_ARGUMENT);
}

// Whatever a host callback throws stays on this side of the boundary.
TEST_F(CompressionExports, HostExceptionsBecomeStatuses)
{
    struct Case {
        bool badAlloc;
        ReturnCode status;
    };
    // std::bad_alloc becomes VRHI_OUT_OF_HOST_MEMORY; any other exception becomes VRHI_FAILED.
    for (const Case c : {Case{true, VRHI_OUT_OF_HOST_MEMORY}, Case{false, VRHI_FAILED}}) {
        HostSession session;
        ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
        ASSERT_EQ(session.Create(), VRHI_SUCCESS);
        // Throws on the first pipeline compile, partway through Initialize after buffers were
        // made.
        session.host.onCall = [&](const RHI::Testing::RecordedCall& call) {
            if (call.operation == Op::CompileComputePSO) {
                if (c.badAlloc) {
                    throw std::bad_alloc();
                }
                throw std::runtime_error("host");
            }
        };
        EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(session.compressor), c.status);
        // Cleared so the retry below runs against a runtime that no longer throws.
        session.host.onCall = nullptr;
        // What the failed Initialize made went back to the runtime; a later one succeeds.
        EXPECT_EQ(session.host.CallsOf(Op::CreateBuffer).size(),
                  session.host.CallsOf(Op::ReleaseBuffer).size());
        EXPECT_EQ(Velmar_QM_Compression_Compressor_Initialize(session.compressor), VRHI_SUCCESS);

        HostOutput output;
        ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_SUCCESS);
        OStreamCAPI record = output.Record();
        // A stream write that throws also becomes VRHI_FAILED instead of crossing the export
        // boundary.
        record.write = [](void*, const char*, uint64_t) { throw std::runtime_error("host stream"); };
        EXPECT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, record), VRHI_FAILED);
    }
}

} // namespace
} // namespace Velmar::QM::Compression
