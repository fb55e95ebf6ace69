// The records a usage report is made of.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Velmar::QM::Voxtrel
{
inline constexpr int HEARTBEAT_PERIOD_MINUTES = 30;
inline constexpr const char* ANALYTICS_API_VERSION = "2024.07.05";

// Alternatives in this order: string, u64, f32, bool, and an array or object built by an event builder.
using AnalyticsValue = std::variant<std::string, uint64_t, float, bool, nlohmann::json>;

struct AnalyticsProperty
{
    std::string key;
    AnalyticsValue value;
};

using AnalyticsEventData = std::vector<AnalyticsProperty>;

struct AnalyticsCommonData
{
    std::string product;
    std::string gpu;
    std::string currentRHI;
    std::string vramMB;
    std::string pluginVersion;
    std::string engine;
    std::string engineVersion;
};

struct OSInfo
{
    std::string name;
    std::string version;
};

// The facts of one finished sequence; the compressor fills it.
struct CompressionAnalyticsData
{
    uint64_t frameNumber = 0;
    std::vector<std::string> channels;
    std::array<int32_t, 3> vdbResolution{};
    uint64_t originalVDBSize = 0;
    float compressionRate = 0.0f;
    float quality = 0.0f;
    bool usePerChannelCompressionSettings = false;
    std::vector<std::pair<std::string, float>> perChannelCompressionSettings;
    float compressionTime = 0.0f; // seconds
    std::string assetUUID;
};

// A fresh record for every report.
AnalyticsCommonData GetAnalyticsCommonData();

// The two sequence UUID words as 32 lower-case hexadecimal digits, word 0 first.
std::string FormatAssetUUID(uint64_t word0, uint64_t word1);

// originalSize / fileSize in double precision; 0 when either is 0.
float ComputeCompressionRate(uint64_t originalSize, uint64_t fileSize);
} // namespace Velmar::QM::Voxtrel
