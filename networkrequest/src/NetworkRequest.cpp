#include "NetworkRequest.h"

#if defined(__linux__)
#include "CurlBackend.h"
#endif

namespace Velmar::QM::Voxtrel
{
HTTPResponse NetworkRequest::Send(const HTTPRequest& request)
{
    return Send(request, HTTPTransportSettings{});
}

HTTPResponse NetworkRequest::Send(const HTTPRequest& request, const HTTPTransportSettings& settings)
{
#if defined(__linux__)
    return CurlBackend::Send(request, settings);
#else
#error "No HTTP backend for this platform"
#endif
}
} // namespace Velmar::QM::Voxtrel
