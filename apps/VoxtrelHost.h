// What a host program needs around the shared library's exports, written only against the public
// headers: the runtime table over the RHI exports, sparse frames made from dense grids, the GPU decode
// of a whole sequence and the figures that compare it with the source. Header-only; shared by the
// demo and the compression benchmark.
#pragma once

#include <Velmar/VelmarCompression.h>
#include <Velmar/VelmarDecompression.h>
#include <Velmar/VelmarRHI.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace VoxtrelHost {

using namespace Velmar::RHI;
using namespace Velmar::QM::Compression;
using namespace Velmar::QM::Decompression;

constexpr int BLOCK_SIDE = 8;
// 8 × 8 × 8. Every channel block takes this many consecutive floats in the host's voxel arrays,
// and this many halves in the decoder's output.
constexpr size_t BLOCK_VOXELS = 512;

// On lavapipe a buffer bound for shaders may hold at most 128 MiB; a host on a real GPU can keep the
// decompressor's default of 2 GiB.
constexpr uint64_t MEMORY_LIMIT_PER_RESOURCE = 128ull * 1024 * 1024;

// Wall time on the steady clock from `since` up to now, in seconds.
inline double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Prints the failing step and its status and returns false. Calls are chained with && so that the
// first failure skips every later step and is reported only once.
inline bool Check(ReturnCode result, const char* what)
{
    if (result != VRHI_SUCCESS)
        std::fprintf(stderr, "%s failed: status %u\n", what, result);
    return result == VRHI_SUCCESS;
}

// ---- The host's runtime table: every entry calls the RHI export of the same operation. ----

template <auto Export>
struct ForwardToExport;

// Matches only exports whose first parameter is RHIRuntime*; the return type and the remaining
// parameters are deduced from the export. Call accepts the table's void* user data in place of the
// runtime, casts it back, and forwards the other arguments unchanged. An export of any other shape
// falls to the undefined primary template and does not compile.
template <typename Ret, typename... Args, Ret(VELMAR_CALL* Export)(RHIRuntime*, Args...)>
struct ForwardToExport<Export> {
    static Ret VELMAR_CALL Call(void* userData, Args... args) { return Export(static_cast<RHIRuntime*>(userData), args...); }
};

// Builds a table whose user_data is the runtime and whose every entry forwards to the export of
// the same name. The table only holds the raw pointer, so the runtime must stay alive for as long
// as anything uses the table.
inline RHIRuntimeVT MakeRuntimeTable(RHIRuntime* runtime)
{
    RHIRuntimeVT table{};
    table.user_data = runtime;
#define VOXTREL_HOST_ENTRY0(num, Name, Suffix, Ret) table.Suffix = &ForwardToExport<&Velmar_RHI_RHIRuntime_##Suffix>::Call;
// Operations with parameters expand exactly like those without, because the forwarder deduces the
// parameters from the export itself.
#define VOXTREL_HOST_ENTRYN(num, Name, Suffix, Ret, params) VOXTREL_HOST_ENTRY0(num, Name, Suffix, Ret)
    VELMAR_RHI_RUNTIME_OPERATIONS(VOXTREL_HOST_ENTRY0, VOXTREL_HOST_ENTRYN)
#undef VOXTREL_HOST_ENTRY0
#undef VOXTREL_HOST_ENTRYN
    return table;
}

// The library's own standalone Vulkan runtime (lavapipe on a machine without a GPU).
class StandaloneRuntime {
public:
    StandaloneRuntime() = default;
    // A copy would release the same factory and runtime a second time.
    StandaloneRuntime(const StandaloneRuntime&) = delete;
    StandaloneRuntime& operator=(const StandaloneRuntime&) = delete;
    // Releases the runtime before the factory that made it, the reverse of creation. Each handle
    // is released only if it was set, so cleanup also works after a Create that failed partway.
    ~StandaloneRuntime()
    {
        if (m_Runtime != nullptr)
            Velmar_RHI_RHIRuntime_Release(m_Runtime);
        if (m_Factory != nullptr)
            Velmar_RHI_RHIFactory_Release(m_Factory);
    }

    // Stops at the first step that fails. Get can then return null if the runtime was never
    // created, or a runtime that did not initialize.
    bool Create()
    {
        return Check(Velmar_RHI_CreateRHIFactory(&m_Factory), "CreateRHIFactory") &&
               Check(Velmar_RHI_RHIFactory_SetGFXAPI(m_Factory, GFXAPI::Vulkan), "SetGFXAPI") &&
               Check(Velmar_RHI_RHIFactory_Create(m_Factory, &m_Runtime), "standalone Vulkan runtime") &&
               Check(Velmar_RHI_RHIRuntime_Initialize(m_Runtime), "runtime Initialize");
    }
    RHIRuntime* Get() const { return m_Runtime; }

private:
    RHIFactory* m_Factory = nullptr;
    RHIRuntime* m_Runtime = nullptr;
};

// ---- A sparse frame as a host keeps it: the channel blocks of every block that holds a non-zero. ----

struct HostChannel {
    std::string name;
    bool isSigned = false;
};

