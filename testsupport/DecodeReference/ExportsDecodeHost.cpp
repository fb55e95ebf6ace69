/*
 * Drives the decompression library through its exported C functions only. One of the Open methods
 * gets a decoder and a runtime, each either made here or lent by the caller. Attach then builds
 * the factory, decompressor, three GPU buffers and format mapper over a loopback runtime table.
 * Decoding then runs as FetchFrame followed by DecompressRange or DecompressFrame; each wraps
 * DecompressFrame in a recording of its own and reads results back in a separate recording. Every
 * failure passes through Fail, which keeps the status and step name the public methods return, and
 * Close releases only what the ownership flags mark as made here.
 */
#include "ExportsDecodeHost.h"

#include "SequenceFile.h"

#include "RuntimeTables/LoopbackRuntimeTable.h"

#include <SpatialBlockInfoWords.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace Velmar::QM::Decompression::KernelTests {

using namespace Velmar::RHI;

ReturnCode ExportsDecodeHost::Fail(ReturnCode status, const char* step)
{
    // Each later failure overwrites the status and step of an earlier one.
    m_Status = status;
    m_FailedStep = step;
    return status;
}

bool ExportsDecodeHost::Succeeded(ReturnCode status, const char* step)
{
    // Fail hands back the same non-success status, so the comparison is false and the failure is
    // recorded as a side effect; a success records nothing.
    return status == VRHI_SUCCESS || Fail(status, step) == VRHI_SUCCESS;
}

ReturnCode ExportsDecodeHost::OpenFile(const std::string& directory, const std::string& name, const std::vector<FrameData>& frames,
                                       uint64_t memoryLimit)
{
    std::string file = name;
    // A '/' would otherwise name a subdirectory, and the process id keeps concurrent test
    // processes apart; e.g. directory "/tmp/", name "Suite/Case" and pid 42 give
    // "/tmp/Suite_Case-42.vxs".
    std::replace(file.begin(), file.end(), '/', '_');
    // Set before writing so that Close removes the file even when the write or the open fails.
    m_Path = directory + file + "-" + std::to_string(getpid()) + ".vxs";
    if (!(std::ofstream(m_Path, std::ios::binary) << EncodeSequence(frames)))
        return Fail(VRHI_FAILED, "WriteFile");
    return OpenPath(m_Path, memoryLimit);
}

ReturnCode ExportsDecodeHost::OpenPath(const std::string& path, uint64_t memoryLimit)
{
    if (!Succeeded(Velmar_QM_Decompression_CreateDecoder(path.c_str(), &m_Decoder), "CreateDecoder"))
        return m_Status;
    // The decoder came from CreateDecoder here, so Close releases it.
    m_OwnsDecoder = true;
    if (CreateOwnRuntime() != VRHI_SUCCESS)
        return m_Status;
    return Attach(memoryLimit);
}

ReturnCode ExportsDecodeHost::OpenDecoder(VelmarFileDecoder* decoder, uint64_t memoryLimit)
{
    m_Decoder = decoder;
    m_OwnsDecoder = false;
    if (CreateOwnRuntime() != VRHI_SUCCESS)
        return m_Status;
    return Attach(memoryLimit);
}

ReturnCode ExportsDecodeHost::CreateOwnRuntime()
{
    RHIFactory* rhiFactory = nullptr;
    if (!Succeeded(Velmar_RHI_CreateRHIFactory(&rhiFactory), "CreateRHIFactory"))
        return m_Status;
    ReturnCode created = Velmar_RHI_RHIFactory_SetGFXAPI(rhiFactory, GFXAPI::Vulkan);
    if (created == VRHI_SUCCESS)
        created = Velmar_RHI_RHIFactory_Create(rhiFactory, &m_Runtime);
    // The factory is released on every path before the result of SetGFXAPI or Create is checked.
    Velmar_RHI_RHIFactory_Release(rhiFactory);
    // Ownership follows whether a runtime pointer came back, so Close releases a runtime even when
    // Create reported failure or Initialize fails next.
    m_OwnsRuntime = m_Runtime != nullptr;
    if (!Succeeded(created, "RHIFactory_Create") ||
        !Succeeded(Velmar_RHI_RHIRuntime_Initialize(m_Runtime), "RHIRuntime_Initialize"))
        return m_Status;
    return VRHI_SUCCESS;
}

