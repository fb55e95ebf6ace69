// The channel vector: the DCT_PARAMETERS_COUNT floats per channel that the GPU programs of both
// pipelines read, channel after channel. The compressor transforms with it and the decoder reads it
// back from the channel header, so both build it here.
#pragma once

#include "SequenceFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Voxtrel {

// A channel header's parameters: the transform parameters, then the channel's largest absolute value.
using ChannelHeaderParameters = decltype(ChannelHeaderInfo::parameters);
constexpr uint32_t VEL_TRANSFORM_PARAMETERS_COUNT = 7;
constexpr uint32_t VEL_LARGEST_VALUE_PARAMETER = 7;
static_assert(std::tuple_size_v<ChannelHeaderParameters> == VEL_LARGEST_VALUE_PARAMETER + 1);

using ChannelVector = std::array<float, DCT_PARAMETERS_COUNT>;
// The vector holds the transform parameters at their header positions, then these two.
constexpr uint32_t CHANNEL_VECTOR_IS_SIGNED = VEL_TRANSFORM_PARAMETERS_COUNT;
constexpr uint32_t CHANNEL_VECTOR_LARGEST_VALUE = VEL_TRANSFORM_PARAMETERS_COUNT + 1;
static_assert(CHANNEL_VECTOR_LARGEST_VALUE + 1 == DCT_PARAMETERS_COUNT);

constexpr ChannelVector MakeChannelVector(const ChannelHeaderParameters& parameters, bool isSigned)
{
    ChannelVector v{};
    for (uint32_t i = 0; i < VEL_TRANSFORM_PARAMETERS_COUNT; ++i) {
        v[i] = parameters[i];
    }
    v[CHANNEL_VECTOR_IS_SIGNED] = isSigned ? 1.0f : 0.0f;
    v[CHANNEL_VECTOR_LARGEST_VALUE] = parameters[VEL_LARGEST_VALUE_PARAMETER];
    return v;
}

inline ChannelVector MakeChannelVector(const ChannelHeaderInfo& channel)
{
    return MakeChannelVector(channel.parameters, channel.isSigned);
}

// The vectors of all channels, channel after channel: the layout in which the GPU programs read them.
template <typename Channel, typename VectorOf>
std::vector<float> FlattenChannelVectors(const std::vector<Channel>& channels, VectorOf&& vectorOf)
{
    std::vector<float> flat;
    flat.reserve(channels.size() * DCT_PARAMETERS_COUNT);
    for (const Channel& channel : channels) {
        const ChannelVector v = vectorOf(channel);
        flat.insert(flat.end(), v.begin(), v.end());
    }
    return flat;
}

// What the decoder uploads for a frame.
inline std::vector<float> FlattenChannelVectors(const std::vector<ChannelHeaderInfo>& channels)
{
    return FlattenChannelVectors(channels, [](const ChannelHeaderInfo& channel) { return MakeChannelVector(channel); });
}

} // namespace Velmar::QM::Voxtrel
