// What a host of the compression exports brings: a runtime table, an output stream record and frames
// built as host records. Header-only.
#pragma once

#include <Velmar/VelmarCompression.h>

#include <Velmar/VelmarDecompression.h>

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

// The host's output: collects the bytes; fail() answers `failing`, or true once `failAfterWrites`
// writes have arrived.
struct HostOutput {
    std::string bytes;
    bool failing = false;
    int writes = 0;
    int failAfterWrites = -1;

    OStreamCAPI Record()
    {
        OStreamCAPI record{};
        record.user_data = this;
        record.write = [](void* userData, const char* data, uint64_t size) {
            auto* output = static_cast<HostOutput*>(userData);
            output->bytes.append(data, size);
            ++output->writes;
        };
        record.fail = [](void* userData) {
            const auto* output = static_cast<const HostOutput*>(userData);
            return output->failing || (output->failAfterWrites >= 0 && output->writes >= output->failAfterWrites);
        };
        return record;
    }
};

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

// A factory and compressor made through the exports over a recording host table that reports Vulkan.
struct HostSession {
    RecordingRuntimeTable host;
    CompressorFactory* factory = nullptr;
    Compressor* compressor = nullptr;

    HostSession() = default;
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;
    ~HostSession()
    {
        Velmar_QM_Compression_Compressor_Release(compressor);
        Velmar_QM_Compression_CompressorFactory_Release(factory);
    }

    // Factory with the host runtime; the compressor is made by Create().
    ReturnCode MakeFactory()
    {
        const ReturnCode status = Velmar_QM_Compression_CreateCompressorFactory(&factory);
        return status != VRHI_SUCCESS ? status : Velmar_QM_Compression_CompressorFactory_UseRHI(factory, host.table);
    }
    ReturnCode Create() { return Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor); }
    // Factory, compressor, Initialize and StartSequence.
    ReturnCode Open()
    {
        ReturnCode status = MakeFactory();
        status = status != VRHI_SUCCESS ? status : Create();
        status = status != VRHI_SUCCESS ? status : Velmar_QM_Compression_Compressor_Initialize(compressor);
        return status != VRHI_SUCCESS ? status : Velmar_QM_Compression_Compressor_StartSequence(compressor);
    }
};

} // namespace Velmar::QM::Compression::Testing