class HostFrame {
public:
    // dense[c] holds channel c of a grid of size[0] x size[1] x size[2] voxels, x fastest; every
    // extent a multiple of 8. Blocks whose voxels are all zero in a channel are left out.
    HostFrame(const std::vector<HostChannel>& channels, const std::vector<const float*>& dense, const int size[3],
              const float gridTransform[16])
        : m_Channels(channels)
    {
        // Integer division: the remainder of an extent that is not a multiple of 8 is dropped. For
        // example, 100 voxels give 12 blocks.
        const int blocks[3] = {size[0] / BLOCK_SIDE, size[1] / BLOCK_SIDE, size[2] / BLOCK_SIDE};
        // Scratch space for one channel block, reused for every block and channel; it is copied
        // into m_Voxels only if the block is active.
        std::vector<float> block(BLOCK_VOXELS);
        // Both extremes start at zero, so the minimum is never above 0 and the maximum never below
        // 0. Zeros in dropped blocks therefore cannot change either value.
        m_ChannelMax.assign(channels.size(), 0.0f);
        m_ChannelMin.assign(channels.size(), 0.0f);
        for (int bz = 0; bz < blocks[2]; ++bz)
            for (int by = 0; by < blocks[1]; ++by)
                for (int bx = 0; bx < blocks[0]; ++bx) {
                    SpatialBlockInfo info{};
                    info.blockX = bx;
                    info.blockY = by;
                    info.blockZ = bz;
                    // This is the number of channel blocks stored so far. The channel blocks of
                    // one spatial block are therefore contiguous in m_ChannelIndices and m_Voxels,
                    // in ascending channel order.
                    info.firstChannelBlockIndex = static_cast<int32_t>(m_ChannelIndices.size());
                    for (size_t c = 0; c < channels.size(); ++c) {
                        bool active = false;
                        for (int z = 0; z < BLOCK_SIDE; ++z)
                            for (int y = 0; y < BLOCK_SIDE; ++y)
                                for (int x = 0; x < BLOCK_SIDE; ++x) {
                                    // Dense index (z * size[1] + y) * size[0] + x. For example, in
                                    // a 16³ grid the first voxel of block (1, 0, 0) is at index 8.
                                    const size_t at = (size_t(bz * BLOCK_SIDE + z) * size[1] + size_t(by * BLOCK_SIDE + y)) * size[0] +
                                                      size_t(bx * BLOCK_SIDE + x);
                                    const float value = dense[c][at];
                                    // Inside a block x is also fastest: voxel (1, 2, 3) goes to 1
                                    // + 16 + 192 = 209.
                                    block[size_t(x + BLOCK_SIDE * y + BLOCK_SIDE * BLOCK_SIDE * z)] = value;
                                    // A NaN is not equal to zero, so it also makes the block
                                    // active.
                                    active = active || value != 0.0f;
                                    m_ChannelMax[c] = std::max(m_ChannelMax[c], value);
                                    m_ChannelMin[c] = std::min(m_ChannelMin[c], value);
                                }
                        if (!active)
                            continue;
                        // Bit c of the mask marks channel c, and the block count matches the
                        // number of set bits.
                        info.channelMask |= 1 << c;
                        info.channelBlockCount += 1;
                        m_Voxels.insert(m_Voxels.end(), block.begin(), block.end());
                        m_ChannelIndices.push_back(static_cast<int32_t>(c));
                    }
                    // A spatial block with no active channel is left out entirely. The list holds
                    // only non-empty blocks, in z, y, x order with x fastest.
                    if (info.channelBlockCount > 0)
                        m_SpatialBlocks.push_back(info);
                }
        m_Records.resize(channels.size());
        for (size_t c = 0; c < channels.size(); ++c) {
            SparseFrameChannel& record = m_Records[c];
            // The name points into m_Channels. These records, and the pointers that m_Frame holds
            // into every member vector, stay valid only while this object lives and its vectors
            // keep their storage.
            record.name = m_Channels[c].name.c_str();
            std::copy_n(gridTransform, 16, record.gridTransform);
            // The quality model reads {min, max, max, min}: a channel is unsigned when its minimum is
            // negligible against its maximum.
            record.stats[0] = m_ChannelMin[c];
            record.stats[1] = m_ChannelMax[c];
            record.stats[2] = m_ChannelMax[c];
            record.stats[3] = m_ChannelMin[c];
        }
        // The bounds cover the whole grid whatever blocks are active. For example, n = 96 gives 0
        // to 11 on each axis.
        m_Frame.blockBoundsMin[0] = m_Frame.blockBoundsMin[1] = m_Frame.blockBoundsMin[2] = 0;
        for (int axis = 0; axis < 3; ++axis)
            m_Frame.blockBoundsMax[axis] = blocks[axis] - 1;
        m_Frame.spatialBlockCount = m_SpatialBlocks.size();
        m_Frame.spatialBlocks = m_SpatialBlocks.data();
        m_Frame.channelBlockCount = m_ChannelIndices.size();
        m_Frame.channelBlockData = m_Voxels.data();
        m_Frame.channelIndices = m_ChannelIndices.data();
        m_Frame.channelCount = m_Records.size();
        m_Frame.channels = m_Records.data();
        // The size of the dense input in bytes. For example, 96³ voxels × 3 channels × 4 bytes =
        // 10,616,832.
        m_Frame.originalSize = uint64_t(size[0]) * size[1] * size[2] * channels.size() * sizeof(float);
    }
    // Declaring the copy operations deleted also removes the implicit move, so no copy or move can
    // leave m_Frame pointing into another object's vectors.
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    // Its pointers lead into this object, so it must not be used after the HostFrame is destroyed.
    const SparseFrame& Frame() const { return m_Frame; }
    const std::vector<HostChannel>& Channels() const { return m_Channels; }
    const std::vector<SpatialBlockInfo>& SpatialBlocks() const { return m_SpatialBlocks; }
    const std::vector<int32_t>& ChannelIndices() const { return m_ChannelIndices; }
    const std::vector<float>& Voxels() const { return m_Voxels; }
    // The PSNR peak. Because the minimum is at most 0 and the maximum at least 0, this is the
    // larger of the two magnitudes.
    float LargestMagnitude(size_t channel) const
    {
        return std::max(std::fabs(m_ChannelMax[channel]), std::fabs(m_ChannelMin[channel]));
    }
    // The number of channel blocks of this channel, found by a linear scan over all channel
    // indices.
    size_t ActiveBlocks(size_t channel) const
    {
        return size_t(std::count(m_ChannelIndices.begin(), m_ChannelIndices.end(), int32_t(channel)));
    }

private:
    std::vector<HostChannel> m_Channels;
    std::vector<SpatialBlockInfo> m_SpatialBlocks;
    std::vector<int32_t> m_ChannelIndices;
    std::vector<float> m_Voxels;
    std::vector<SparseFrameChannel> m_Records;
    std::vector<float> m_ChannelMax;
    std::vector<float> m_ChannelMin;
    SparseFrame m_Frame{};
};

