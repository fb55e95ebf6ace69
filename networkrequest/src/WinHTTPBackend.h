// NetworkRequest::Send on WinHTTP (Windows build).
#pragma once

#include "NetworkRequest.h"

#include <string>
#include <string_view>

namespace Velmar::QM::Voxtrel
{
class WinHTTPBackend
{
public:
    // HTTPS only, with the certificate checked against the system store; settings.caFile is not used.
    static HTTPResponse Send(const HTTPRequest& request, const HTTPTransportSettings& settings = {});

    static const wchar_t* GetVerb(HTTPMethod method);
};

// Empty for an empty input and for one that does not convert (invalid UTF-8 or UTF-16).
std::wstring UTF8ToWide(std::string_view text);
std::string WideToUTF8(std::wstring_view text);
} // namespace Velmar::QM::Voxtrel
