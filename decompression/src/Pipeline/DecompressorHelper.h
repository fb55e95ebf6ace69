#pragma once

#include <array>
#include <cstdint>

#include <Velmar/VelmarDecompressionTypes.h>

#include "Pipeline/DecompressionBuffers.h"

namespace Velmar::QM::Decompression {

constexpr uint32_t MAX_CHANNEL_COUNT = VELMAR_DECOMPRESSION_MAX_CHANNEL_COUNT;
static_assert(MAX_CHANNEL_COUNT == Voxtrel::MAX_CHANNEL_COUNT);
constexpr uint64_t DEFAULT_MEMORY_LIMIT_PER_RESOURCE = 2ull * 1024 * 1024 * 1024;

// The sequence-header figures that size the buffers.
struct SequenceCapacity {
    uint32_t maxDataWordCount = 0;
    uint32_t maxSpatialBlockCount = 0;
    uint32_t maxChannelBlockCount = 0;
    uint64_t channelNameCount = 0;
};

// Channel-block data of one submit (1024 bytes per channel block, at most one channel block per
// channel name and spatial block) stays within the limit.
MaxDimensionsPerSubmit ComputeMaxDimensionsPerSubmit(uint64_t memoryLimitPerResource, uint64_t channelNameCount);

class DecompressorHelper {
public:
    void CalculateBufferSizes(const SequenceCapacity& capacity, const MaxDimensionsPerSubmit& maxDimensions);
    uint64_t GetBufferSize(BufID bufferID) const;
    // Spatial and channel blocks one submit may carry: the per-submit maximum cut to the sequence.
    uint64_t GetSpatialBlockCapacity() const { return m_SpatialBlocks; }
    uint64_t GetChannelBlockCapacity() const { return m_ChannelBlocks; }
    DecompressorResourcesRequirements GetResourcesRequirements() const;

private:
    std::array<uint64_t, BUF_ID_COUNT> m_BufferSizes{};
    uint64_t m_SpatialBlocks = 0;
    uint64_t m_ChannelBlocks = 0;
};

} // namespace Velmar::QM::Decompression
