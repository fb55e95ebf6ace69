// Arbitrary bytes as a sequence file through the whole host side of decompression: the format
// mapper's queries, frame fetches and DecompressFrame over many ranges, recorded on a host runtime
// table that records nothing. Malformed frames must come back as statuses.
#include "Pipeline/Decompressor.h"
#include "Pipeline/PipelineBytecode.h"

#include "FuzzInputStream.h"

#include "Core/RHIRuntimeVTProxy.h"
#include "RuntimeTables/RecordingRuntimeTable.h"

#include <Velmar/VelmarDecompression.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace Velmar::QM::Decompression;

using Velmar::Fuzz::FuzzInputStream;

const uint32_t STAND_IN_CODE[2] = {0x07230203, 0};
// Eight bytes of code for each of the five pipelines. The table is installed for Vulkan only after
// a decoder is made and is cleared before returning, so no input leaves the override in place.
const PipelineBytecodeTable STAND_IN = {{{STAND_IN_CODE, 8}, {STAND_IN_CODE, 8}, {STAND_IN_CODE, 8}, {STAND_IN_CODE, 8}, {STAND_IN_CODE, 8}}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputStream stream(data, size);
    VelmarFileDecoder* decoder = nullptr;
    // Inputs the decoder rejects end here, before any override or handle exists that would need
    // releasing.
    if (Velmar_QM_Decompression_CreateDecoderFromStream(&stream, &decoder) != VRHI_SUCCESS)
        return 0;
    OverridePipelineBytecode(Velmar::RHI::GFXAPI::Vulkan, &STAND_IN);
    Velmar::RHI::Testing::RecordingRuntimeTable host;
    // Clearing on each recorded call keeps the list from growing across the many DecompressFrame
    // calls that one input makes.
    host.onCall = [&host](const Velmar::RHI::Testing::RecordedCall&) { host.calls.clear(); };

    DecompressorFactory* factory = nullptr;
    Velmar_QM_Decompression_CreateDecompressorFactory(&factory);
    Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, decoder);
    Velmar_QM_Decompression_DecompressorFactory_UseRHI(factory, host.table);
    // A small limit, so that the per-submit maximum cuts in too.
    Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(factory, 64 * 1024);
    Decompressor* decompressor = nullptr;
    if (Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor) == VRHI_SUCCESS) {
        DecompressorResources buffers{};
        // Distinct non-null handle values with no real buffer behind them.
        buffers.decompressionPerChannelBlockData = reinterpret_cast<Velmar::RHI::Buffer*>(uintptr_t{0x1000});
        buffers.decompressionPerChannelBlockInfo = reinterpret_cast<Velmar::RHI::Buffer*>(uintptr_t{0x2000});
        buffers.decompressionPerSpatialBlockInfo = reinterpret_cast<Velmar::RHI::Buffer*>(uintptr_t{0x3000});
        // When initialization or registration fails, the mapper queries and frame fetches below
        // still run; only the decodes are skipped.
        const bool ready = Velmar_QM_Decompression_Decompressor_Initialize(decompressor) == VRHI_SUCCESS &&
                           Velmar_QM_Decompression_Decompressor_RegisterResources(decompressor, &buffers) == VRHI_SUCCESS;
        FormatMapper* mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(decompressor);
        const FrameRange range = Velmar_QM_Decompression_FormatMapper_GetFrameRange(mapper);
        Velmar_QM_Decompression_FormatMapper_GetSequenceInfo(mapper);
        MetadataEntry entry{};
        Velmar_QM_Decompression_FormatMapper_GetMetadataByIndex(mapper, 0, &entry);
        const PlaybackInfo playback = Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(mapper);
        // At most four frames per input bound the time one input takes.
        const uint32_t frames = std::min<uint32_t>(playback.frameCount, 4);
        for (uint32_t i = 0; i < frames; ++i) {
            // Frame numbers step from the range start by the increment read as signed, in 64-bit
            // arithmetic before the float conversion. Start 10 with increment 2 gives 10, 12, 14,
            // 16, and an increment of 0xFFFFFFFF steps down by 1.
            const float number = float(int64_t(range.start) + int64_t(i) * int32_t(playback.sequenceIndexIncrement));
            FrameInfo info{};
            Velmar_QM_Decompression_FormatMapper_FetchFrameInfo(mapper, number, &info);
            CompressedFrameContainer* frame = nullptr;
            if (Velmar_QM_Decompression_FormatMapper_FetchFrame(mapper, number, &frame) != VRHI_SUCCESS || !ready)
                continue;
            const FrameInfo described = Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(frame);
            const uint64_t blocks = described.spatialBlockCount;
            DecompressFrameFeedback feedback{};
            // First the whole frame is decoded in one call, from spatial block 0 over all of them.
            DecompressFrameDesc desc{frame, 0, blocks, 0, 0, 0};
            Velmar_QM_Decompression_Decompressor_DecompressFrame(decompressor, &desc, &feedback);
            for (uint64_t first = 0; first < std::min<uint64_t>(blocks, 16); ++first) {
                // Each of the first sixteen start blocks gets counts of 1, 3 and the rest of the
                // frame. Near the end a count of 3 overruns (for example 2 blocks with start 1),
                // so out-of-range requests are exercised too. A frame with no blocks skips the
                // loop.
                for (uint64_t count : {uint64_t(1), uint64_t(3), blocks - first}) {
                    desc.firstSpatialBlockIndex = first;
                    desc.spatialBlocksCount = count;
                    Velmar_QM_Decompression_Decompressor_DecompressFrame(decompressor, &desc, &feedback);
                }
            }
        }
        // Handles are released in reverse order of creation: mapper, decompressor, factory, then
        // decoder.
        Velmar_QM_Decompression_FormatMapper_Release(mapper);
        Velmar_QM_Decompression_Decompressor_Release(decompressor);
    }
    Velmar_QM_Decompression_DecompressorFactory_Release(factory);
    Velmar_QM_Decompression_ReleaseDecoder(decoder);
    OverridePipelineBytecode(Velmar::RHI::GFXAPI::Vulkan, nullptr);
    return 0;
}