// ---- A generated animated volume ----

// Cheap deterministic noise in [-1, 1] per voxel and frame.
inline float Noise(uint32_t x, uint32_t y, uint32_t z, uint32_t t)
{
    // Mixes the four coordinates into 32 bits. The low 24 bits divided by 0x7fffff fall between 0
    // and just over 2, so the result runs from -1 to just over 1.
    uint32_t h = x * 73856093u ^ y * 19349663u ^ z * 83492791u ^ t * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffff) / float(0x7fffff) - 1.0f;
}

// Dense grids of side n, x fastest.
struct SmokePlume {
    std::vector<float> density;      // no negative values
    std::vector<float> temperature;  // no negative values, only in the thick of the smoke
    std::vector<float> velocity;     // vertical, signed and noisy
};

// Frame t of a smoke plume rising from a source near the floor: puffs that climb, drift and spread
// from frame to frame, with a little turbulence. Voxels far from every puff are exactly zero.
inline SmokePlume MakeSmokePlume(int n, int t)
{
    struct Puff {
        float x, y, z, radius, amount;
    };
    // Converts the layout of a 96-voxel grid to side n: at n = 192 every position and radius
    // doubles.
    const float unit = float(n) / 96.0f;  // shapes are laid out for a grid of 96
    std::vector<Puff> puffs;
    // Six puffs, each 2.5 frames older than the one before. A puff rises 4.5 per frame from a
    // height of 10 and is dropped above 88. At t = 0 the heights run from 10 to 66.25; at t = 10
    // only three puffs remain. From t = 18 on there are none, so every grid is all zero and a
    // HostFrame made from it has no blocks.
    for (int k = 0; k < 6; ++k) {
        const float age = float(t) + 2.5f * float(k);
        const float height = 10.0f + 4.5f * age;
        if (height > 88.0f)
            continue;
        puffs.push_back({unit * (48.0f + 9.0f * std::sin(0.7f * age + float(k))), unit * height,
                         unit * (48.0f + 7.0f * std::cos(0.5f * age + 2.0f * float(k))), unit * (3.5f + 0.4f * age),
                         1.0f / (1.0f + 0.08f * age)});
    }
    const size_t voxelCount = size_t(n) * size_t(n) * size_t(n);
    SmokePlume plume{std::vector<float>(voxelCount), std::vector<float>(voxelCount), std::vector<float>(voxelCount)};
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float d = 0;
                for (const Puff& p : puffs) {
                    const float dx = float(x) - p.x, dy = float(y) - p.y, dz = float(z) - p.z;
                    // Gaussian falloff, which widens as radius grows with age while amount shrinks
                    // with age.
                    d += p.amount * std::exp(-(dx * dx + dy * dy + dz * dz) / (2.0f * p.radius * p.radius));
                }
                // A factor between 0.8 and 1.2 that ripples across the plume and shifts from frame
                // to frame.
                d *= 1.0f + 0.2f * std::sin(0.31f * float(x) / unit + 0.6f * float(t)) * std::sin(0.23f * float(y + z) / unit);
                // Below the cutoff all three channels keep the zeros they were created with, so
                // blocks far from the smoke are dropped entirely.
                if (d < 0.03f)
                    continue;
                const size_t at = (size_t(z) * size_t(n) + size_t(y)) * size_t(n) + size_t(x);
                plume.density[at] = d;
                // Zero up to a density of 0.2, then rising linearly: d = 0.5 gives 270.
                plume.temperature[at] = d > 0.2f ? 900.0f * (d - 0.2f) : 0.0f;
                // For example, d = 0.5 gives 0.55 plus at most about 0.15 of noise, while d = 0.03
                // gives about -0.3. This makes the channel signed.
                plume.velocity[at] = 1.8f * d - 0.35f + 0.15f * Noise(uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(t));
            }
    return plume;
}

