/*
 * Checks report building byte for byte: golden reports for each event with a fixed OS record, and
 * direct checks of property serialization, UUID formatting and the compression rate. The Report
 * helper assembles the expected text in the sorted key order the reporter produces, so each case
 * supplies only its event data and, where the OS text differs, its own common data.
 */
#include "AnalyticsEvents.h"
#include "AnalyticsReporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Velmar::QM::Voxtrel;

namespace
{
// Expected common data for UBUNTU together with GetAnalyticsCommonData's fixed fields; the empty
// strings are the fields that function leaves unset.
const std::string COMMON_DATA =
    R"("CommonData":{"CurrentRHI":"","Engine":"houdini","EngineVersion":"","GPU":"","OS":"Linux",)"
    R"("OSVersion":"Ubuntu 22.04.4 LTS","PluginVersion":"0.9.36.0","Product":"voxtrel","VRAMMB":""})";

// APIVersion, CommonData and Events sort in that order, and within an event Data comes before
// EventType.
std::string Report(const std::string& data, const std::string& eventType, const std::string& common = COMMON_DATA)
{
    return R"({"APIVersion":"2024.07.05",)" + common + R"(,"Events":[{"Data":)" + data + R"(,"EventType":")" + eventType +
           R"("}]})";
}

CompressionAnalyticsData FullSequence()
{
    CompressionAnalyticsData data;
    data.frameNumber = 48;
    data.channels = {"temperature", "density"};
    data.vdbResolution = {12, 7, 30};
    data.originalVDBSize = 123456789012ull;
    data.compressionRate = 12.5f;
    // The reporter converts floats to double, so 0.1f is written as 0.10000000149011612 in the
    // expected text.
    data.quality = 0.1f; // not a double: appears widened
    data.usePerChannelCompressionSettings = true;
    // density appears twice: the later 0.5 replaces 0.25 in the per-channel object, while
    // ChannelNumber stays 2 because it counts channels, not these entries.
    data.perChannelCompressionSettings = {{"temperature", 0.75f}, {"density", 0.25f}, {"density", 0.5f}};
    data.compressionTime = 3.25f;
    // Gives 00000000000000010000000000000abc.
    data.assetUUID = FormatAssetUUID(0x1, 0xabc);
    return data;
}

CompressionAnalyticsData EmptySequence()
{
    CompressionAnalyticsData data;
    // Extreme int32 extents, including a negative one, pass through unchanged.
    data.vdbResolution = {0, -1, 2147483647};
    // An empty original size gives a rate of 0, which is written as 0.0.
    data.compressionRate = ComputeCompressionRate(0, 4096);
    data.quality = 1.0f;
    // An all-ones first word gives sixteen f digits followed by sixteen zeros.
    data.assetUUID = FormatAssetUUID(0xffffffffffffffffull, 0);
    return data;
}

CompressionAnalyticsData HostTextSequence()
{
    CompressionAnalyticsData data = EmptySequence();
    // The quote and the backslash check JSON escaping inside an array.
    data.channels = {"temp\xc3\xa9rature", "bad\xff\xfe", "quote\"back\\slash"};
    return data;
}
} // namespace

struct GoldenCase
{
    const char* name;
    std::string eventType;
    AnalyticsEventData data;
    OSInfo os;
    std::string expected;
};

// Names each parameterized case in failure output instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

class GoldenReportTest : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(GoldenReportTest, MatchesByteForByte)
{
    const GoldenCase& c = GetParam();
    // The OS record is passed in, so the result does not depend on the machine's os-release file.
    EXPECT_EQ(AnalyticsReporter::BuildReport(GetAnalyticsCommonData(), c.os, c.eventType, c.data), c.expected);
}

const OSInfo UBUNTU{"Linux", "Ubuntu 22.04.4 LTS"};

