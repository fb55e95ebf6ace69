/*
 * Sends requests through NetworkRequest::Send to the LocalHTTPSServer held by the HTTPSServerTest
 * fixture, then checks both the response and the server's own record of what arrived. Trusting
 * gives most tests settings that verify the server against its own CA. The failure suite varies
 * only the URL or the CA file per FailureTarget and expects ExpectFresh's untouched response with
 * one fixed message. The client can get its answer before the server has logged the request, so
 * checks on the server's log go through WaitForRequests first. The last two suites call
 * CurlHeaderCallback and CurlBackend::ChooseCAFile directly, with no server.
 */
#include "CurlBackend.h"
#include "LocalHTTPSServer.h"
#include "NetworkRequest.h"
#include "RequestTestCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace Velmar::QM::Voxtrel;
using namespace Velmar::QM::Voxtrel::Testing;
using namespace std::chrono_literals;

namespace
{
// Only caFile changes, pointing at the CA that signed the test server's certificate; every other
// setting keeps its default.
HTTPTransportSettings Trusting(const LocalHTTPSServer& server)
{
    HTTPTransportSettings settings;
    settings.caFile = server.CAFile();
    return settings;
}

} // namespace

class RequestShapeTest : public HTTPSServerTest, public ::testing::WithParamInterface<RequestShapeCase>
{
};

// One request, varied only by verb and body, must reach the server with its query, User-Agent, a
// single Accept, Content-Type only when the case expects it, the extra headers in order and the
// expected body.
TEST_P(RequestShapeTest, ServerSeesVerbHeadersAndBody)
{
    const RequestShapeCase& c = GetParam();
    HTTPRequest request;
    request.method = c.method;
    request.url = m_Server->URL("/api/echo?x=1");
    request.userAgent = "VelmarTestAgent/1.0";
    request.accept = "application/json";
    request.contentType = "application/octet-stream";
    // The second value holds ': ' so the check below shows a value is sent whole, not split again
    // at its separator.
    request.headers = {{"X-First", "one"}, {"X-Second", "two: with colon"}};
    request.body = c.body;

    const HTTPResponse response = NetworkRequest::Send(request, Trusting(*m_Server));
    ASSERT_TRUE(response.success) << response.error;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.error.empty());

    // The client's answer can arrive before the server logs the request, so wait for the record
    // before reading Requests().
    ASSERT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT));
    const ReceivedRequest seen = m_Server->Requests().at(0);
    EXPECT_EQ(seen.method, c.expectedMethod);
    EXPECT_EQ(seen.path, "/api/echo?x=1");
    EXPECT_EQ(seen.Header("User-Agent"), "VelmarTestAgent/1.0");
    // A count of one rules out a second, default Accept sent next to the caller's.
    EXPECT_EQ(seen.HeaderCount("Accept"), 1);
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    // The GET case sets expectContentType false, so Content-Type must be absent even though the
    // request sets contentType.
    EXPECT_EQ(seen.HeaderCount("Content-Type"), c.expectContentType ? 1 : 0);
    if (c.expectContentType)
    {
        EXPECT_EQ(seen.Header("Content-Type"), "application/octet-stream");
    }
    EXPECT_EQ(seen.body, c.expectedBody);

    // Extra headers follow Accept (and Content-Type) in the caller's order.
    std::vector<std::string> names;
    for (const auto& [name, value] : seen.headers)
        names.push_back(name);
    // Index of the first exact-case match; a missing name yields names.size(), which sorts after
    // every header that is present.
    auto position = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(position("Accept"), position("X-First"));
    if (c.expectContentType)
    {
        EXPECT_LT(position("Content-Type"), position("X-First"));
    }
    EXPECT_LT(position("X-First"), position("X-Second"));
    EXPECT_EQ(seen.Header("X-Second"), "two: with colon");

    // The response: the echo body and the server's headers.
    EXPECT_FALSE(response.body.empty());
    ExpectEchoReplyHeaders(response);
}

// The third argument names each instance after its case, e.g.
// Verbs/RequestShapeTest.ServerSeesVerbHeadersAndBody/PostBinaryBody.
INSTANTIATE_TEST_SUITE_P(Verbs, RequestShapeTest, RequestShapeCases(),
                         [](const auto& info) { return std::string(info.param.name); });

// An HTTP error status is a completed exchange, not a failure.
TEST_F(HTTPSServerTest, ErrorStatusesAreSuccessfulExchanges)
{
    // Each /status/N path is expected to answer with code N and the body "status reply"; success
    // stays true and error empty for all three codes.
    for (int status : {500, 503, 404})
    {
        HTTPRequest request;
        request.method = HTTPMethod::POST;
        request.url = m_Server->URL("/status/" + std::to_string(status));
        request.body = Bytes("{}");
        const HTTPResponse response = NetworkRequest::Send(request, Trusting(*m_Server));
        EXPECT_TRUE(response.success) << status << ": " << response.error;
        EXPECT_EQ(response.statusCode, status);
        EXPECT_TRUE(response.error.empty());
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "status reply");
    }
}