// ---- Compression through the 16 exports ----

inline void VELMAR_CALL WriteToFile(void* userData, const char* data, uint64_t size)
{
    // userData is the FILE* given in OStreamCAPI. A failed write is not reported here; FileFailed
    // reports it through ferror.
    std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(userData));
}

inline bool VELMAR_CALL FileFailed(void* userData)
{
    return std::ferror(static_cast<FILE*>(userData)) != 0;
}

struct CompressionResult {
    bool ok = false;
    std::vector<double> encodeSeconds;  // per frame: CompressFrame inside its recording, and Finish
};

// One sequence of the given frames, written to path at host quality `quality`.
inline CompressionResult CompressSequence(RHIRuntime* runtime, const std::vector<const HostFrame*>& frames, float quality,
                                          const FrameMapping& mapping, const std::string& path,
                                          const std::vector<std::pair<std::string, std::string>>& metadata = {})
{
    CompressionResult result;
    CompressorFactory* factory = nullptr;
    Compressor* compressor = nullptr;
    // Each step runs only if all earlier steps succeeded, so a handle that was never created is
    // never used.
    bool ok = Check(Velmar_QM_Compression_CreateCompressorFactory(&factory), "CreateCompressorFactory") &&
              Check(Velmar_QM_Compression_CompressorFactory_UseRHI(factory, MakeRuntimeTable(runtime)), "compression UseRHI") &&
              Check(Velmar_QM_Compression_CompressorFactory_SetQuality(factory, quality), "SetQuality") &&
              Check(Velmar_QM_Compression_CompressorFactory_SetFrameMapping(factory, &mapping), "SetFrameMapping") &&
              Check(Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor), "CompressorFactory_Create") &&
              Check(Velmar_QM_Compression_Compressor_Initialize(compressor), "Compressor_Initialize") &&
              Check(Velmar_QM_Compression_Compressor_StartSequence(compressor), "StartSequence");
    // Once ok is false, the && skips the remaining metadata calls.
    for (const auto& [key, value] : metadata)
        ok = ok && Check(Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(compressor, key.c_str(), value.c_str()),
                         "AddPerSequenceMetadata");
    // Stops at the first frame that fails.
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        CompressFrameDesc desc{};
        desc.sparseFrame = &frames[i]->Frame();
        FrameManager* manager = nullptr;
        // The compressor records into the host's open recording and submits at each read-back.
        ok = Check(Velmar_RHI_RHIRuntime_StartRecording(runtime), "StartRecording");
        // The frame is compressed only if the recording started.
        const ReturnCode compressed = ok ? Velmar_QM_Compression_Compressor_CompressFrame(compressor, &desc, &manager) : VRHI_FAILED;
        // StopRecording comes first in the chain, so it runs even after a failed start or a failed
        // CompressFrame, and the recording is closed before failure is reported.
        ok = Check(Velmar_RHI_RHIRuntime_StopRecording(runtime), "StopRecording") && ok &&
             Check(compressed, "CompressFrame");
        if (ok) {
            const std::string frameNumber = std::to_string(i);
            ok = Check(Velmar_QM_Compression_FrameManager_AddMetadata(manager, "frameNumber", frameNumber.c_str()), "AddMetadata");
            // Finish hands the frame to the file and destroys the manager whatever happens.
            ok = Check(Velmar_QM_Compression_FrameManager_Finish(manager), "FrameManager_Finish") && ok;
        }
        // One entry for each frame attempted, including a frame that failed.
        result.encodeSeconds.push_back(Seconds(started));
    }
    if (ok) {
        // The file is opened only after every frame succeeded, so an earlier failure leaves any
        // existing file at the path untouched.
        FILE* file = std::fopen(path.c_str(), "wb");
        ok = file != nullptr;
        if (ok) {
            const OStreamCAPI output{file, nullptr, WriteToFile, FileFailed, nullptr, nullptr};
            // FinishSequence writes the whole sequence through the two callbacks, which receive
            // the FILE*.
            ok = Check(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output), "FinishSequence");
            // fclose runs whatever FinishSequence returned, and a failure to flush or close counts
            // as failure.
            ok = std::fclose(file) == 0 && ok;
        } else {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        }
    }
    // Released in the reverse order of creation; either handle may be null after a setup that
    // failed partway.
    if (compressor != nullptr)
        Velmar_QM_Compression_Compressor_Release(compressor);
    if (factory != nullptr)
        Velmar_QM_Compression_CompressorFactory_Release(factory);
    result.ok = ok;
    return result;
}

// ---- Decoding through the decoder entry points and the decompression exports ----

