// NetworkRequest::Send on libcurl's easy interface (Linux build).
#pragma once

#include "NetworkRequest.h"

#include <cstddef>
#include <span>
#include <string>

namespace Velmar::QM::Voxtrel
{
// Probed in order for TLS verification when the caller names no CA file.
inline constexpr const char* CA_BUNDLE_PATHS[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/cert.pem",
    "/etc/ssl/certs/ca-bundle.crt",
};

class CurlBackend
{
public:
    static HTTPResponse Send(const HTTPRequest& request, const HTTPTransportSettings& settings = {});

    // The first candidate that is a regular file; empty when there is none.
    static std::string ChooseCAFile(std::span<const char* const> candidates);
};

// libcurl callbacks; userData is the response body (std::vector<uint8_t>) or headers (HTTPHeaderList).
// Both report a short count, which aborts the transfer, instead of letting an exception reach libcurl.
size_t CurlWriteCallback(char* data, size_t size, size_t count, void* userData);
size_t CurlHeaderCallback(char* data, size_t size, size_t count, void* userData);
} // namespace Velmar::QM::Voxtrel
