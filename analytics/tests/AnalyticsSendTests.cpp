/*
 * Tests sending against a local HTTPS test server: the default settings, the request a compression
 * event produces, silence when no endpoint is set or the service cannot be reached, and the
 * heartbeat's timing, stop and once-per-process start. Each test points the settings at the server
 * before sending. Several send a marker afterwards, so that the request count proves nothing else
 * was posted before it.
 */
#include "AnalyticsEvents.h"
#include "AnalyticsHeartbeat.h"
#include "AnalyticsReporter.h"
#include "AnalyticsServerTest.h"
#include "AnalyticsSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace Velmar::QM::Voxtrel;
using namespace Velmar::QM::Voxtrel::Testing;
using namespace std::chrono_literals;

TEST(AnalyticsSettings, BuildHasNoEndpointByDefault)
{
    const AnalyticsSettings settings = GetAnalyticsSettings();
    EXPECT_EQ(settings.endpoint, "");
    // 30 minutes matches HEARTBEAT_PERIOD_MINUTES.
    EXPECT_EQ(settings.heartbeatPeriod, std::chrono::minutes(30));
    EXPECT_EQ(settings.transport.caFile, "");
    // Only positive time-outs are required, not particular values.
    EXPECT_GT(settings.transport.connectTimeout.count(), 0);
    EXPECT_GT(settings.transport.totalTimeout.count(), 0);
}

TEST_F(AnalyticsServerTest, CompressionEventIsPostedAsTheReport)
{
    SetAnalyticsSettingsForTesting(ToServer());
    CompressionAnalyticsData data;
    data.frameNumber = 3;
    data.channels = {"density"};
    data.assetUUID = FormatAssetUUID(0x1, 0xabc);
    SendCompressionEvent(data);

    ASSERT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT));
    const ReceivedRequest seen = m_Server->Requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/usageAnalytics");
    EXPECT_EQ(seen.Header("User-Agent"), "VelmarAnalyticsReporter/3.0");
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json");
    // The body must equal a report built the same way with this machine's OS info, so every byte
    // is checked, not only the parsed fields.
    EXPECT_EQ(seen.BodyText(), AnalyticsReporter::BuildReport(GetAnalyticsCommonData(), AnalyticsReporter::GetOSInfo(),
                                                              "Compression", BuildCompressionEventData(data)));
    const nlohmann::json body = BodyJSON(seen);
    EXPECT_EQ(body["CommonData"]["OS"], "Linux");
    EXPECT_EQ(body["Events"][0]["Data"]["AssetUUID"], "00000000000000010000000000000abc");
}

TEST_F(AnalyticsServerTest, NoEndpointSendsNothing)
{
    AnalyticsSettings settings = ToServer();
    settings.endpoint.clear();
    SetAnalyticsSettingsForTesting(settings);
    SendUsingEvent(true);
    // Neither call reaches the server, so the marker arrives as the only request.
    SendCompressionEvent(CompressionAnalyticsData{});

    SendMarker();
    ASSERT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT));
    const std::vector<ReceivedRequest> seen = m_Server->Requests();
    // Exactly one request: anything sent by the two calls above would have arrived before the
    // marker.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(BodyJSON(seen[0])["Events"][0]["EventType"], "Marker");
}

// With no reachable service every report fails silently and returns within the time-outs.
TEST_F(AnalyticsServerTest, UnreachableServiceIsSilent)
{
    RefusingPort refusing;
    AnalyticsSettings settings = ToServer();
    // A short total time-out bounds the endpoint that never answers.
    settings.transport.totalTimeout = 1500ms;
    // Three failure modes: a refused connection, a path the server never answers, and plain HTTP
    // sent to the HTTPS port.
    const std::string endpoints[] = {
        "https://127.0.0.1:" + std::to_string(refusing.Port()), // refused
        settings.endpoint + "/hang?",                          // never answers
        "http://127.0.0.1:" + std::to_string(m_Server->Port()), // not HTTPS
    };
    for (const std::string& endpoint : endpoints)
    {
        settings.endpoint = endpoint;
        SetAnalyticsSettingsForTesting(settings);
        const auto start = std::chrono::steady_clock::now();
        SendCompressionEvent(CompressionAnalyticsData{});
        SendUsingEvent(false);
        // A generous bound: each pair of sends must return within the time-outs without throwing.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << endpoint;
    }
}