inline float HalfToFloat(uint16_t h)
{
    // IEEE half layout: a 5-bit exponent and a 10-bit mantissa. For example, 0x3C00 has exponent
    // 15 and mantissa 0, giving ldexp(1024, -10) = 1.0.
    const int exponent = (h >> 10) & 31;
    const int mantissa = h & 1023;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(float(mantissa | 1024), exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// Unpacked from the three 32-bit words the decoder writes for each spatial block.
struct DecodedSpatialBlock {
    uint32_t x, y, z;
    uint32_t firstChannelBlockIndex;
    uint32_t channelMask;
};

struct DecodedFrame {
    FrameInfo info{};  // its channel name pointers die with the frame container: use channelNames
    std::vector<std::string> channelNames;
    std::vector<float> voxels;  // 512 per channel block, in frame order
    std::vector<DecodedSpatialBlock> spatialBlocks;
    double seconds = 0;          // decode alone: recording, submission and GPU work of all ranges up to completion
    double readBackSeconds = 0;  // reading the host's buffers back afterwards
    double convertSeconds = 0;   // the host's own conversion of the read-back into floats and blocks
};

// Decodes every frame of the file; false (after printing why) when anything fails.
inline bool DecodeSequence(RHIRuntime* runtime, const std::string& path, std::vector<DecodedFrame>& frames)
{
    // ok becomes true only after all setup succeeded. Each failure breaks out of the
    // do/while(false) to the shared release code below.
    bool ok = false;
    VelmarFileDecoder* decoder = nullptr;
    DecompressorFactory* factory = nullptr;
    Decompressor* decompressor = nullptr;
    FormatMapper* mapper = nullptr;
    DecompressorResources buffers{};
    do {
        if (!Check(Velmar_QM_Decompression_CreateDecoder(path.c_str(), &decoder), "CreateDecoder") ||
            !Check(Velmar_QM_Decompression_CreateDecompressorFactory(&factory), "CreateDecompressorFactory") ||
            !Check(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, decoder), "UseDecoder") ||
            !Check(Velmar_QM_Decompression_DecompressorFactory_UseRHI(factory, MakeRuntimeTable(runtime)), "decompression UseRHI") ||
            !Check(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(factory, MEMORY_LIMIT_PER_RESOURCE),
                   "SetMemoryLimitPerResource") ||
            !Check(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), "DecompressorFactory_Create") ||
            !Check(Velmar_QM_Decompression_Decompressor_Initialize(decompressor), "Decompressor_Initialize"))
            break;
        // Sets how many spatial blocks one DecompressFrame call may take; larger frames are
        // decoded in ranges.
        const MaxDimensionsPerSubmit max = Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(decompressor);
        const DecompressorResourcesRequirements req = Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(decompressor);
        const ResourceUsage usage = ResourceUsage::UnorderedAccess | ResourceUsage::CopySource;
        // A size of at least 4 bytes still yields a buffer when a requirement is zero. CopySource
        // lets the host read the results back.
        auto create = [&](const BufferRequirements& r, const char* name, Buffer** buffer) {
            return Check(Velmar_RHI_RHIRuntime_CreateBuffer(runtime, std::max<uint64_t>(r.size, 4), ResourceHeapType::Default, usage,
                                                            uint32_t(r.stride), name, buffer),
                         name);
        };
        if (!create(req.decompressionPerChannelBlockData, "decodedVoxels", &buffers.decompressionPerChannelBlockData) ||
            !create(req.decompressionPerChannelBlockInfo, "channelBlockInfo", &buffers.decompressionPerChannelBlockInfo) ||
            !create(req.decompressionPerSpatialBlockInfo, "spatialBlockInfo", &buffers.decompressionPerSpatialBlockInfo) ||
            !Check(Velmar_QM_Decompression_Decompressor_RegisterResources(decompressor, &buffers), "RegisterResources"))
            break;
        mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(decompressor);
        if (mapper == nullptr) {
            std::fprintf(stderr, "GetFormatMapper failed\n");
            break;
        }
        const PlaybackInfo playback = Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(mapper);
        ok = true;
        std::vector<uint16_t> halves;
        std::vector<uint32_t> spatialWords;
        // Resets frames to one default entry per frame. After a failure, frames holds whatever was
        // decoded up to that point.
        frames.assign(playback.frameCount, {});
        for (uint32_t i = 0; i < playback.frameCount && ok; ++i) {
            // Start plus i times the increment, computed in int64 so that a negative start or
            // increment works. For example, start 10, increment 2 and i = 3 give 16.
            const float frameNumber =
                float(int64_t(playback.sequenceStartIndex) + int64_t(i) * int64_t(playback.sequenceIndexIncrement));
            CompressedFrameContainer* container = nullptr;
            if (!Check(Velmar_QM_Decompression_FormatMapper_FetchFrame(mapper, frameNumber, &container), "FetchFrame")) {
                ok = false;
                break;
            }
            DecodedFrame& frame = frames[i];
            frame.info = Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(container);
            // Names are copied because the info's pointers die when the container is released; at
            // most the decompressor's maximum channel count is taken.
            for (uint64_t c = 0; c < frame.info.channelsCount && c < VELMAR_DECOMPRESSION_MAX_CHANNEL_COUNT; ++c)
                frame.channelNames.emplace_back(frame.info.channels[c].name != nullptr ? frame.info.channels[c].name : "");
            frame.voxels.reserve(size_t(frame.info.channelBlockCount) * BLOCK_VOXELS);
            // With 1000 spatial blocks and a maximum of 256, the ranges start at 0, 256, 512 and
            // 768, with counts 256, 256, 256 and 232.
            for (uint64_t first = 0; first < frame.info.spatialBlockCount && ok; first += max.maxSpatialBlocks) {
                const uint64_t count = std::min<uint64_t>(max.maxSpatialBlocks, frame.info.spatialBlockCount - first);
                const DecompressFrameDesc desc{container, first, count, 0, 0, 0};
                DecompressFrameFeedback feedback{};
                auto started = std::chrono::steady_clock::now();
                ok = Check(Velmar_RHI_RHIRuntime_StartRecording(runtime), "StartRecording");
                const ReturnCode decoded =
                    ok ? Velmar_QM_Decompression_Decompressor_DecompressFrame(decompressor, &desc, &feedback) : VRHI_FAILED;
                // Follows the same order as compression: StopRecording runs before either failure
                // is reported.
                ok = Check(Velmar_RHI_RHIRuntime_StopRecording(runtime), "StopRecording") && ok && Check(decoded, "DecompressFrame");
                if (!ok)
                    break;
                // The decode ends when the GPU work has completed, seen through a one-word read.
                uint32_t firstWord = 0;
                // The read has its own recording, and the decode time stops only after it returns.
                ok = Check(Velmar_RHI_RHIRuntime_StartRecording(runtime), "StartRecording") &&
                     Check(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(runtime, buffers.decompressionPerSpatialBlockInfo, &firstWord,
                                                                          sizeof(firstWord), 0),
                           "wait for the decode") &&
                     Check(Velmar_RHI_RHIRuntime_StopRecording(runtime), "StopRecording");
                frame.seconds += Seconds(started);
                // The host consumes its buffers: here it reads them back.
                started = std::chrono::steady_clock::now();
                // The buffers are reused across ranges and frames and are read from offset 0, so
                // each read returns only the current range.
                halves.resize(size_t(feedback.channelBlocksCount) * BLOCK_VOXELS);
                // Three words per spatial block: packed position, first channel block index and
                // channel mask.
                spatialWords.resize(size_t(count) * 3);
                // Voxels are read only when the range has channel blocks; the spatial block words
                // are always read.
                ok = ok && Check(Velmar_RHI_RHIRuntime_StartRecording(runtime), "StartRecording") &&
                     (halves.empty() ||
                      Check(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(runtime, buffers.decompressionPerChannelBlockData,
                                                                           halves.data(), halves.size() * 2, 0),
                            "read decoded voxels")) &&
                     Check(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(runtime, buffers.decompressionPerSpatialBlockInfo,
                                                                          spatialWords.data(), spatialWords.size() * 4, 0),
                           "read spatial block info") &&
                     Check(Velmar_RHI_RHIRuntime_StopRecording(runtime), "StopRecording");
                frame.readBackSeconds += Seconds(started);
                started = std::chrono::steady_clock::now();
                // Ranges are appended in order, so voxels follow the frame's channel block order.
                for (uint16_t h : halves)
                    frame.voxels.push_back(HalfToFloat(h));
                for (size_t s = 0; s < count; ++s) {
                    // Ten bits per axis, x lowest. For example, 0x00100C03 gives x = 3, y = 3, z =
                    // 1.
                    const uint32_t position = spatialWords[3 * s];
                    frame.spatialBlocks.push_back(
                        {position & 1023, (position >> 10) & 1023, (position >> 20) & 1023, spatialWords[3 * s + 1], spatialWords[3 * s + 2]});
                }
                frame.convertSeconds += Seconds(started);
            }
            // Reached after a failed range as well, because break leaves only the range loop.
            Velmar_QM_Decompression_CompressedFrameContainer_Release(container);
        }
    } while (false);

    // Released in reverse order: the decompressor goes before the buffers registered with it, and
    // the decoder, which the factory used, goes last.
    if (mapper != nullptr)
        Velmar_QM_Decompression_FormatMapper_Release(mapper);
    if (decompressor != nullptr)
        Velmar_QM_Decompression_Decompressor_Release(decompressor);
    if (factory != nullptr)
        Velmar_QM_Decompression_DecompressorFactory_Release(factory);
    for (Buffer* buffer : {buffers.decompressionPerChannelBlockData, buffers.decompressionPerChannelBlockInfo,
                           buffers.decompressionPerSpatialBlockInfo})
        if (buffer != nullptr)
            Velmar_RHI_RHIRuntime_ReleaseBuffer(runtime, buffer);
    if (decoder != nullptr)
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    return ok;
}

