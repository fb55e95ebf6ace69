/*
 * Sends one HTTPS request with libcurl's easy interface and turns every outcome into an
 * HTTPResponse. Send makes sure libcurl's global setup has run once and picks a CA file: the
 * caller's, which must exist, or else the first of CA_BUNDLE_PATHS that is a regular file. It then
 * builds the header list and sets every option before it performs the transfer. The two callbacks
 * fill a local body and header list through the user-data pointers set on the handle, and these
 * move into the response only after both the transfer and the status query succeed. The handle and
 * the header list are owned by unique_ptrs and freed on every return path.
 */
#include "CurlBackend.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

namespace Velmar::QM::Voxtrel
{
namespace
{
// Every failure before the transfer starts, including header list and option errors, reports this
// message.
constexpr const char* ERROR_CURL_INIT = "Failed to initialize curl";
// Used only when a caller-named CA file is not a regular file.
constexpr const char* ERROR_SSL_INIT = "Failed to initialize ssl";
// A failed transfer, a failed status query, and any exception caught in Send.
constexpr const char* ERROR_PERFORM = "Failed to perform request";

struct EasyHandleDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// curl_easy_init would initialise libcurl implicitly, which is not safe when the heartbeat thread
// and a compressing thread make their first request at the same moment.
bool EnsureCurlGlobalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    // call_once makes concurrent first callers wait until the single curl_global_init has
    // finished; its result is kept, so a failed initialisation is reported to every later call
    // without a retry.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

bool IsRegularFile(const std::string& path)
{
    // The error_code overload keeps a missing or unreadable path from throwing; such a path simply
    // counts as not a regular file.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool AppendHeader(HeaderList& list, const std::string& line)
{
    // curl_slist_append returns the head of the list, which is a new node when the list was empty,
    // or null on failure; on failure the old list is left as it was and list still owns it.
    curl_slist* appended = curl_slist_append(list.get(), line.c_str());
    if (appended == nullptr)
        return false;
    // Release comes before reset because reset alone would free the old head, which is now part of
    // the appended list.
    list.release();
    list.reset(appended);
    return true;
}

// libcurl reads 0 as "no time-out"; a time-out always applies here.
long ToMilliseconds(std::chrono::milliseconds duration)
{
    // Zero and negative durations become 1 ms, so a connectTimeout of 0 fails almost at once
    // instead of waiting without limit.
    return duration.count() > 0 ? static_cast<long>(duration.count()) : 1L;
}
} // namespace

size_t CurlWriteCallback(char* data, size_t size, size_t count, void* userData)
{
    try
    {
        // libcurl passes size as 1 and count as the number of bytes; the request goes on only if
        // this whole product is returned.
        const size_t bytes = size * count;
        auto* body = static_cast<std::vector<uint8_t>*>(userData);
        // If an allocation throws here, the catch returns 0, which libcurl treats as a write
        // error, and curl_easy_perform then fails.
        body->insert(body->end(), reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + bytes);
        return bytes;
    }
    catch (...)
    {
        return 0;
    }
}

size_t CurlHeaderCallback(char* data, size_t size, size_t count, void* userData)
{
    try
    {
        const size_t bytes = size * count;
        // Without its CR LF.
        AppendHeaderLine(*static_cast<HTTPHeaderList*>(userData), std::string_view(data, bytes >= 2 ? bytes - 2 : 0));
        return bytes;
    }
    catch (...)
    {
        return 0;
    }
}

std::string CurlBackend::ChooseCAFile(std::span<const char* const> candidates)
{
    // Candidates are tried in order, so an earlier path that exists hides every later one.
    for (const char* candidate : candidates)
    {
        if (IsRegularFile(candidate))
            return candidate;
    }
    return {};
}

HTTPResponse CurlBackend::Send(const HTTPRequest& request, const HTTPTransportSettings& settings)
{
    HTTPResponse response;
    try
    {
        if (!EnsureCurlGlobalInit())
        {
            response.error = ERROR_CURL_INIT;
            return response;
        }
        EasyHandle handle(curl_easy_init());
        if (!handle)
        {
            response.error = ERROR_CURL_INIT;
            return response;
        }

        // A named CA file must be usable; without one, the system bundle or the TLS library's own default.
        std::string caFile;
        // A named file that is missing fails the request before any connection is made, with no
        // fallback to another bundle.
        if (!settings.caFile.empty())
        {
            if (!IsRegularFile(settings.caFile))
            {
                response.error = ERROR_SSL_INIT;
                return response;
            }
            caFile = settings.caFile;
        }
        else
        {
            // An empty result leaves CURLOPT_CAINFO unset below, so the TLS library's built-in
            // default applies.
            caFile = ChooseCAFile(CA_BUNDLE_PATHS);
        }

        // Filled here and handed out only once the exchange has succeeded.
        std::vector<uint8_t> receivedBody;
        HTTPHeaderList receivedHeaders;
        // Static, so the pointer stays valid through curl_easy_perform whenever a POST has an
        // empty body.
        static const char EMPTY_BODY[] = "";

        HeaderList headerList;
        // The && chain stops appending after the first failure, so one check covers every line;
        // the wire order is Accept, then Content-Type for POST, then the caller's headers.
        bool headersBuilt = AppendHeader(headerList, "Accept: " + request.accept);
        if (request.method == HTTPMethod::POST)
            headersBuilt = headersBuilt && AppendHeader(headerList, "Content-Type: " + request.contentType);
        for (const auto& [name, value] : request.headers)
            headersBuilt = headersBuilt && AppendHeader(headerList, name + ": " + value);
        if (!headersBuilt)
        {
            response.error = ERROR_CURL_INIT;
            return response;
        }

        CURL* curl = handle.get();
        bool optionsSet = true;
        // Each call folds one result into optionsSet; later options are still set after a failure,
        // but the request stops before perform.
        auto set = [&optionsSet](CURLcode code) { optionsSet = optionsSet && code == CURLE_OK; };
        // Peer and host checks are always on, and only https is allowed for the first URL and for
        // any redirect; NOSIGNAL keeps libcurl from using signals for its time-outs, which matters
        // when calls run on several threads.
        if (!caFile.empty())
            set(curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str()));
        set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
        set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
        set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"));
        set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
        set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ToMilliseconds(settings.connectTimeout)));
        set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ToMilliseconds(settings.totalTimeout)));
        set(curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()));
        // CURLOPT_POSTFIELDS does not copy the body, so request.body is read in place during
        // perform; the explicit size lets the body hold zero bytes.
        if (request.method == HTTPMethod::POST)
        {
            set(curl_easy_setopt(curl, CURLOPT_POST, 1L));
            // A null field pointer would make libcurl read the body from standard input.
            const char* fields = request.body.empty() ? EMPTY_BODY : reinterpret_cast<const char*>(request.body.data());
            set(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, fields));
            set(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        }
        else
        {
            set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
        }
        set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteCallback));
        set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receivedBody));
        set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlHeaderCallback));
        set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receivedHeaders));
        set(curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str()));
        set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get()));
        if (!optionsSet)
        {
            response.error = ERROR_CURL_INIT;
            return response;
        }

        // Connect, TLS, time-out and callback failures all land here; an HTTP error status does
        // not count as a failure.
        if (curl_easy_perform(curl) != CURLE_OK)
        {
            response.error = ERROR_PERFORM;
            return response;
        }

        long statusCode = 0;
        // CURLINFO_RESPONSE_CODE writes a long, which is narrowed afterwards.
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &statusCode) != CURLE_OK)
        {
            response.error = ERROR_PERFORM;
            return response;
        }

        // A fresh response, so success, status, headers and body appear together on this path
        // only.
        HTTPResponse completed;
        completed.success = true;
        completed.statusCode = static_cast<int32_t>(statusCode);
        completed.headers = std::move(receivedHeaders);
        completed.body = std::move(receivedBody);
        return completed;
    }
    catch (...)
    {
        // Out of memory on the way: report it like any other failed exchange, without throwing again.
        HTTPResponse failed;
        // Assigning the message can throw too; the inner catch then returns a failure with an
        // empty error.
        try
        {
            failed.error = ERROR_PERFORM;
        }
        catch (...)
        {
        }
        return failed;
    }
}
} // namespace Velmar::QM::Voxtrel
