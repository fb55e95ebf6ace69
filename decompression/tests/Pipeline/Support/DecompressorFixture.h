/*
 * Runs a TemporalDecompressor on a recording host runtime table so tests can inspect the calls and
 * uploads it makes. SetUp installs the bytecode table for Vulkan and gives the trace readable
 * names for buffers, pipelines and the three host buffers; TearDown releases the mapper, then the
 * decompressor, and removes the override. A test sets the decoder's frames with UseFrames, builds
 * with Create or Ready, and reads results back through Fetch, UploadTo and Count.
 */
#pragma once

#include "Pipeline/Decompressor.h"
#include "Pipeline/PipelineBytecode.h"

#include "Core/RHIRuntimeVTProxy.h"
#include "RuntimeTables/RuntimeTrace.h"
#include "Support/TestFrames.h"

#include <gtest/gtest.h>

namespace Velmar::QM::Decompression::Testing {

using RHI::Testing::RecordedCall;
using RHI::Testing::RecordedUpload;
using RHI::Testing::RecordingRuntimeTable;
using RHI::Testing::RuntimeTrace;
namespace Op = RHI::Testing::Op;

// Stand-in programs: the runtime only passes them on, so a marker word per pipeline is enough.
inline const uint32_t STAND_IN_CODE[COMPUTE_PSO_COUNT][2] = {
    {0x07230203, 0}, {0x07230203, 1}, {0x07230203, 2}, {0x07230203, 3}, {0x07230203, 4}};
// Each entry pairs one two-word marker array with 8, the size of those two 32-bit words in bytes.
inline const PipelineBytecodeTable STAND_IN_BYTECODE = {{
    {STAND_IN_CODE[0], 8}, {STAND_IN_CODE[1], 8}, {STAND_IN_CODE[2], 8}, {STAND_IN_CODE[3], 8}, {STAND_IN_CODE[4], 8}}};

// The integers are not valid addresses: the pointers only identify buffers, for example to the
// trace's NameHostBuffer.
inline RHI::Buffer* FakeHostBuffer(uintptr_t value)
{
    return reinterpret_cast<RHI::Buffer*>(value);
}

// A decompressor on a recording host runtime table, over frames held by a fake decoder.
class DecompressorFixture : public testing::Test {
protected:
    RecordingRuntimeTable host;
    RuntimeTrace trace{host};
    // Members initialise in declaration order, so host exists before trace and runtime are built
    // from it.
    std::shared_ptr<RHI::RHIRuntime> runtime = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(host.table);
    FakeDecoder decoder;
    // Raw pointers that TearDown releases; they stay null when a test never creates them.
    Decompressor* decompressor = nullptr;
    FormatMapper* mapper = nullptr;

    // The three values become, in order, decompressionPerChannelBlockData,
    // decompressionPerChannelBlockInfo and decompressionPerSpatialBlockInfo, as the names given in
    // SetUp show.
    DecompressorResources hostBuffers{FakeHostBuffer(0xDA7A0000), FakeHostBuffer(0xC1F00000), FakeHostBuffer(0x5B1F0000)};

    void SetUp() override
    {
        OverridePipelineBytecode(RHI::GFXAPI::Vulkan, &STAND_IN_BYTECODE);
        trace.bufferNames = {"HuffmanDecodeConstants", "ClearCoefficientsConstants", "DCTConstants", "OutputBuffersConstants",
                             "CompressedData", "HuffmanTrees", "HuffmanLookupTables", "InverseCoefficientReorder",
                             "ChannelBlockBitOffsets", "SpatialBlockBitCounts", "SpatialBlockBitOffsets",
                             "ChannelBlockDecodeInfo", "PerChannelDCTParameters"};
        trace.psoNames = {"BuildHuffmanTables", "HuffmanDecodeChannelBlocks", "HuffmanDecodeSpatialBlocks", "ClearCoefficients",
                          "InverseDct"};
        trace.NameHostBuffer(hostBuffers.decompressionPerChannelBlockData, "hostData");
        trace.NameHostBuffer(hostBuffers.decompressionPerChannelBlockInfo, "hostChannelInfo");
        trace.NameHostBuffer(hostBuffers.decompressionPerSpatialBlockInfo, "hostSpatialInfo");
    }

    void TearDown() override
    {
        if (mapper != nullptr) {
            mapper->Release();
        }
        if (decompressor != nullptr) {
            decompressor->Release();
        }
        // Passing null clears the override, so the next test starts without it.
        OverridePipelineBytecode(RHI::GFXAPI::Vulkan, nullptr);
    }

    // The sequence: these frames, with one channel name per channel of the widest frame.
    void UseFrames(std::vector<FrameData> frames, uint32_t channelNames = 3)
    {
        // The header is derived before the move, because after std::move the local frames vector
        // can no longer be relied on to hold the frames.
        decoder.header = HeaderFor(frames, channelNames);
        decoder.frames = std::move(frames);
    }

    void Create(uint64_t memoryLimit = DEFAULT_MEMORY_LIMIT_PER_RESOURCE)
    {
        decompressor = new TemporalDecompressor(runtime.get(), runtime, &decoder, memoryLimit);
    }

    // Initialised with the host buffers registered; the trace starts empty afterwards.
    void Ready(uint64_t memoryLimit = DEFAULT_MEMORY_LIMIT_PER_RESOURCE)
    {
        Create(memoryLimit);
        // A fatal ASSERT in this helper returns from Ready only; the test body goes on unless it
        // checks HasFatalFailure.
        ASSERT_EQ(decompressor->Initialize(), VRHI_SUCCESS);
        ASSERT_EQ(decompressor->RegisterResources(&hostBuffers), VRHI_SUCCESS);
        mapper = decompressor->GetFormatMapper();
        // Clearing here means counts and uploads reflect only what happens after initialisation
        // and registration.
        trace.lines.clear();
        trace.uploads.clear();
    }

    // On a failing status the EXPECT is non-fatal, so the test goes on and gets whatever
    // FetchFrame left in a pointer that starts as null.
    CompressedFrameContainer* Fetch(float frameNumber)
    {
        CompressedFrameContainer* frame = nullptr;
        EXPECT_EQ(mapper->FetchFrame(frameNumber, &frame), VRHI_SUCCESS);
        return frame;
    }

    const RecordedUpload* UploadTo(const std::string& buffer, size_t nth = 0) const
    {
        for (const RecordedUpload& upload : trace.uploads) {
            // Because of &&, nth is only counted down on uploads to the named buffer: nth = 1
            // returns the second upload to it, and null comes back when there are fewer.
            if (upload.buffer == buffer && nth-- == 0) {
                return &upload;
            }
        }
        return nullptr;
    }

    size_t Count(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& line : trace.lines) {
            // rfind(prefix, 0) == 0 is a starts-with test; an empty prefix counts every line.
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

} // namespace Velmar::QM::Decompression::Testing