// True when the decoded frame holds exactly the host's spatial blocks, masks and channel blocks.
inline bool SameLayout(const HostFrame& source, const DecodedFrame& decoded)
{
    // The counts are compared first, so the loops below index only within range.
    const auto& blocks = source.SpatialBlocks();
    if (decoded.spatialBlocks.size() != blocks.size() || decoded.info.channelBlockCount != source.ChannelIndices().size() ||
        decoded.voxels.size() != source.Voxels().size() || decoded.info.channelsCount != source.Channels().size())
        return false;
    for (size_t s = 0; s < blocks.size(); ++s) {
        const DecodedSpatialBlock& d = decoded.spatialBlocks[s];
        // Compared as int64 so that the unsigned decoded values and the host's signed fields meet
        // without sign mismatches.
        if (int64_t(d.x) != blocks[s].blockX || int64_t(d.y) != blocks[s].blockY || int64_t(d.z) != blocks[s].blockZ ||
            int64_t(d.firstChannelBlockIndex) != blocks[s].firstChannelBlockIndex || int64_t(d.channelMask) != blocks[s].channelMask)
            return false;
    }
    for (size_t c = 0; c < source.Channels().size(); ++c)
        if (decoded.channelNames[c] != source.Channels()[c].name)
            return false;
    return true;
}

