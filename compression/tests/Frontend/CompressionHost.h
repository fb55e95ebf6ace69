// What the front-end tests bring to the exports host: frames built as host records, a recording runtime
// table under the host, and the file read back through the decoder entry points. Header-only.
#pragma once

#include <Velmar/VelmarCompression.h>

#include <Velmar/VelmarDecompression.h>

#include "CompressionHost/ExportsCompressionHost.h"
#include "FileDecoder.h"
#include "RuntimeTables/OperationNames.h"
#include "RuntimeTables/RecordingRuntimeTable.h"
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::QM::Compression::Testing {

using RHI::Testing::RecordingRuntimeTable;
namespace Op = RHI::Testing::Op;

// A frame as host records, owning every array they point to.
struct HostFrame {
    std::vector<SpatialBlockInfo> blocks;
    std::vector<float> voxels;
    std::vector<int32_t> channelIndices;
    std::vector<std::string> names;
    std::vector<SparseFrameChannel> channels;
    SparseFrame frame{};
    CompressFrameDesc desc{};

    HostFrame() = default;
    HostFrame(const HostFrame& other) { *this = other; }
    HostFrame& operator=(const HostFrame& other)
    {
        blocks = other.blocks;
        voxels = other.voxels;
        channelIndices = other.channelIndices;
        names = other.names;
        channels = other.channels;
        frame = other.frame;
        Link();
        return *this;
    }

    // Points the records at this frame's arrays (after a copy or a change of a vector).
    void Link()
    {
        for (size_t c = 0; c < channels.size(); ++c) {
            channels[c].name = names[c].c_str();
        }
        frame.spatialBlocks = blocks.data();
        frame.channelBlockData = voxels.data();
        frame.channelIndices = channelIndices.data();
        frame.channels = channels.data();
        desc.sparseFrame = &frame;
    }
};

// spatial blocks along x, y, z (8 x 8 per layer), each with the channels of its mask (every channel
// when masks is empty); voxel values in [-1, 1]; identity grid transforms; stats covering the values.
inline HostFrame MakeHostFrame(uint32_t spatialBlockCount, uint32_t channelCount, std::vector<int32_t> masks = {},
                               uint64_t originalSize = 4096)
{
    HostFrame host;
    for (uint32_t c = 0; c < channelCount; ++c) {
        host.names.push_back("channel" + std::to_string(c));
        SparseFrameChannel channel{};
        for (int i = 0; i < 4; ++i) {
            channel.gridTransform[i * 5] = 1.0f;
        }
        channel.stats[0] = -1.0f;
        channel.stats[1] = 1.0f;
        channel.stats[2] = 1.0f;
        channel.stats[3] = -1.0f;
        host.channels.push_back(channel);
    }
    int32_t next = 0;
    for (uint32_t b = 0; b < spatialBlockCount; ++b) {
        const int32_t mask = masks.empty() ? int32_t((1u << channelCount) - 1) : masks[b % masks.size()];
        SpatialBlockInfo block{};
        block.blockX = int32_t(b % 8);
        block.blockY = int32_t(b / 8 % 8);
        block.blockZ = int32_t(b / 64);
        block.firstChannelBlockIndex = next;
        block.channelMask = mask;
        for (uint32_t c = 0; c < channelCount; ++c) {
            if ((mask >> c) & 1) {
                host.channelIndices.push_back(int32_t(c));
                ++block.channelBlockCount;
            }
        }
        next += block.channelBlockCount;
        host.blocks.push_back(block);
    }
    host.voxels.resize(size_t(next) * 512);
    for (size_t i = 0; i < host.voxels.size(); ++i) {
        host.voxels[i] = std::sin(float(i) * 0.01f);
    }
    for (int axis = 0; axis < 3; ++axis) {
        host.frame.blockBoundsMin[axis] = 0;
        host.frame.blockBoundsMax[axis] = 7;
    }
    host.frame.blockBoundsMax[2] = int32_t(spatialBlockCount / 64);
    host.frame.spatialBlockCount = spatialBlockCount;
    host.frame.channelBlockCount = uint64_t(next);
    host.frame.channelCount = channelCount;
    host.frame.originalSize = originalSize;
    host.Link();
    return host;
}

// A frame without channel blocks.
inline HostFrame MakeEmptyHostFrame(uint64_t originalSize)
{
    return MakeHostFrame(0, 0, {}, originalSize);
}

// Reads a file back through the decoder entry points.
class ReadBack {
public:
    explicit ReadBack(const std::string& bytes) : m_Stream(bytes)
    {
        status = Velmar_QM_Decompression_CreateDecoderFromStream(&m_Stream, &m_Decoder);
    }
    ~ReadBack() { Velmar_QM_Decompression_ReleaseDecoder(m_Decoder); }

    Voxtrel::SequenceHeaderInfo Header() const { return m_Decoder->GetHeader(); }
    VelmarFileDecoder* Decoder() const { return m_Decoder; }
    Voxtrel::FrameData Frame(uint32_t index)
    {
        Voxtrel::FrameData frame;
        EXPECT_EQ(m_Decoder->ReadFrame(index, frame), Voxtrel::FrameReadStatus::Ok);
        return frame;
    }

    ReturnCode status = VRHI_FAILED;

private:
    Velmar::Test::HostIStream m_Stream;
    VelmarFileDecoder* m_Decoder = nullptr;
};

// The exports host over a recording host table that reports Vulkan.
struct HostSession : ExportsCompressionHost {
    RecordingRuntimeTable host;

    HostSession() = default;
    // The compressor and factory go before the table that they call.
    ~HostSession() { Close(); }

    // Factory with the host runtime; the compressor is made by Create().
    ReturnCode MakeFactory() { return ExportsCompressionHost::MakeFactory(host.table); }
    // Factory, compressor, Initialize and StartSequence.
    ReturnCode Open() { return ExportsCompressionHost::Open(host.table); }
};

} // namespace Velmar::QM::Compression::Testing
