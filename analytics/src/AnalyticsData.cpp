/*
 * Fills in the fixed parts of each report's common data, formats a sequence's two UUID words as
 * text, and computes the size ratio that is sent as the compression rate.
 */
#include "AnalyticsData.h"

#include <cinttypes>
#include <cstdio>

namespace Velmar::QM::Voxtrel
{
AnalyticsCommonData GetAnalyticsCommonData()
{
    AnalyticsCommonData data;
    data.product = "voxtrel";
    data.pluginVersion = "0.9.36.0";
    data.engine = "houdini";
    return data;
}

std::string FormatAssetUUID(uint64_t word0, uint64_t word1)
{
    // 32 digits plus the null; each word is padded to 16 digits, so 0x1 gives 0000000000000001.
    char text[33];
    std::snprintf(text, sizeof(text), "%016" PRIx64 "%016" PRIx64, word0, word1);
    return text;
}

float ComputeCompressionRate(uint64_t originalSize, uint64_t fileSize)
{
    // An empty file would give infinity, which JSON cannot carry.
    if (originalSize == 0 || fileSize == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(originalSize) / static_cast<double>(fileSize));
}
} // namespace Velmar::QM::Voxtrel