// ---- Figures ----

struct ChannelError {
    double psnr = 0;          // dB, peak = the channel's largest magnitude in the source
    double largestError = 0;  // largest |decoded - source| over the channel's blocks
    bool negativeInUnsigned = false;
};

// Errors of one channel over its channel blocks (voxels of blocks left out are zero on both sides).
inline ChannelError CompareChannel(const HostFrame& source, const DecodedFrame& decoded, size_t channel)
{
    ChannelError result;
    double squares = 0;
    size_t count = 0;
    const auto& indices = source.ChannelIndices();
    // The same index b selects the block in both voxel arrays. This holds only when SameLayout is
    // true, that is, when both sides share the same block order.
    for (size_t b = 0; b < indices.size(); ++b) {
        if (size_t(indices[b]) != channel)
            continue;
        for (size_t v = 0; v < BLOCK_VOXELS; ++v) {
            const double got = decoded.voxels[b * BLOCK_VOXELS + v];
            const double error = std::fabs(got - double(source.Voxels()[b * BLOCK_VOXELS + v]));
            // A NaN error makes the largest error infinite, and std::max keeps it infinite
            // afterwards.
            result.largestError = std::isnan(error) ? INFINITY : std::max(result.largestError, error);
            // A non-finite error makes the sum infinite, so the PSNR comes out as negative
            // infinity.
            squares += std::isfinite(error) ? error * error : INFINITY;
            result.negativeInUnsigned = result.negativeInUnsigned || (!source.Channels()[channel].isSigned && got < 0);
        }
        count += BLOCK_VOXELS;
    }
    const double peak = source.LargestMagnitude(channel);
    const double mse = count > 0 ? squares / double(count) : 0;
    // For example, peak 2 and mse 0.0004 give 10 · log10(4 / 0.0004) = 40 dB. A channel with no
    // blocks has mse 0, so its PSNR is infinite.
    result.psnr = mse == 0 ? INFINITY : 10.0 * std::log10(peak * peak / mse);
    return result;
}

// ---- Sizes read from the sequence file (its layout is public) ----

struct FileFrameSizes {
    uint64_t frameBytes = 0;  // the frame's whole record in the file
    std::vector<uint32_t> blockBitCounts;
    std::vector<uint32_t> channelBitOffsets;
};

namespace Detail {

class ByteReader {
public:
    ByteReader(const std::string& bytes, uint64_t at) : m_Bytes(bytes), m_At(at) {}
    // Checks the position first, so the subtraction cannot wrap.
    bool Has(uint64_t n) const { return m_At <= m_Bytes.size() && n <= m_Bytes.size() - m_At; }
    template <typename T>
    T Read()
    {
        // Past the end it returns a zeroed value but still advances, so a later Has fails; callers
        // check Has after a series of reads.
        T value{};
        if (Has(sizeof(T)))
            std::memcpy(&value, m_Bytes.data() + m_At, sizeof(T));
        m_At += sizeof(T);
        return value;
    }
    void Skip(uint64_t n) { m_At += n; }
    // A 16-bit length followed by that many bytes.
    void SkipString() { Skip(Read<uint16_t>()); }
    uint64_t At() const { return m_At; }

private:
    // A reference: the string must outlive the reader.
    const std::string& m_Bytes;
    uint64_t m_At;
};

// Elements packed least-significant bit first from byte `at`.
class BitReader {
public:
    BitReader(const std::string& bytes, uint64_t at, uint32_t width) : m_Bytes(bytes), m_Bit(at * 8), m_Width(width) {}
    // Takes m_Width bits, least significant first, and reads bits past the end as 0. From byte
    // 0xB5 at width 3, the first call returns 5 and the second 6.
    uint32_t Next()
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < m_Width; ++i, ++m_Bit) {
            const uint64_t byte = m_Bit / 8;
            if (byte < m_Bytes.size() && (uint8_t(m_Bytes[byte]) >> (m_Bit % 8)) & 1)
                value |= 1u << i;
        }
        return value;
    }
    // Rounded up to a whole byte: after 6 bits it is 1.
    uint64_t EndByte() const { return (m_Bit + 7) / 8; }

private:
    const std::string& m_Bytes;
    uint64_t m_Bit;
    uint32_t m_Width;
};

} // namespace Detail

