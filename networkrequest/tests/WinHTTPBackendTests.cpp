// The WinHTTP backend against the local HTTPS servers that with_https_server.py starts around this
// program (under wine), one of them with a CA that the root store trusts.
#include "NetworkRequest.h"
#include "RequestTestCases.h"
#include "WinHTTPBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

using namespace Velmar::QM::Voxtrel;
using namespace Velmar::QM::Voxtrel::Testing;
using namespace std::chrono_literals;

namespace
{
// Copies the bytes one char each, with no decoding.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Empty when the variable is unset, so SetUp can test for it with empty().
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A 127.0.0.1 port that refuses connections while the object lives (bound, never listening).
class RefusingPort
{
public:
    // Binds a TCP socket to loopback port 0 so the system picks a free port, then reads that port
    // back with getsockname; the socket never listens, so connections to it are refused. Port
    // stays 0 if any step fails.
    RefusingPort()
    {
        WSADATA data;
        // socket() needs Winsock started; m_Started records it so the destructor calls WSACleanup
        // only after a successful start.
        m_Started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        m_Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (m_Socket != INVALID_SOCKET && bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_Port = ntohs(address.sin_port);
    }
    // Closing the socket frees the port, so later connections to it could reach another program.
    ~RefusingPort()
    {
        if (m_Socket != INVALID_SOCKET)
            closesocket(m_Socket);
        if (m_Started)
            WSACleanup();
    }
    uint16_t Port() const { return m_Port; }

private:
    bool m_Started = false;
    SOCKET m_Socket = INVALID_SOCKET;
    uint16_t m_Port = 0;
};

class WinHTTPServerTest : public ::testing::Test
{
protected:
    // The runner passes both ports through the environment; without them every test stops here
    // instead of sending requests to a closed port.
    void SetUp() override
    {
        m_Port = Environment("VELMAR_TEST_HTTPS_PORT");
        m_UntrustedPort = Environment("VELMAR_TEST_HTTPS_UNTRUSTED_PORT");
        ASSERT_FALSE(m_Port.empty()) << "run through with_https_server.py, which starts the servers";
        ASSERT_FALSE(m_UntrustedPort.empty());
    }

    // The certificates name localhost and 127.0.0.1; only the first server's CA is in the root store.
    std::string URL(const std::string& path) const { return "https://localhost:" + m_Port + path; }

    // Kept as text because it is only spliced into URLs.
    std::string m_Port;
    // Port of the second server, whose CA is not in the root store.
    std::string m_UntrustedPort;
};

// What the server received, as its echo reply reports it.
ReceivedRequest ParseEcho(const HTTPResponse& response)
{
    // The echo body is the server's JSON record; parse throws on anything else, and gtest reports
    // the uncaught exception as a failure.
    return ParseRequestRecord(nlohmann::json::parse(Text(response.body)));
}
} // namespace

class WinHTTPRequestShapeTest : public WinHTTPServerTest, public ::testing::WithParamInterface<RequestShapeCase>
{
};

// The server's view comes from the echo body rather than a server log, and the query has two
// parameters joined by '&'.
TEST_P(WinHTTPRequestShapeTest, ServerSeesVerbHeadersQueryAndBody)
{
    const RequestShapeCase& c = GetParam();
    HTTPRequest request;
    request.method = c.method;
    request.url = URL("/api/echo?x=1&y=two");
    request.userAgent = "VelmarTestAgent/1.0";
    request.accept = "application/json";
    request.contentType = "application/octet-stream";
    request.headers = {{"X-First", "one"}, {"X-Second", "two: with colon"}};
    request.body = c.body;

    // No settings argument, so trust rests on the root store, where the first server's CA has been
    // added.
    const HTTPResponse response = NetworkRequest::Send(request);
    ASSERT_TRUE(response.success) << response.error;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.error.empty());

