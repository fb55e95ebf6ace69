// What the request tests of both backends share: the request shapes, the checks of a fresh response
// and of the test server's reply headers.
#pragma once

#include "NetworkRequest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar::QM::Voxtrel::Testing
{
// One request as the test server saw it (local_https_server.py reports each as a JSON record).
struct ReceivedRequest
{
    double serverTime = 0.0; // seconds on the monotonic clock, taken before the server replies
    std::string method;
    std::string path;
    HTTPHeaderList headers;
    std::vector<uint8_t> body;

    // Value of the first header of that name (case-insensitive), or empty.
    std::string Header(std::string_view name) const
    {
        for (const auto& [key, value] : headers)
        {
            if (EqualsIgnoreCase(key, name))
                return value;
        }
        return {};
    }
    int HeaderCount(std::string_view name) const
    {
        return static_cast<int>(
            std::count_if(headers.begin(), headers.end(), [&](const auto& header) { return EqualsIgnoreCase(header.first, name); }));
    }
    // Position of the first header of that name among the headers (their count when there is none).
    ptrdiff_t HeaderPosition(std::string_view name) const
    {
        return std::find_if(headers.begin(), headers.end(), [&](const auto& header) { return EqualsIgnoreCase(header.first, name); }) -
               headers.begin();
    }
    std::string BodyText() const { return std::string(body.begin(), body.end()); }

    static bool EqualsIgnoreCase(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
};

// A record of local_https_server.py ({"time", "method", "path", "headers", "body" in hex}); throws
// nlohmann::json's exceptions for anything else.
inline ReceivedRequest ParseRequestRecord(const nlohmann::json& record)
{
    ReceivedRequest request;
    request.serverTime = record.at("time").get<double>();
    request.method = record.at("method").get<std::string>();
    request.path = record.at("path").get<std::string>();
    for (const auto& header : record.at("headers"))
        request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    const std::string hex = record.at("body").get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        request.body.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return request;
}

inline std::vector<uint8_t> Bytes(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A failed exchange keeps the fresh values of every field but its message.
inline void ExpectFresh(const HTTPResponse& response, const std::string& error)
{
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error, error);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.body.empty());
}

// What the server receives for each verb: the body and Content-Type only travel with POST.
struct RequestShapeCase
{
    const char* name;
    HTTPMethod method;
    std::vector<uint8_t> body;
    const char* expectedMethod;
    bool expectContentType;
    std::vector<uint8_t> expectedBody;
};
inline void PrintTo(const RequestShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

inline const std::vector<uint8_t> BINARY_BODY = {'{', 0x00, 0xff, 0xc3, 0xa9, '\n', '}'};

inline auto RequestShapeCases()
{
    return ::testing::Values(RequestShapeCase{"PostBinaryBody", HTTPMethod::POST, BINARY_BODY, "POST", true, BINARY_BODY},
                             RequestShapeCase{"PostEmptyBody", HTTPMethod::POST, {}, "POST", true, {}},
                             RequestShapeCase{"GetIgnoresBodyAndContentType", HTTPMethod::GET, Bytes("not sent"), "GET", false, {}});
}

// The echo reply's headers: split at their first ": " only, repeated names kept in order, no line ends.
inline void ExpectEchoReplyHeaders(const HTTPResponse& response)
{
    HTTPHeaderList twice;
    for (const auto& header : response.headers)
    {
        if (header.first == "X-Twice")
            twice.push_back(header);
    }
    EXPECT_EQ(twice, (HTTPHeaderList{{"X-Twice", "1"}, {"X-Twice", "2"}}));
    EXPECT_NE(std::find(response.headers.begin(), response.headers.end(), std::pair<std::string, std::string>{"X-Split", "a: b: c"}),
              response.headers.end());
    for (const auto& [name, value] : response.headers)
    {
        EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(name.rfind("HTTP/", 0), 0u) << "the status line is not a header";
    }
}
} // namespace Velmar::QM::Voxtrel::Testing
