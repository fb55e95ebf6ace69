// The usage report of every finished sequence reaches the analytics service with the sequence's facts.
#include "CompressionHost.h"

#include "AnalyticsHeartbeat.h"
#include "AnalyticsServerTest.h"
#include "Frontend/SequenceAnalytics.h"

#include <gtest/gtest.h>

namespace Velmar::QM::Compression {
namespace {

using namespace Testing;
using Voxtrel::Testing::BodyJSON;
using Voxtrel::Testing::LocalHTTPSServer;
using Voxtrel::Testing::ReceivedRequest;

class CompressionAnalytics : public Voxtrel::Testing::AnalyticsServerTest {
protected:
    // The heartbeat posts from its own thread, so it is stopped before the base class's TearDown
    // runs.
    void TearDown() override
    {
        Voxtrel::StopAnalyticsHeartbeat();
        AnalyticsServerTest::TearDown();
    }

    // The "Data" of the events of one type, in arrival order.
    std::vector<nlohmann::json> Events(const std::string& type) const
    {
        std::vector<nlohmann::json> events;
        for (const ReceivedRequest& request : m_Server->Requests()) {
            const nlohmann::json body = BodyJSON(request);
            if (body["Events"][0]["EventType"] == type) {
                events.push_back(body["Events"][0]["Data"]);
            }
        }
        return events;
    }
};

TEST_F(CompressionAnalytics, EveryFinishedSequenceIsReported)
{
    // Points the analytics at the test server before any factory exists.
    Voxtrel::SetAnalyticsSettingsForTesting(ToServer());
    HostSession session;
    ASSERT_EQ(session.MakeFactory(), VRHI_SUCCESS);
    // Host quality 0.5 maps to the internal 50.5 = 1 + (1 - 0.5) × 99 that the report's "Quality"
    // carries; the overrides map -1 to 199 and 0 to 100.
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_SetQuality(session.factory, 0.5f), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, "heat", -1.0f), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(session.factory, "density", 0.0f), VRHI_SUCCESS);
    ASSERT_EQ(session.Create(), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(session.compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_SUCCESS);
    // Two empty frames whose original sizes add up to the 4000 reported below.
    for (uint64_t originalSize : {3000u, 1000u}) {
        HostFrame frame = MakeEmptyHostFrame(originalSize);
        FrameManager* manager = nullptr;
        ASSERT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(session.compressor, &frame.desc, &manager), VRHI_SUCCESS);
        ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
    }
    HostOutput output;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, output.Record()), VRHI_SUCCESS);

    // A sequence whose write fails is reported too, with the facts of an empty header.
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(session.compressor), VRHI_SUCCESS);
    HostOutput breaking;
    // Fails once the first write has gone through, so the second FinishSequence returns
    // VRHI_FAILED but is still reported.
    breaking.failAfterWrites = 1;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(session.compressor, breaking.Record()), VRHI_FAILED);

    // The heartbeat's start-up report comes from its own thread, in any order with the two above.
    ASSERT_TRUE(m_Server->WaitForRequests(3, LocalHTTPSServer::GENEROUS_WAIT));
    ASSERT_EQ(Events("Using").size(), 1u);
    const std::vector<nlohmann::json> events = Events("Compression");
    ASSERT_EQ(events.size(), 2u);

    // The written file is read back only to get the sequence UUID that the report must carry.
    ReadBack file(output.bytes);
    ASSERT_EQ(file.status, VRHI_SUCCESS);
    const Voxtrel::SequenceHeaderInfo header = file.Header();

    const nlohmann::json& written = events[0];
    // The two empty frames are counted, while they contribute no channels and no block grid.
    EXPECT_EQ(written["FrameNumber"], 2);
    EXPECT_EQ(written["ChannelNumber"], 0);
    EXPECT_EQ(written["AvailableChannels"], nlohmann::json::array());
    EXPECT_EQ(written["VDBResolution"], nlohmann::json::array({0, 0, 0}));
    EXPECT_EQ(written["OriginalVDBSize"], 4000);
    // Compared after rounding through float, the precision the report's rate is computed in, as
    // 4000 divided by the file's byte count.
    EXPECT_EQ(written["CompressionRate"].get<double>(), double(float(4000.0 / double(output.bytes.size()))));
    EXPECT_EQ(written["Quality"].get<double>(), 50.5);
    EXPECT_EQ(written["UsePerChannelCompressionSettings"], true);
    // Per-channel settings are keyed by channel name and carry internal qualities, not host ones.
    EXPECT_EQ(written["PerChannelCompressionSettings"],
              nlohmann::json::parse(R"({"density":{"Quality":100.0},"heat":{"Quality":199.0}})"));
    // CompressionTime is in seconds, as 2345 ms becoming 2.345 shows below; only loose bounds are
    // checked since it is measured.
    EXPECT_GE(written["CompressionTime"].get<double>(), 0.0);
    EXPECT_LT(written["CompressionTime"].get<double>(), 600.0);
    EXPECT_EQ(written["AssetUUID"], Voxtrel::FormatAssetUUID(header.sequenceUUID[0], header.sequenceUUID[1]));
    EXPECT_EQ(written["UEAssetID"], "");
    EXPECT_EQ(written["Reimport"], false);

    const nlohmann::json& failed = events[1];
    // The failed sequence reports the facts of an empty header: no frames, no size, a zero rate
    // and an all-'0' UUID of 32 characters, while the factory's quality still appears.
    EXPECT_EQ(failed["FrameNumber"], 0);
    EXPECT_EQ(failed["OriginalVDBSize"], 0);
    EXPECT_EQ(failed["CompressionRate"].get<double>(), 0.0);
    EXPECT_EQ(failed["AssetUUID"], std::string(32, '0'));
    EXPECT_EQ(failed["Quality"].get<double>(), 50.5);
}

