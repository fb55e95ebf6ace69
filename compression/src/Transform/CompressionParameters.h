// Per-channel compression parameters: the record the compressor keeps per channel, the 9-float
// channel vector that the GPU programs of both pipelines read, and the bounds of the optimiser.
#pragma once

#include "ChannelVector.h"
#include "SequenceFormat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {

using Voxtrel::DCT_PARAMETERS_COUNT;

// The transform and quantisation parameters stored in a channel header (elements 0 to 6).
inline constexpr uint32_t TRANSFORM_PARAMETERS_COUNT = Voxtrel::VEL_TRANSFORM_PARAMETERS_COUNT;

// Position of each value inside one channel's vector of DCT_PARAMETERS_COUNT floats.
enum class ChannelParameter : uint32_t {
    FillRatio = 0,          // fill value of empty voxels = -blockMax x FillRatio / DeadZoneExponent
    StepSlope = 1,          // quantisation step = (StepSlope x rn + StepBase)^StepExponent
    StepBase = 2,
    StepExponent = 3,
    CompandingStrength = 4,
    PowerExponent = 5,      // exponent of the power curve applied to normalised values
    DeadZoneExponent = 6,   // dead zone = 127 x rn^DeadZoneExponent; also the fill divisor
    IsSigned = Voxtrel::CHANNEL_VECTOR_IS_SIGNED,        // 0.0 or 1.0
    MaxAbsValue = Voxtrel::CHANNEL_VECTOR_LARGEST_VALUE, // the normalisation range
    Count = DCT_PARAMETERS_COUNT
};
static_assert(static_cast<uint32_t>(ChannelParameter::DeadZoneExponent) + 1 == TRANSFORM_PARAMETERS_COUNT);

inline constexpr uint32_t ParameterIndex(ChannelParameter p) { return static_cast<uint32_t>(p); }

using ChannelParameterVector = Voxtrel::ChannelVector;

struct CompressionParamsInternal {
    std::array<float, TRANSFORM_PARAMETERS_COUNT> parameters{};
    bool isSigned = false;
    float maxAbsValue = 0.0f;
    float quality = 0.0f;  // the internal quality the channel was compressed with

    bool operator==(const CompressionParamsInternal&) const = default;
};

// The sign rule: a channel whose largest value `high` is positive and whose most negative value `low`
// is below 1 % of it in magnitude is coded without sign, its negative values clipped to 0.
inline bool UnsignedBySignRule(float high, float low)
{
    return 0.01 * static_cast<double>(high) > std::fabs(static_cast<double>(low)) && static_cast<double>(high) > 0.0;
}

// Largest normalisation range: a signed channel divides by twice its range.
inline constexpr float MAX_NORMALISATION_RANGE = std::numeric_limits<float>::max() / 2;

struct QualitySettings {
    float quality = 5.0f;  // internal quality
    float baseParameter = 1.25f;
};

struct ChannelQualitySettings {
    std::string channelName;
    QualitySettings settings;
};

// Bounds that decide which finite differences the optimiser takes for one flattened parameter.
// A min of +inf never probes downwards; a max of +inf always probes upwards.
struct ParameterMeta {
    float min = std::numeric_limits<float>::infinity();
    float max = std::numeric_limits<float>::infinity();
    int32_t fixed = 1;
};

using ParameterMetaTable = std::array<ParameterMeta, DCT_PARAMETERS_COUNT>;

inline ParameterMetaTable GetParameterMeta()
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{
        {1.0f, inf, 0},
        {inf, inf, 0},
        {0.0f, inf, 0},
        {0.0001f, inf, 0},
        {inf, -1.0f, 0},
        {inf, inf, 0},
        {1.0f, 10.0f, 0},
        {inf, inf, 1},
        {inf, inf, 1},
    }};
}

