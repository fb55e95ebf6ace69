// The one kind of network call the SDK makes: a synchronous HTTP request on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velmar::QM::Voxtrel
{
enum class HTTPMethod : int32_t
{
    GET = 0,
    POST = 1,
    Count
};

using HTTPHeaderList = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest
{
    HTTPMethod method = HTTPMethod::GET;
    std::string url;
    std::string userAgent;
    std::string accept;
    std::string contentType; // sent only with POST
    HTTPHeaderList headers;  // sent in order after Accept and Content-Type
    std::vector<uint8_t> body; // sent only with POST
};

struct HTTPResponse
{
    bool success = false; // a status was read; says nothing about the status itself
    std::string error;
    int32_t statusCode = 0;
    HTTPHeaderList headers;
    std::vector<uint8_t> body;
};

// How a request travels. The defaults keep a stalled server from holding the caller for long.
struct HTTPTransportSettings
{
    static constexpr std::chrono::milliseconds DEFAULT_CONNECT_TIMEOUT{5000};
    static constexpr std::chrono::milliseconds DEFAULT_TOTAL_TIMEOUT{10000};

    // Linux build: empty means the first system bundle that exists, else the TLS library's default.
    // The Windows build always verifies against the system certificate store and ignores it.
    std::string caFile;
    std::chrono::milliseconds connectTimeout = DEFAULT_CONNECT_TIMEOUT;
    std::chrono::milliseconds totalTimeout = DEFAULT_TOTAL_TIMEOUT;
};

// Adds one response header line (without its line end) as (text before the first ": ", the rest);
// a line without ": " (the status line, the blank line) adds nothing.
void AppendHeaderLine(HTTPHeaderList& headers, std::string_view line);

class NetworkRequest
{
public:
    // Never throws; every failure comes back as success false with a message in error.
    // Two calls may run at once on different threads.
    static HTTPResponse Send(const HTTPRequest& request);
    static HTTPResponse Send(const HTTPRequest& request, const HTTPTransportSettings& settings);
};
} // namespace Velmar::QM::Voxtrel