// The facts of a sequence with channels, taken from the header that the encoder fills.
TEST(SequenceAnalytics, FactsOfTheHeaderAndTheQualities)
{
    Voxtrel::SequenceHeaderInfo header;
    header.sequenceUUID = {0x1, 0xabc};
    header.fileSize = 4000;
    header.originalSize = 10000;
    header.frameCount = 12;
    header.maxBlockGridSize = {64, 32, 512};
    header.channelNames = {"density", "temperature"};
    const std::vector<ChannelQualitySettings> channels = {{"density", {100.0f, 1.25f}}, {"temperature", {5.0f, 1.25f}}};

    const Voxtrel::CompressionAnalyticsData data =
        MakeSequenceAnalytics(header, QualitySettings{50.5f, 1.25f}, channels, std::chrono::milliseconds(2345));
    EXPECT_EQ(data.frameNumber, 12u);
    EXPECT_EQ(data.channels, header.channelNames);
    EXPECT_EQ(data.vdbResolution, (std::array<int32_t, 3>{64, 32, 512}));
    EXPECT_EQ(data.originalVDBSize, 10000u);
    // 10000 original bytes over a 4000-byte file gives 2.5.
    EXPECT_EQ(data.compressionRate, 2.5f);
    EXPECT_EQ(data.quality, 50.5f);
    EXPECT_TRUE(data.usePerChannelCompressionSettings);
    EXPECT_EQ(data.perChannelCompressionSettings,
              (std::vector<std::pair<std::string, float>>{{"density", 100.0f}, {"temperature", 5.0f}}));
    // 2345 ms is reported as 2.345 seconds.
    EXPECT_EQ(data.compressionTime, 2.345f);
    // Each half of the UUID is written as 16 zero-padded hex digits, so 0x1 and 0xabc fill the two
    // halves.
    EXPECT_EQ(data.assetUUID, "00000000000000010000000000000abc");

    const Voxtrel::CompressionAnalyticsData plain =
        MakeSequenceAnalytics(Voxtrel::SequenceHeaderInfo{}, QualitySettings{5.0f, 1.25f}, {}, std::chrono::milliseconds(0));
    EXPECT_FALSE(plain.usePerChannelCompressionSettings);
    // The default header's file size is 0, and the rate comes out as 0 instead of a division by
    // it.
    EXPECT_EQ(plain.compressionRate, 0.0f);
    EXPECT_EQ(plain.frameNumber, 0u);
}

} // namespace
} // namespace Velmar::QM::Compression