// What a channel header stores of the record, beside its isSigned.
inline Voxtrel::ChannelHeaderParameters StoredParameters(const CompressionParamsInternal& params)
{
    Voxtrel::ChannelHeaderParameters stored{};
    for (uint32_t i = 0; i < TRANSFORM_PARAMETERS_COUNT; ++i) {
        stored[i] = params.parameters[i];
    }
    stored[Voxtrel::VEL_LARGEST_VALUE_PARAMETER] = params.maxAbsValue;
    return stored;
}

// Made from what the header stores, so the compressor transforms with the vector the decoder reads.
inline ChannelParameterVector ChannelVector(const CompressionParamsInternal& params)
{
    return Voxtrel::MakeChannelVector(StoredParameters(params), params.isSigned);
}

// Channel after channel, DCT_PARAMETERS_COUNT floats each: the layout of the parameter tensors.
inline std::vector<float> FlattenParameters(const std::vector<CompressionParamsInternal>& channels)
{
    return Voxtrel::FlattenChannelVectors(channels,
                                          [](const CompressionParamsInternal& params) { return ChannelVector(params); });
}

// Smallest value kept for the step base and the two exponents, and the distance kept from the two
// companding strengths the decoder cannot invert (0 and 1).
inline constexpr float MIN_POSITIVE_PARAMETER = 0.001f;

// The parameters go into the file as they are, so they must stay where the transform and the decoder
// compute finite values: a positive step base (and a slope that cannot turn the base negative), a
// companding strength below 1 and away from 0 (the decoder divides by log2(1 - strength)), positive
// exponents and fill divisor, a positive normalisation range that a signed channel can double. A value
// that is not finite takes the fallback's entry instead.
inline void ClampToDecoderDomain(ChannelParameterVector& v, const ChannelParameterVector& fallback)
{
    for (uint32_t i = 0; i < TRANSFORM_PARAMETERS_COUNT; ++i) {
        if (!std::isfinite(v[i])) {
            v[i] = fallback[i];
        }
    }
    auto atLeast = [&](ChannelParameter p, float lowest) {
        float& x = v[ParameterIndex(p)];
        x = x < lowest ? lowest : x;
    };
    atLeast(ChannelParameter::StepSlope, 0.0f);
    atLeast(ChannelParameter::StepBase, MIN_POSITIVE_PARAMETER);
    atLeast(ChannelParameter::PowerExponent, MIN_POSITIVE_PARAMETER);
    atLeast(ChannelParameter::DeadZoneExponent, MIN_POSITIVE_PARAMETER);

    float& strength = v[ParameterIndex(ChannelParameter::CompandingStrength)];
    if (strength > 1.0f - MIN_POSITIVE_PARAMETER) {
        strength = 1.0f - MIN_POSITIVE_PARAMETER;
    } else if (std::fabs(strength) < MIN_POSITIVE_PARAMETER) {
        strength = strength < 0.0f ? -MIN_POSITIVE_PARAMETER : MIN_POSITIVE_PARAMETER;
    }

    float& isSigned = v[ParameterIndex(ChannelParameter::IsSigned)];
    isSigned = isSigned != 0.0f ? 1.0f : 0.0f;
    float& range = v[ParameterIndex(ChannelParameter::MaxAbsValue)];
    if (std::isnan(range) || range <= 0.0f) {
        range = 1.0f;  // only an all-zero (or NaN-stat) channel gets here; any positive range codes it
    } else if (range > MAX_NORMALISATION_RANGE) {
        range = MAX_NORMALISATION_RANGE;
    }
}

inline void ClampToDecoderDomain(CompressionParamsInternal& params, const ChannelParameterVector& fallback)
{
    ChannelParameterVector v = ChannelVector(params);
    ClampToDecoderDomain(v, fallback);
    for (uint32_t i = 0; i < TRANSFORM_PARAMETERS_COUNT; ++i) {
        params.parameters[i] = v[i];
    }
    params.maxAbsValue = v[ParameterIndex(ChannelParameter::MaxAbsValue)];
}

} // namespace Velmar::QM::Compression