ReturnCode ExportsDecodeHost::OpenStream(VelmarIStream* stream, RHIRuntime* runtime, uint64_t memoryLimit)
{
    // The caller's runtime is taken as it is: no Initialize here, and Close never releases it.
    m_Runtime = runtime;
    m_OwnsRuntime = false;
    if (!Succeeded(Velmar_QM_Decompression_CreateDecoderFromStream(stream, &m_Decoder), "CreateDecoderFromStream"))
        return m_Status;
    m_OwnsDecoder = true;
    return Attach(memoryLimit);
}

ReturnCode ExportsDecodeHost::Attach(uint64_t memoryLimit)
{
    // Each step short-circuits the rest; objects made before a failing step stay in their members
    // for Close to release.
    if (!Succeeded(Velmar_QM_Decompression_CreateDecompressorFactory(&m_Factory), "CreateDecompressorFactory") ||
        !Succeeded(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(m_Factory, m_Decoder), "UseDecoder") ||
        !Succeeded(Velmar_QM_Decompression_DecompressorFactory_UseRHI(m_Factory, Testing::MakeLoopbackRuntimeTable(m_Runtime)),
                   "UseRHI") ||
        !Succeeded(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(m_Factory, memoryLimit),
                   "SetMemoryLimitPerResource") ||
        !Succeeded(Velmar_QM_Decompression_DecompressorFactory_Create(m_Factory, &m_Decompressor), "DecompressorFactory_Create") ||
        !Succeeded(Velmar_QM_Decompression_Decompressor_Initialize(m_Decompressor), "Decompressor_Initialize"))
        return m_Status;
    // A zero maxSpatialBlocks is caught by DecompressFrame before its loop.
    m_Max = Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(m_Decompressor);
    const DecompressorResourcesRequirements req = Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(m_Decompressor);
    const ResourceUsage usage = ResourceUsage::UnorderedAccess | ResourceUsage::CopySource;
    auto create = [&](const BufferRequirements& r, const char* name, Buffer** buffer) {
        // A zero size still gets a 4-byte buffer, e.g. r.size 0 gives 4 while r.size 96 stays 96;
        // the buffer name doubles as the failure step.
        return Succeeded(Velmar_RHI_RHIRuntime_CreateBuffer(m_Runtime, std::max<uint64_t>(r.size, 4), ResourceHeapType::Default, usage,
                                                            uint32_t(r.stride), name, buffer),
                         name);
    };
    // All three buffers must exist before RegisterResources, which takes the whole resources
    // struct.
    if (!create(req.decompressionPerChannelBlockData, "channelBlockData", &m_Resources.decompressionPerChannelBlockData) ||
        !create(req.decompressionPerChannelBlockInfo, "channelBlockInfo", &m_Resources.decompressionPerChannelBlockInfo) ||
        !create(req.decompressionPerSpatialBlockInfo, "spatialBlockInfo", &m_Resources.decompressionPerSpatialBlockInfo) ||
        !Succeeded(Velmar_QM_Decompression_Decompressor_RegisterResources(m_Decompressor, &m_Resources), "RegisterResources"))
        return m_Status;
    m_Mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(m_Decompressor);
    if (m_Mapper == nullptr)
        return Fail(VRHI_FAILED, "GetFormatMapper");
    return VRHI_SUCCESS;
}

PlaybackInfo ExportsDecodeHost::Playback() const
{
    // Before a successful Attach this gives a value-initialised PlaybackInfo without calling into
    // the library.
    return m_Mapper != nullptr ? Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(m_Mapper) : PlaybackInfo{};
}