// The final lambda names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Events, GoldenReportTest,
    ::testing::Values(
        GoldenCase{"UsingStartup", "Using", BuildUsingEventData(true), UBUNTU, Report(R"({"Startup":true})", "Using")},
        GoldenCase{"UsingHeartbeat", "Using", BuildUsingEventData(false), UBUNTU, Report(R"({"Startup":false})", "Using")},
        GoldenCase{"Compression", "Compression", BuildCompressionEventData(FullSequence()), UBUNTU,
                   Report(R"({"AssetUUID":"00000000000000010000000000000abc","AvailableChannels":["temperature","density"],)"
                          R"("ChannelNumber":2,"CompressionRate":12.5,"CompressionTime":3.25,"FrameNumber":48,)"
                          R"("OriginalVDBSize":123456789012,)"
                          R"("PerChannelCompressionSettings":{"density":{"Quality":0.5},"temperature":{"Quality":0.75}},)"
                          R"("Quality":0.10000000149011612,"Reimport":false,"UEAssetID":"",)"
                          R"("UsePerChannelCompressionSettings":true,"VDBResolution":[12,7,30]})",
                          "Compression")},
        GoldenCase{"CompressionEmptySequence", "Compression", BuildCompressionEventData(EmptySequence()), UBUNTU,
                   Report(R"({"AssetUUID":"ffffffffffffffff0000000000000000","AvailableChannels":[],)"
                          R"("ChannelNumber":0,"CompressionRate":0.0,"CompressionTime":0.0,"FrameNumber":0,)"
                          R"("OriginalVDBSize":0,"PerChannelCompressionSettings":{},)"
                          R"("Quality":1.0,"Reimport":false,"UEAssetID":"",)"
                          R"("UsePerChannelCompressionSettings":false,"VDBResolution":[0,-1,2147483647]})",
                          "Compression")},
        // Non-ASCII stays UTF-8, bytes that are not UTF-8 become U+FFFD each, in channel names and OS text alike.
        GoldenCase{"CompressionHostText", "Compression", BuildCompressionEventData(HostTextSequence()),
                   OSInfo{"Linux", "Distro\xff 1"},
                   Report(R"({"AssetUUID":"ffffffffffffffff0000000000000000",)"
                          "\"AvailableChannels\":[\"temp\xc3\xa9rature\",\"bad\xef\xbf\xbd\xef\xbf\xbd\","
                          R"("quote\"back\\slash"],)"
                          R"("ChannelNumber":3,"CompressionRate":0.0,"CompressionTime":0.0,"FrameNumber":0,)"
                          R"("OriginalVDBSize":0,"PerChannelCompressionSettings":{},)"
                          R"("Quality":1.0,"Reimport":false,"UEAssetID":"",)"
                          R"("UsePerChannelCompressionSettings":false,"VDBResolution":[0,-1,2147483647]})",
                          "Compression",
                          R"("CommonData":{"CurrentRHI":"","Engine":"houdini","EngineVersion":"","GPU":"","OS":"Linux",)"
                          "\"OSVersion\":\"Distro\xef\xbf\xbd 1\","
                          R"("PluginVersion":"0.9.36.0","Product":"voxtrel","VRAMMB":""})")}),
    [](const auto& info) { return std::string(info.param.name); });

// Members come out sorted whatever order the properties were given in; a repeated key keeps the last value.
TEST(AnalyticsReport, EventDataIsSortedAndEveryAlternativeIsWritten)
{
    // Bytewise order puts Alpha and Beta before array; Beta and beta are distinct keys, and of the
    // two beta entries 1.5 remains. The u64 maximum is written exactly.
    AnalyticsEventData data = {
        {"zeta", std::string("text")},
        {"Alpha", uint64_t{18446744073709551615ull}},
        {"beta", 0.2f},
        {"Beta", true},
        {"array", nlohmann::json::array({1, "two"})},
        {"beta", 1.5f},
    };
    // dump() with no indent gives the same compact text as a report.
    EXPECT_EQ(AnalyticsReporter::BuildEvent("Custom", data).dump(),
              R"({"Data":{"Alpha":18446744073709551615,"Beta":true,"array":[1,"two"],"beta":1.5,"zeta":"text"},)"
              R"("EventType":"Custom"})");
}

TEST(AnalyticsReport, AssetUUIDAndCompressionRate)
{
    EXPECT_EQ(FormatAssetUUID(0x1, 0xabc), "00000000000000010000000000000abc");
    // The second word follows the first directly, with no separator.
    EXPECT_EQ(FormatAssetUUID(0x0123456789abcdefull, 0xfedcba9876543210ull), "0123456789abcdeffedcba9876543210");

    struct
    {
        uint64_t originalSize;
        uint64_t fileSize;
        float expected;
    } cases[] = {{1000, 250, 4.0f}, {0, 250, 0.0f}, {1000, 0, 0.0f}, {0, 0, 0.0f}, {1, 3, static_cast<float>(1.0 / 3.0)}};
    for (const auto& c : cases)
    {
        const float rate = ComputeCompressionRate(c.originalSize, c.fileSize);
        // A zero size gives 0 rather than infinity or NaN.
        EXPECT_TRUE(std::isfinite(rate));
        EXPECT_EQ(rate, c.expected) << c.originalSize << " / " << c.fileSize;
    }
}