    const ReceivedRequest seen = ParseEcho(response);
    EXPECT_EQ(seen.method, c.expectedMethod);
    EXPECT_EQ(seen.path, "/api/echo?x=1&y=two");
    EXPECT_EQ(seen.Header("User-Agent"), "VelmarTestAgent/1.0");
    EXPECT_EQ(seen.HeaderCount("Accept"), 1);
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.HeaderCount("Content-Type"), c.expectContentType ? 1 : 0);
    if (c.expectContentType)
    {
        EXPECT_EQ(seen.Header("Content-Type"), "application/octet-stream");
    }
    EXPECT_EQ(seen.body, c.expectedBody);
    // HeaderPosition ignores case and returns the header count for a missing name.
    EXPECT_LT(seen.HeaderPosition("X-First"), seen.HeaderPosition("X-Second"));
    EXPECT_EQ(seen.Header("X-Second"), "two: with colon");

    ExpectEchoReplyHeaders(response);
}

INSTANTIATE_TEST_SUITE_P(Verbs, WinHTTPRequestShapeTest, RequestShapeCases(),
                         [](const auto& info) { return std::string(info.param.name); });

// The path and query reach the server whole, however long.
TEST_F(WinHTTPServerTest, LongPathAndQueryAreKept)
{
    // A 600-character segment plus a 300-character query, 908 characters in all with "/api/" and
    // "?q=".
    const std::string path = "/api/" + std::string(600, 'p') + "?q=" + std::string(300, 'q');
    HTTPRequest request;
    request.url = URL(path);
    const HTTPResponse response = NetworkRequest::Send(request);
    ASSERT_TRUE(response.success) << response.error;
    EXPECT_EQ(ParseEcho(response).path, path);
}

// An HTTP error status is a completed exchange; the body is exactly what was sent.
TEST_F(WinHTTPServerTest, ErrorStatusesAreSuccessfulExchanges)
{
    for (int status : {500, 503, 404})
    {
        HTTPRequest request;
        request.method = HTTPMethod::POST;
        request.url = URL("/status/" + std::to_string(status));
        request.body = Bytes("{}");
        const HTTPResponse response = NetworkRequest::Send(request);
        EXPECT_TRUE(response.success) << status << ": " << response.error;
        EXPECT_EQ(response.statusCode, status);
        EXPECT_TRUE(response.error.empty());
        EXPECT_EQ(Text(response.body), "status reply");
    }
}

// No stalled-server or CA-file cases here, but one header carrying a line break.
enum class FailureTarget
{
    RefusedPort,
    UntrustedCertificate,
    PlainHTTP,
    NoScheme,
    HeaderWithLineBreak,
};

struct FailureCase
{
    const char* name;
    FailureTarget target;
    const char* expectedError;
};
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WinHTTPFailureTest : public WinHTTPServerTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Every failure leaves a fresh response apart from its message, and comes back within the time-outs.
TEST_P(WinHTTPFailureTest, FailsWithMessageAndFreshResponse)
{
    const FailureCase& c = GetParam();
    RefusingPort refusing;
    // With port 0, RefusedPort would aim at a port that was never bound, so stop early.
    ASSERT_NE(refusing.Port(), 0);
    // Default trust plus short time-outs; none of these cases is expected to wait them out.
    HTTPTransportSettings settings;
    settings.connectTimeout = 2000ms;
    settings.totalTimeout = 2500ms;

    HTTPRequest request;
    request.method = HTTPMethod::POST;
    request.url = URL("/api/usageAnalytics");
    request.accept = "application/json";
    request.contentType = "application/json";
    request.body = Bytes("{}");
    switch (c.target)
    {
    case FailureTarget::RefusedPort:
        request.url = "https://127.0.0.1:" + std::to_string(refusing.Port()) + "/api/usageAnalytics";
        break;
    case FailureTarget::UntrustedCertificate:
        // This server's certificate comes from a CA the root store does not hold.
        request.url = "https://localhost:" + m_UntrustedPort + "/api/usageAnalytics";
        break;
    case FailureTarget::PlainHTTP:
        // The expected "Failed to parse URL." shows a plain http URL is turned down before any
        // connection.
        request.url = "http://localhost:" + m_Port + "/api/usageAnalytics";
        break;
    case FailureTarget::NoScheme:
        request.url = "localhost:" + m_Port + "/api/usageAnalytics";
        break;
    case FailureTarget::HeaderWithLineBreak:
        // A CR LF inside a value would start a second header on the wire; the expected message
        // shows the header list is refused instead.
        request.headers = {{"X-Injected", "a\r\nX-Smuggled: b"}};
        break;
    }

    const auto start = std::chrono::steady_clock::now();
    // Calls the backend directly instead of going through NetworkRequest::Send.
    const HTTPResponse response = WinHTTPBackend::Send(request, settings);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    ExpectFresh(response, c.expectedError);
}