ReturnCode ExportsDecodeHost::FetchFrame(float number, CompressedFrameContainer** frame)
{
    // Needs a successful Open, since m_Mapper is passed on as it is.
    return Succeeded(Velmar_QM_Decompression_FormatMapper_FetchFrame(m_Mapper, number, frame), "FetchFrame") ? VRHI_SUCCESS
                                                                                                            : m_Status;
}

ReturnCode ExportsDecodeHost::Record(CompressedFrameContainer* frame, uint64_t first, uint64_t count, DecompressFrameFeedback& feedback)
{
    if (!Succeeded(Velmar_RHI_RHIRuntime_StartRecording(m_Runtime), "StartRecording"))
        return m_Status;
    const DecompressFrameDesc desc{frame, first, count, 0, 0, 0};
    const ReturnCode decoded = Velmar_QM_Decompression_Decompressor_DecompressFrame(m_Decompressor, &desc, &feedback);
    // The recording is closed either way; a refused range reports its own status first.
    const ReturnCode stopped = Velmar_RHI_RHIRuntime_StopRecording(m_Runtime);
    // decoded is checked first, so a refused range reports DecompressFrame, and a StopRecording
    // failure is recorded only when decoding succeeded.
    if (!Succeeded(decoded, "DecompressFrame") || !Succeeded(stopped, "StopRecording"))
        return m_Status;
    return VRHI_SUCCESS;
}

ReturnCode ExportsDecodeHost::ReadBack(std::initializer_list<Read> reads)
{
    if (!Succeeded(Velmar_RHI_RHIRuntime_StartRecording(m_Runtime), "StartRecording"))
        return m_Status;
    ReturnCode status = VRHI_SUCCESS;
    // After the first failed read the rest are skipped, yet the loop still finishes so
    // StopRecording is reached; zero-byte entries are never issued.
    for (const Read& read : reads)
        if (read.bytes > 0 && status == VRHI_SUCCESS &&
            !Succeeded(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(m_Runtime, read.buffer, read.destination, read.bytes, 0),
                       "GetBufferDataImmediately"))
            status = m_Status;
    // The recording is closed whatever the reads gave.
    const ReturnCode stopped = Velmar_RHI_RHIRuntime_StopRecording(m_Runtime);
    // A read failure wins over a StopRecording failure, which then is not recorded.
    return status != VRHI_SUCCESS || !Succeeded(stopped, "StopRecording") ? m_Status : VRHI_SUCCESS;
}

ReturnCode ExportsDecodeHost::DecompressRange(CompressedFrameContainer* frame, uint64_t first, uint64_t count, GpuRangeResult& out)
{
    DecompressFrameFeedback feedback{};
    if (Record(frame, first, count, feedback) != VRHI_SUCCESS)
        return m_Status;
    // Cleared only after Record succeeded, so a refused range leaves the earlier contents of out.
    out = {};
    out.firstChannelBlockIndex = uint32_t(feedback.firstChannelBlockIndex);
    out.channelBlocksCount = uint32_t(feedback.channelBlocksCount);
    // Sizes are in elements: count 2 with 5 channel blocks gives 2 * SPATIAL_BLOCK_INFO_WORD_COUNT
    // info words, 5 channel block info words and 5 * BLOCK_ELEMENTS values; the reads multiply by
    // 4 for 32-bit words and by 2 for 16-bit values.
    out.spatialBlockInfo.resize(size_t(count) * Voxtrel::SPATIAL_BLOCK_INFO_WORD_COUNT);
    out.channelBlockInfo.resize(out.channelBlocksCount);
    out.channelBlockData.resize(size_t(out.channelBlocksCount) * BLOCK_ELEMENTS);
    return ReadBack({{m_Resources.decompressionPerSpatialBlockInfo, out.spatialBlockInfo.data(), out.spatialBlockInfo.size() * 4},
                     {m_Resources.decompressionPerChannelBlockInfo, out.channelBlockInfo.data(), out.channelBlockInfo.size() * 4},
                     {m_Resources.decompressionPerChannelBlockData, out.channelBlockData.data(), out.channelBlockData.size() * 2}});
}