// Per frame of the file: its bytes, and the coded bits per channel taken from the frame's bit offsets.
inline std::optional<std::vector<FileFrameSizes>> ReadFileFrameSizes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing or unreadable file gives an empty string, which fails the size check below.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Detail::ByteReader header(bytes, 0);
    // The fixed header must be present before any field is read.
    if (!header.Has(392))
        return std::nullopt;
    // Only the frame count and the two counts are read from the fixed header; the other fields are
    // skipped.
    header.Skip(40 + 12);
    const uint32_t frameCount = header.Read<uint32_t>();
    header.Skip(50 - 16);
    const uint16_t metadataCount = header.Read<uint16_t>();
    const uint8_t nameCount = header.Read<uint8_t>();
    header.Skip(3 + 36 + 260);
    for (uint32_t i = 0; i < nameCount; ++i)
        header.SkipString();
    // Two strings, a key and a value, per metadata entry.
    for (uint32_t i = 0; i < 2u * metadataCount; ++i)
        header.SkipString();
    std::vector<uint64_t> offsets(frameCount);
    for (uint64_t& offset : offsets)
        offset = header.Read<uint64_t>();
    // True only if every read above stayed inside the file.
    if (!header.Has(0))
        return std::nullopt;

    std::vector<FileFrameSizes> sizes(frameCount);
    for (uint32_t f = 0; f < frameCount; ++f) {
        Detail::ByteReader frame(bytes, offsets[f]);
        // Each frame's fixed header must lie inside the file.
        if (!frame.Has(40))
            return std::nullopt;
        sizes[f].frameBytes = frame.Read<uint64_t>();
        frame.Skip(12);
        const uint32_t spatialBlocks = frame.Read<uint32_t>();
        const uint32_t channelBlocks = frame.Read<uint32_t>();
        frame.Skip(4);
        const uint16_t treeElements = frame.Read<uint16_t>();
        const uint16_t frameMetadata = frame.Read<uint16_t>();
        const uint8_t channelCount = frame.Read<uint8_t>();
        const uint8_t treeWidth = frame.Read<uint8_t>();
        const uint8_t countWidth = frame.Read<uint8_t>();
        const uint8_t offsetWidth = frame.Read<uint8_t>();
        // Each channel's record has a fixed size, so all of them are skipped at once.
        frame.Skip(108ull * channelCount);
        for (uint32_t i = 0; i < 2u * frameMetadata; ++i)
            frame.SkipString();
        // The Huffman trees are zero-run packed: a 0 is followed by the length of its run.
        Detail::BitReader trees(bytes, frame.At(), treeWidth);
        // For example, the elements 5, 0, 3, 7 count 1 + 3 + 1 = 5. A run length of 0 counts as 1
        // so that the loop always advances.
        for (uint32_t read = 0; treeWidth > 0 && read < treeElements;)
            read += trees.Next() == 0 ? std::max<uint32_t>(trees.Next(), 1) : 1;
        // The counts start at the byte after the tree bits, or right after the strings when there
        // are no trees.
        const uint64_t countsAt = treeWidth > 0 ? trees.EndByte() : frame.At();
        Detail::BitReader counts(bytes, countsAt, countWidth);
        std::vector<uint32_t> blockBits(spatialBlocks);
        for (uint32_t& bits : blockBits)
            bits = counts.Next();
        // For example, 10 blocks of 13 bits take 130 bits, which round up to 17 bytes.
        const uint64_t offsetsAt = countsAt + (uint64_t(spatialBlocks) * countWidth + 7) / 8;
        Detail::BitReader channelOffsets(bytes, offsetsAt, offsetWidth);
        std::vector<uint32_t> channelBitOffsets(channelBlocks);
        for (uint32_t& offset : channelBitOffsets)
            offset = channelOffsets.Next();
        // Only the offset array is checked against the end of the file; earlier bit reads past the
        // end returned zeros.
        if (!Detail::ByteReader(bytes, offsetsAt).Has((uint64_t(channelBlocks) * offsetWidth + 7) / 8))
            return std::nullopt;
        sizes[f].blockBitCounts = std::move(blockBits);
        sizes[f].channelBitOffsets = std::move(channelBitOffsets);
    }
    return sizes;
}

// Coded bits per channel of a frame: each channel block runs from its bit offset to the next one of
// its spatial block, the last to the end of the spatial block. Element `channelCount` of the result
// holds the bits of the spatial block headers.
inline std::vector<uint64_t> CodedBitsPerChannel(const HostFrame& source, const FileFrameSizes& sizes)
{
    std::vector<uint64_t> bits(source.Channels().size() + 1, 0);
    const auto& blocks = source.SpatialBlocks();
    // When the file does not match the host frame, the result is all zeros.
    if (sizes.blockBitCounts.size() != blocks.size() || sizes.channelBitOffsets.size() != source.ChannelIndices().size())
        return bits;
    for (size_t s = 0; s < blocks.size(); ++s) {
        const size_t first = size_t(blocks[s].firstChannelBlockIndex);
        const size_t end = first + size_t(blocks[s].channelBlockCount);
        // The offset of a block's first channel block is the number of header bits before it.
        bits.back() += sizes.channelBitOffsets[first];
        for (size_t k = first; k < end; ++k) {
            // For example, a 300-bit block with offsets 40, 120 and 250 gives 40 header bits, and
            // 80, 130 and 50 bits to its three channels.
            const uint64_t stop = k + 1 < end ? sizes.channelBitOffsets[k + 1] : sizes.blockBitCounts[s];
            // The min clamps to zero when stop lies below the offset, so the unsigned subtraction
            // cannot wrap.
            bits[size_t(source.ChannelIndices()[k])] += stop - std::min<uint64_t>(stop, sizes.channelBitOffsets[k]);
        }
    }
    return bits;
}

} // namespace VoxtrelHost
