/*
 * Splits raw response header lines and sends requests through the backend the build targets:
 * WinHTTP on Windows, libcurl on Linux, and a compile error on any other platform. The
 * one-argument Send passes default transport settings.
 */
#include "NetworkRequest.h"

#if defined(_WIN32)
#include "WinHTTPBackend.h"
#elif defined(__linux__)
#include "CurlBackend.h"
#endif

namespace Velmar::QM::Voxtrel
{
void AppendHeaderLine(HTTPHeaderList& headers, std::string_view line)
{
    // Only the first ": " splits, so "X: a: b" gives ("X", "a: b").
    const size_t separator = line.find(": ");
    if (separator != std::string_view::npos)
        headers.emplace_back(std::string(line.substr(0, separator)), std::string(line.substr(separator + 2)));
}

HTTPResponse NetworkRequest::Send(const HTTPRequest& request)
{
    return Send(request, HTTPTransportSettings{});
}

HTTPResponse NetworkRequest::Send(const HTTPRequest& request, const HTTPTransportSettings& settings)
{
#if defined(_WIN32)
    return WinHTTPBackend::Send(request, settings);
#elif defined(__linux__)
    return CurlBackend::Send(request, settings);
#else
#error "No HTTP backend for this platform"
#endif
}
} // namespace Velmar::QM::Voxtrel
