/*
 * Sends one HTTPS request through WinHTTP and turns every outcome into an HTTPResponse. Send opens
 * a session with time-outs and a redirect policy, and splits the URL, refusing anything but https.
 * It then opens a connection and a secure request, adds headers, sends the body, and reads the
 * status, headers and body in that order. A step that fails returns at once with its own message,
 * and the handles, held by unique_ptrs, close on the way out. The UTF-8 and UTF-16 converters
 * bridge the request's narrow strings and WinHTTP's wide ones.
 */
#include "WinHTTPBackend.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <memory>
#include <vector>

namespace Velmar::QM::Voxtrel
{
namespace
{
// Each stage has its own message, so the error shows how far the exchange got.
constexpr const char* ERROR_OPEN = "Failed to initialize network library.";
constexpr const char* ERROR_URL = "Failed to parse URL.";
constexpr const char* ERROR_CONNECT = "Failed to initialize connection.";
constexpr const char* ERROR_HEADERS = "Failed to parse headers.";
constexpr const char* ERROR_SEND = "Failed to send request.";
constexpr const char* ERROR_RECEIVE = "Failed to receive response.";
constexpr const char* ERROR_STATUS = "Failed to read status code.";

struct InternetHandleCloser
{
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
// Declared root, connection, request: they close in the reverse order on every path.
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// WinHTTP reads 0 as "wait for ever"; a time-out always applies here.
int ToMilliseconds(std::chrono::milliseconds duration)
{
    // Clamped into 1..INT_MAX because WinHttpSetTimeouts takes int values: 0 becomes 1, and
    // 3,000,000,000 ms becomes INT_MAX.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, INT_MAX));
}

// A line end inside a header would smuggle further header lines into the request.
bool HasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

HTTPHeaderList ReadResponseHeaders(HINTERNET request)
{
    HTTPHeaderList headers;
    DWORD size = 0;
    // The first call passes no buffer and only asks for the size in bytes; it is expected to fail,
    // so its return value is ignored and only size is used.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (size == 0)
        return headers;
    // One unit more than asked for, zeroed: the walk below always meets a terminator.
    std::vector<wchar_t> block(size / sizeof(wchar_t) + 2, L'\0');
    // The capacity leaves the last element outside what WinHTTP may write, so a zero always
    // follows the data. Example: a size of 100 bytes gives 52 elements and a capacity of 102
    // bytes.
    DWORD capacity = static_cast<DWORD>((block.size() - 1) * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS, WINHTTP_HEADER_NAME_BY_INDEX, block.data(), &capacity,
                             WINHTTP_NO_HEADER_INDEX))
        return headers;
    // Zero-terminated lines up to the empty one.
    for (size_t position = 0; position < block.size() && block[position] != L'\0';)
    {
        // The view runs to the next zero, so each step takes one line; the status line has no ":
        // ", and a line that fails to convert becomes empty, so neither adds anything.
        const std::wstring_view line(block.data() + position);
        AppendHeaderLine(headers, WideToUTF8(line));
        position += line.size() + 1;
    }
    return headers;
}

std::vector<uint8_t> ReadBody(HINTERNET request)
{
    std::vector<uint8_t> body;
    for (;;)
    {
        DWORD available = 0;
        // Zero available marks the end of the body; a failed query ends the read and keeps what
        // has arrived so far.
        if (!WinHttpQueryDataAvailable(request, &available) || available == 0)
            break;
        const size_t offset = body.size();
        // The buffer grows by the announced amount before the read, so WinHTTP writes straight
        // into it.
        body.resize(offset + available);
        DWORD read = 0;
        const bool ok = WinHttpReadData(request, body.data() + offset, available, &read);
        // Sized by what arrived, not by what was announced.
        body.resize(offset + (ok ? std::min(read, available) : 0));
        // A failed read keeps the bytes from earlier rounds, and Send still reports the exchange
        // as a success.
        if (!ok || read == 0)
            break;
    }
    return body;
}

// Every early return in Send goes through here, so a failure carries only its message, with
// success false and status 0.
HTTPResponse Failed(const char* error)
{
    HTTPResponse response;
    response.error = error;
    return response;
}
} // namespace

std::wstring UTF8ToWide(std::string_view text)
{
    // Input longer than INT_MAX returns empty because the Windows converter takes an int length.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return {};
    // The first call measures and the second converts; MB_ERR_INVALID_CHARS makes invalid input
    // fail the call, which yields an empty string instead of replacement characters.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    // A length other than the measured one also returns empty, so a partial conversion is never
    // handed back.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length) != length)
        return {};
    return wide;
}

std::string WideToUTF8(std::wstring_view text)
{
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return {};
    // Same measure-then-convert steps; WC_ERR_INVALID_CHARS rejects unpaired surrogates.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                            nullptr, nullptr) != length)
        return {};
    return narrow;
}

const wchar_t* WinHTTPBackend::GetVerb(HTTPMethod method)
{
    switch (method)
    {
    case HTTPMethod::GET:
        return L"GET";
    case HTTPMethod::POST:
        return L"POST";
    // Any other value, such as Count, trips the assert in debug builds and is sent as GET when
    // asserts are compiled out.
    default:
        assert(0);
        return L"GET";
    }
}

HTTPResponse WinHTTPBackend::Send(const HTTPRequest& request, const HTTPTransportSettings& settings)
{
    try
    {
        const bool post = request.method == HTTPMethod::POST;

        // An empty or non-converting user agent becomes an empty wide string, which is still a
        // valid pointer for WinHttpOpen.
        const std::wstring userAgent = UTF8ToWide(request.userAgent);
        InternetHandle root(WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0));
        if (!root)
            return Failed(ERROR_OPEN);
        const int connectTimeout = ToMilliseconds(settings.connectTimeout);
        const int transferTimeout = ToMilliseconds(settings.totalTimeout);
        // Redirects are followed, except from https to http.
        DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        // Resolve and connect both get connectTimeout, while send and receive both get
        // totalTimeout, and each applies per step.
        if (!WinHttpSetTimeouts(root.get(), connectTimeout, connectTimeout, transferTimeout, transferTimeout) ||
            !WinHttpSetOption(root.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof(redirectPolicy)))
            return Failed(ERROR_OPEN);

        // Pointers into `url` itself, so no part is cut at a fixed length.
        const std::wstring url = UTF8ToWide(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        // An empty or non-UTF-8 URL converts to empty and is refused here, as is any scheme other
        // than https or a URL without a host.
        if (url.empty() || url.size() > MAXDWORD || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
            parts.nScheme != INTERNET_SCHEME_HTTPS || parts.lpszHostName == nullptr || parts.dwHostNameLength == 0)
            return Failed(ERROR_URL);
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        // The query ("?...") travels with the path.
        std::wstring path;
        if (parts.lpszUrlPath != nullptr)
            path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
        if (parts.lpszExtraInfo != nullptr)
            path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty() || path.front() != L'/')
            path.insert(path.begin(), L'/');

        // nPort is the URL's own port, or the scheme's default when the URL names none.
        InternetHandle connection(WinHttpConnect(root.get(), host.c_str(), parts.nPort, 0));
        if (!connection)
            return Failed(ERROR_CONNECT);

        const std::wstring accept = UTF8ToWide(request.accept);
        // The accept-type list must end in null; when accept is empty, no Accept list is passed at
        // all.
        LPCWSTR acceptTypes[] = {accept.c_str(), nullptr};
        InternetHandle handle(WinHttpOpenRequest(connection.get(), GetVerb(request.method), path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, accept.empty() ? WINHTTP_DEFAULT_ACCEPT_TYPES : acceptTypes,
                                                 WINHTTP_FLAG_SECURE));
        // Also on the request itself: not every WinHTTP hands the session's time-outs down to it.
        if (!handle || !WinHttpSetTimeouts(handle.get(), connectTimeout, connectTimeout, transferTimeout, transferTimeout))
            return Failed(ERROR_CONNECT);

        // A line with CR or LF is refused before WinHTTP sees it; a length of -1 tells
        // WinHttpAddRequestHeaders that the string ends in a zero.
        auto addHeader = [&handle](const std::string& line) {
            if (HasLineBreak(line))
                return false;
            const std::wstring wide = UTF8ToWide(line);
            return WinHttpAddRequestHeaders(handle.get(), wide.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD) != FALSE;
        };
        // The caller's headers go first and Content-Type comes after; Accept comes from
        // acceptTypes and is not added here.
        for (const auto& [name, value] : request.headers)
        {
            if (!addHeader(name + ": " + value))
                return Failed(ERROR_HEADERS);
        }
        if (post && !addHeader("Content-Type: " + request.contentType))
            return Failed(ERROR_HEADERS);

        // WinHTTP takes the body length as a DWORD, so a larger body fails before anything is
        // sent.
        if (post && request.body.size() > MAXDWORD)
            return Failed(ERROR_SEND);
        const DWORD bodySize = post ? static_cast<DWORD>(request.body.size()) : 0;
        // A GET sends no body even when request.body is filled, and an empty POST sends no data
        // pointer with a length of 0.
        void* bodyData = bodySize > 0 ? const_cast<uint8_t*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
        // The total length equals this buffer's length, so the whole body goes out in this one
        // call.
        if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, bodyData, bodySize, bodySize, 0))
            return Failed(ERROR_SEND);

        // Waits for the status line and headers; an HTTP error status still counts as success
        // here.
        if (!WinHttpReceiveResponse(handle.get(), nullptr))
            return Failed(ERROR_RECEIVE);

        DWORD status = 0;
        DWORD statusSize = sizeof(status);
        // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD instead of text.
        if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
            return Failed(ERROR_STATUS);

        HTTPResponse response;
        // Read only after the status; if reading headers or body fails, they come back short or
        // empty, but the response still succeeds.
        response.headers = ReadResponseHeaders(handle.get());
        response.body = ReadBody(handle.get());
        response.success = true;
        response.statusCode = static_cast<int32_t>(status);
        return response;
    }
    catch (...)
    {
        // Out of memory on the way: a failed exchange like any other, without throwing again.
        HTTPResponse failed;
        try
        {
            // Assigning the message can throw too; the inner catch then returns a failure with an
            // empty error.
            failed.error = ERROR_RECEIVE;
        }
        catch (...)
        {
        }
        return failed;
    }
}
} // namespace Velmar::QM::Voxtrel