// No case for a server that never answers: wine's WinHTTP keeps waiting past the time-outs (until the
// server closes), so the time-outs can only be shown on Windows itself.
INSTANTIATE_TEST_SUITE_P(
    Failures, WinHTTPFailureTest,
    ::testing::Values(FailureCase{"RefusedPort", FailureTarget::RefusedPort, "Failed to send request."},
                      FailureCase{"UntrustedCertificate", FailureTarget::UntrustedCertificate, "Failed to send request."},
                      FailureCase{"PlainHTTP", FailureTarget::PlainHTTP, "Failed to parse URL."},
                      FailureCase{"NoScheme", FailureTarget::NoScheme, "Failed to parse URL."},
                      FailureCase{"HeaderWithLineBreak", FailureTarget::HeaderWithLineBreak, "Failed to parse headers."}),
    [](const auto& info) { return std::string(info.param.name); });

// The heartbeat and a compressing thread may send at once: the server answers /pair only when both wait there.
TEST_F(WinHTTPServerTest, TwoSimultaneousRequestsBothArrive)
{
    // Each call builds its own request and settings, so the two threads share nothing; both must
    // reach /pair for either to be answered.
    auto send = [this] {
        HTTPRequest request;
        request.method = HTTPMethod::POST;
        request.url = URL("/pair");
        request.body = Bytes("{}");
        HTTPTransportSettings settings;
        settings.totalTimeout = 40000ms;
        return NetworkRequest::Send(request, settings);
    };
    // Both calls must run at once, because the server answers /pair only when two requests wait
    // there.
    auto first = std::async(std::launch::async, send);
    auto second = std::async(std::launch::async, send);
    const HTTPResponse a = first.get();
    const HTTPResponse b = second.get();
    ASSERT_TRUE(a.success) << a.error;
    ASSERT_TRUE(b.success) << b.error;
    EXPECT_EQ(a.statusCode, 200);
    EXPECT_EQ(b.statusCode, 200);
}

// GetVerb gives the wide verb names; the two converters turn a non-ASCII string into each other's
// form and keep an empty string empty.
TEST(WinHTTPBackend, VerbsAndTextConversions)
{
    EXPECT_STREQ(WinHTTPBackend::GetVerb(HTTPMethod::GET), L"GET");
    EXPECT_STREQ(WinHTTPBackend::GetVerb(HTTPMethod::POST), L"POST");

    EXPECT_EQ(UTF8ToWide("caf\xc3\xa9"), L"caf\u00e9");
    EXPECT_EQ(WideToUTF8(L"caf\u00e9"), "caf\xc3\xa9");
    EXPECT_EQ(UTF8ToWide(""), L"");
    EXPECT_EQ(WideToUTF8(L""), "");
    // What does not convert becomes empty.
    EXPECT_EQ(UTF8ToWide("bad \xff byte"), L"");
    // The lone surrogate cannot be encoded, so WideToUTF8 returns an empty string, as UTF8ToWide
    // does for the invalid byte above.
    const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xd800), L'b', 0};
    EXPECT_EQ(WideToUTF8(loneSurrogate), "");
}