ReturnCode ExportsDecodeHost::DecompressFrame(CompressedFrameContainer* frame, std::vector<uint16_t>& voxels, Timing& timing)
{
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    timing = {};
    const uint64_t spatialBlocks = Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(frame).spatialBlockCount;
    // With a zero step the loop below would never advance.
    if (m_Max.maxSpatialBlocks == 0 && spatialBlocks > 0)
        return Fail(VRHI_NOT_INITIALIZED, "GetMaxDimensionsPerSubmit");
    // Ranges tile the frame: 1000 blocks with maxSpatialBlocks 384 start at 0, 384 and 768, the
    // last holding 1000 - 768 = 232 blocks. A frame of no blocks skips the loop, leaving timing
    // zeroed and voxels untouched.
    for (uint64_t first = 0; first < spatialBlocks; first += m_Max.maxSpatialBlocks) {
        const uint64_t count = std::min<uint64_t>(m_Max.maxSpatialBlocks, spatialBlocks - first);
        DecompressFrameFeedback feedback{};
        const auto started = Clock::now();
        if (Record(frame, first, count, feedback) != VRHI_SUCCESS)
            return m_Status;
        timing.recordSeconds += since(started);
        // Completion, seen through a one-word read.
        uint32_t word = 0;
        if (ReadBack({{m_Resources.decompressionPerSpatialBlockInfo, &word, sizeof(word)}}) != VRHI_SUCCESS)
            return m_Status;
        // Measured from the same start, decodeSeconds includes the recording time as well as the
        // wait behind the one-word read.
        timing.decodeSeconds += since(started);
        const auto readStarted = Clock::now();
        // Resized and filled from the start for every range, so after the loop voxels holds the
        // last range's channel blocks, while timing.channelBlocks sums all ranges.
        voxels.resize(size_t(feedback.channelBlocksCount) * BLOCK_ELEMENTS);
        if (ReadBack({{m_Resources.decompressionPerChannelBlockData, voxels.data(), voxels.size() * 2}}) != VRHI_SUCCESS)
            return m_Status;
        timing.readBackSeconds += since(readStarted);
        timing.channelBlocks += feedback.channelBlocksCount;
    }
    return VRHI_SUCCESS;
}

void ExportsDecodeHost::Close()
{
    // Dependents go first: mapper and decompressor before their factory, and the buffers before
    // the runtime they are released through.
    if (m_Mapper)
        Velmar_QM_Decompression_FormatMapper_Release(m_Mapper);
    if (m_Decompressor)
        Velmar_QM_Decompression_Decompressor_Release(m_Decompressor);
    if (m_Factory)
        Velmar_QM_Decompression_DecompressorFactory_Release(m_Factory);
    for (Buffer* b : {m_Resources.decompressionPerChannelBlockData, m_Resources.decompressionPerChannelBlockInfo,
                      m_Resources.decompressionPerSpatialBlockInfo})
        if (b)
            Velmar_RHI_RHIRuntime_ReleaseBuffer(m_Runtime, b);
    // Lent runtimes and decoders are left alone; owned ones go last.
    if (m_Runtime && m_OwnsRuntime)
        Velmar_RHI_RHIRuntime_Release(m_Runtime);
    if (m_Decoder && m_OwnsDecoder)
        Velmar_QM_Decompression_ReleaseDecoder(m_Decoder);
    // With every member reset, a second Close, including the destructor's, releases nothing.
    m_Mapper = nullptr;
    m_Decompressor = nullptr;
    m_Factory = nullptr;
    m_Resources = {};
    m_Runtime = nullptr;
    m_OwnsRuntime = false;
    m_Decoder = nullptr;
    m_OwnsDecoder = false;
    // Only OpenFile sets m_Path, so a file opened through OpenPath stays on disk.
    if (!m_Path.empty())
        std::remove(m_Path.c_str());
    m_Path.clear();
}

} // namespace Velmar::QM::Decompression::KernelTests