TEST_F(AnalyticsServerTest, HeartbeatReportsAtOnceThenEveryPeriod)
{
    constexpr auto PERIOD = 1000ms;
    SetAnalyticsSettingsForTesting(ToServer(PERIOD));
    StartAnalyticsHeartbeat();
    // Three requests take about two periods: one at once, then one after each period.
    ASSERT_TRUE(m_Server->WaitForRequests(3, LocalHTTPSServer::GENEROUS_WAIT));
    StopAnalyticsHeartbeat();

    const std::vector<ReceivedRequest> seen = m_Server->Requests();
    const bool expectedStartup[] = {true, false, false};
    for (size_t i = 0; i < 3; ++i)
    {
        const nlohmann::json body = BodyJSON(seen[i]);
        EXPECT_EQ(body["Events"][0]["EventType"], "Using");
        EXPECT_EQ(body["Events"][0]["Data"]["Startup"], expectedStartup[i]) << i;
    }
    // The server stamps a request before it replies, and the period starts after the reply.
    const double period = std::chrono::duration<double>(PERIOD).count();
    EXPECT_GE(seen[1].serverTime - seen[0].serverTime, period - 0.01);
    EXPECT_GE(seen[2].serverTime - seen[1].serverTime, period - 0.01);
}

TEST_F(AnalyticsServerTest, HeartbeatStopsPromptlyWithinItsPeriod)
{
    // A 30-minute period keeps a second Using report from arriving during the test, so the stop
    // has to cut the wait short.
    SetAnalyticsSettingsForTesting(ToServer(30min));
    StartAnalyticsHeartbeat();
    ASSERT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT)) << "the first report does not wait a period";
    EXPECT_EQ(BodyJSON(m_Server->Requests().at(0))["Events"][0]["Data"]["Startup"], true);

    const auto start = std::chrono::steady_clock::now();
    StopAnalyticsHeartbeat();
    // The stop wakes the wait instead of letting it run out its period, so it returns far sooner
    // than 30 minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);

    SendMarker();
    ASSERT_TRUE(m_Server->WaitForRequests(2, LocalHTTPSServer::GENEROUS_WAIT));
    // Only two requests, the start-up report and the marker, so no heartbeat report followed the
    // stop.
    EXPECT_EQ(m_Server->Requests().size(), 2u);
}

// Factories created on several threads at once still start one heartbeat.
TEST_F(AnalyticsServerTest, HeartbeatStartsOncePerProcess)
{
    SetAnalyticsSettingsForTesting(ToServer(30min));
    std::vector<std::thread> starters;
    // Eight threads race on the start flag; only the one that flips it creates a thread.
    for (int i = 0; i < 8; ++i)
        starters.emplace_back([] { StartAnalyticsHeartbeat(); });
    for (std::thread& starter : starters)
        starter.join();
    StartAnalyticsHeartbeat();
    ASSERT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT));
    StopAnalyticsHeartbeat();
    StartAnalyticsHeartbeat(); // once per process: not again after a stop either

    // A second heartbeat would have posted its start-up report before being stopped... or at least
    // before the marker, which is sent after the stop has joined the only thread there is.
    SendMarker();
    ASSERT_TRUE(m_Server->WaitForRequests(2, LocalHTTPSServer::GENEROUS_WAIT));
    const std::vector<ReceivedRequest> seen = m_Server->Requests();
    // Only the start-up report and the marker: a second thread from any of the ten start calls
    // would have added another Using report.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(BodyJSON(seen[0])["Events"][0]["EventType"], "Using");
    EXPECT_EQ(BodyJSON(seen[1])["Events"][0]["EventType"], "Marker");
}