// One way to make Send fail; each value picks which URL or CA setting the test below changes.
enum class FailureTarget
{
    RefusedPort,
    NeverAnswers,
    UntrustedCertificate,
    DirectoryAsCAFile,
    MissingCAFile,
    PlainHTTP,
    NoScheme,
};

struct FailureCase
{
    const char* name;
    FailureTarget target;
    // The exact message Send must set; the cases use one for SSL set-up and one for the exchange
    // itself.
    const char* expectedError;
};
// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestFailureTest : public HTTPSServerTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Every failure leaves a fresh response apart from its message, and comes back within the time-outs.
TEST_P(RequestFailureTest, FailsWithMessageAndFreshResponse)
{
    const FailureCase& c = GetParam();
    // Built for every case, but only RefusedPort uses its port.
    RefusingPort refusing;
    HTTPTransportSettings settings = Trusting(*m_Server);
    // Only the stalled server waits this long; the margin lets its request arrive on a loaded machine.
    settings.connectTimeout = 2000ms;
    settings.totalTimeout = 2500ms;

    HTTPRequest request;
    request.method = HTTPMethod::POST;
    request.url = m_Server->URL("/api/usageAnalytics");
    request.accept = "application/json";
    request.contentType = "application/json";
    request.body = Bytes("{}");
    switch (c.target)
    {
    case FailureTarget::RefusedPort:
        // The same path on a port nothing accepts, so the connection is refused before any TLS.
        request.url = "https://127.0.0.1:" + std::to_string(refusing.Port()) + "/api/usageAnalytics";
        break;
    case FailureTarget::NeverAnswers:
        request.url = m_Server->URL("/hang");
        break;
    case FailureTarget::UntrustedCertificate:
        // A CA that did not sign the server's certificate, so verification fails during the
        // handshake.
        settings.caFile = m_Server->OtherCAFile();
        break;
    case FailureTarget::DirectoryAsCAFile:
        // A directory in place of a CA file; the case expects the SSL set-up message, not the
        // exchange one.
        settings.caFile = m_Server->TempDir();
        break;
    case FailureTarget::MissingCAFile:
        settings.caFile = m_Server->TempDir() + "/absent.pem";
        break;
    case FailureTarget::PlainHTTP:
        // The HTTPS server's own port addressed as http, so a plain request meets a TLS listener.
        request.url = "http://127.0.0.1:" + std::to_string(m_Server->Port()) + "/api/usageAnalytics";
        break;
    case FailureTarget::NoScheme:
        request.url = "127.0.0.1:" + std::to_string(m_Server->Port()) + "/api/usageAnalytics";
        break;
    }

    const auto start = std::chrono::steady_clock::now();
    const HTTPResponse response = NetworkRequest::Send(request, settings);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Every field but error must keep its default: success false, status 0, no headers and no
    // body.
    ExpectFresh(response, c.expectedError);
    // Without time-outs the stalled exchange would never return; the bound is far above them.
    EXPECT_LT(elapsed, 60s);

    if (c.target == FailureTarget::NeverAnswers)
    {
        // The record shows the time-outs cut short an exchange that did reach the server, rather
        // than one that never connected.
        EXPECT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT)) << "the request should have arrived";
    }
    // In these three, no request gets through that the server could log: the handshake is
    // rejected, SSL set-up fails, or plain HTTP meets the TLS listener.
    if (c.target == FailureTarget::UntrustedCertificate || c.target == FailureTarget::DirectoryAsCAFile ||
        c.target == FailureTarget::PlainHTTP)
    {
        EXPECT_TRUE(m_Server->Requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RequestFailureTest,
    ::testing::Values(FailureCase{"RefusedPort", FailureTarget::RefusedPort, "Failed to perform request"},
                      FailureCase{"NeverAnswers", FailureTarget::NeverAnswers, "Failed to perform request"},
                      FailureCase{"UntrustedCertificate", FailureTarget::UntrustedCertificate, "Failed to perform request"},
                      FailureCase{"DirectoryAsCAFile", FailureTarget::DirectoryAsCAFile, "Failed to initialize ssl"},
                      FailureCase{"MissingCAFile", FailureTarget::MissingCAFile, "Failed to initialize ssl"},
                      FailureCase{"PlainHTTP", FailureTarget::PlainHTTP, "Failed to perform request"},
                      FailureCase{"NoScheme", FailureTarget::NoScheme, "Failed to perform request"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default settings verify against the system bundle, which does not know the test CA.
TEST_F(HTTPSServerTest, DefaultSettingsDoNotTrustAnUnknownCA)
{
    // No settings argument, so Send uses its default transport settings.
    HTTPRequest request;
    request.url = m_Server->URL("/api/echo");
    ExpectFresh(NetworkRequest::Send(request), "Failed to perform request");
    EXPECT_TRUE(m_Server->Requests().empty());
}

// The heartbeat and a compressing thread may send at once: the server answers /pair only when both wait there.
TEST_F(HTTPSServerTest, TwoSimultaneousRequestsBothArrive)
{
    // Each call builds its own request and settings, so the two threads share only m_Server.
    auto send = [this] {
        HTTPRequest request;
        request.method = HTTPMethod::POST;
        request.url = m_Server->URL("/pair");
        request.body = Bytes("{}");
        HTTPTransportSettings settings = Trusting(*m_Server);
        // 40 s gives the server time to hold the first request until the second one joins it.
        settings.totalTimeout = 40000ms;
        return NetworkRequest::Send(request, settings);
    };
    // std::launch::async forces two threads; a deferred call would run inside get(), and the first
    // /pair request would wait alone until its time-out.
    auto first = std::async(std::launch::async, send);
    auto second = std::async(std::launch::async, send);
    const HTTPResponse a = first.get();
    const HTTPResponse b = second.get();
    ASSERT_TRUE(a.success) << a.error;
    ASSERT_TRUE(b.success) << b.error;
    EXPECT_EQ(a.statusCode, 200);
    EXPECT_EQ(b.statusCode, 200);
    // The server's record of a request reaches the test after its answer may have.
    ASSERT_TRUE(m_Server->WaitForRequests(2, LocalHTTPSServer::GENEROUS_WAIT));
    EXPECT_EQ(m_Server->Requests().size(), 2u);
}

// One raw header line handed to the callback and the pairs it should append.
struct HeaderLineCase
{
    const char* name;
    std::string line;
    HTTPHeaderList expected;
};
void PrintTo(const HeaderLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderCallbackTest : public ::testing::TestWithParam<HeaderLineCase>
{
};

// The callback must append at most one pair per line and return size times nmemb for every line,
// skipped ones included; libcurl treats any other return value as an error and aborts the
// transfer.
TEST_P(HeaderCallbackTest, SplitsAtFirstSeparatorAndConsumesWholeLine)
{
    const HeaderLineCase& c = GetParam();
    // An existing entry shows the callback appends and never clears the list.
    HTTPHeaderList headers = {{"Earlier", "kept"}};
    std::string data = c.line;
    // The size of 1 makes nmemb the byte count; for NoBytes both are 0.
    EXPECT_EQ(CurlHeaderCallback(data.data(), 1, data.size(), &headers), data.size());
    HTTPHeaderList expected = {{"Earlier", "kept"}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(headers, expected);
}

// Only the first ': ' splits a line; the status line, a blank line, a colon without a space and
// fragments too short to hold ': ' add nothing, while "X-Empty: " keeps an empty value.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderCallbackTest,
    ::testing::Values(HeaderLineCase{"NameValue", "Content-Type: text/plain\r\n", {{"Content-Type", "text/plain"}}},
                      HeaderLineCase{"ValueWithSeparator", "X-Split: a: b\r\n", {{"X-Split", "a: b"}}},
                      HeaderLineCase{"EmptyValue", "X-Empty: \r\n", {{"X-Empty", ""}}},
                      HeaderLineCase{"StatusLine", "HTTP/1.1 200 OK\r\n", {}},
                      HeaderLineCase{"BlankLine", "\r\n", {}},
                      HeaderLineCase{"ColonWithoutSpace", "X-Tight:value\r\n", {}},
                      HeaderLineCase{"OneByte", "A", {}},
                      HeaderLineCase{"NoBytes", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ChooseCAFile returns the first candidate that is a regular file, skipping missing paths and
// directories, and an empty string when none qualifies.
TEST(CurlBackendCAFile, FirstRegularFileWinsAndDirectoriesDoNot)
{
    // The process id keeps concurrent runs out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmar-ca-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "a-directory");
    // Each temporary stream writes one byte and closes at the end of its statement, so the file
    // exists before ChooseCAFile looks.
    std::ofstream(dir / "second.pem") << "x";
    std::ofstream(dir / "third.pem") << "x";
    const std::string directory = (dir / "a-directory").string();
    const std::string missing = (dir / "missing.pem").string();
    const std::string second = (dir / "second.pem").string();
    const std::string third = (dir / "third.pem").string();

    // Case one picks second past a missing path and a directory; case two picks third over second,
    // so list order decides; the last two have no usable file.
    struct Case
    {
        std::vector<const char*> candidates;
        std::string expected;
    } cases[] = {
        {{missing.c_str(), directory.c_str(), second.c_str(), third.c_str()}, second},
        {{third.c_str(), second.c_str()}, third},
        {{missing.c_str(), directory.c_str()}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurlBackend::ChooseCAFile(c.candidates), c.expected);
    // Cleanup runs only if nothing above throws; a failed EXPECT does not stop the test.
    std::filesystem::remove_all(dir);
}
