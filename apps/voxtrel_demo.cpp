// Decodes a sequence file on the standalone Vulkan device, the way a host does it through the shared
// library's exports, and prints the sequence information and the decode time of every frame. Without
// an existing file it first writes a sample sequence (through the sequence encoder and a host
// output-stream record); it also shows the decoder entry points' answers to damaged copies.
#include "FileDecoder.h"
#include "FileEncoder.h"
#include "OStreamCAPIWrapper.h"

#include <Velmar/VelmarDecompression.h>
#include <Velmar/VelmarRHI.h>

#include "RuntimeTables/LoopbackRuntimeTable.h"

#ifdef VOXTREL_DEMO_CODED_SAMPLES
#include "DecodeReference/KernelFixtures.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Velmar::QM::Voxtrel;

const char* ReturnCodeName(ReturnCode code)
{
    switch (code) {
    case VRHI_SUCCESS: return "VRHI_SUCCESS";
    case VRHI_FAILED: return "VRHI_FAILED";
    case VRHI_OUT_OF_HOST_MEMORY: return "VRHI_OUT_OF_HOST_MEMORY";
    case VRHI_INVALID_ARGUMENT: return "VRHI_INVALID_ARGUMENT";
    case VRHI_FILE_OPEN_FAILED: return "VRHI_FILE_OPEN_FAILED";
    case VRHI_INVALID_FILE: return "VRHI_INVALID_FILE";
    case VRHI_UNSUPPORTED_FILE_VERSION: return "VRHI_UNSUPPORTED_FILE_VERSION";
    case VRHI_FILE_READ_FAILED: return "VRHI_FILE_READ_FAILED";
    default: return "other";
    }
}

#ifdef VOXTREL_DEMO_CODED_SAMPLES
// A frame with real Huffman-coded blocks: pseudo-random low-frequency content in every channel.
FrameData MakeSampleFrame(uint32_t index, const std::vector<std::string>& channelNames, uint32_t spatialBlocks)
{
    namespace Fixtures = Velmar::QM::Decompression::KernelTests;
    FrameData frame = Fixtures::WriteFrame(
        Fixtures::RandomFrame(index + 1, spatialBlocks, static_cast<uint32_t>(channelNames.size()), true));
    FrameHeaderInfo& header = frame.header;
    header.originalSize = uint64_t{header.channelBlockCount} * 512 * sizeof(float);
    header.metadata = {{"frameNumber", std::to_string(index)}, {"simulationTime", std::to_string(index / 24.0)}};
    for (size_t c = 0; c < channelNames.size(); ++c) {
        ChannelHeaderInfo& channel = header.channels[c];
        channel.name = channelNames[c];
        channel.gridTransform = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, -1.6f, 0, -1.6f, 1};
        channel.blockGridSize = {512, 512, 512};
    }
    return frame;
}
#else
// Without the coded-frame writer (a build without tests): the layout of the compressor's output
// over random coded data, which decodes to garbage voxels but never out of the buffers.: every channel present in every spatial block.
FrameData MakeSampleFrame(uint32_t index, const std::vector<std::string>& channelNames, uint32_t spatialBlocks)
{
    std::mt19937 random(index + 1);
    FrameData frame;
    FrameHeaderInfo& header = frame.header;
    header.originalSize = uint64_t{spatialBlocks} * channelNames.size() * 512 * sizeof(float);
    header.spatialBlockCount = spatialBlocks;
    header.channelBlockCount = spatialBlocks * static_cast<uint32_t>(channelNames.size());
    header.metadata = {{"frameNumber", std::to_string(index)}, {"simulationTime", std::to_string(index / 24.0)}};
    for (size_t c = 0; c < channelNames.size(); ++c) {
        ChannelHeaderInfo& channel = header.channels.emplace_back();
        channel.name = channelNames[c];
        channel.gridTransform = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, -1.6f, 0, -1.6f, 1};
        channel.parameters = {1, 0.5f, 0.25f, 0.125f, 2, 1, 0.75f, 3.5f + static_cast<float>(c)};
        channel.blockGridSize = {32, static_cast<uint16_t>(16 + index), 32};
        channel.isSigned = channel.name == "velocity";
    }
    uint64_t bits = 0;
    for (uint32_t s = 0; s < spatialBlocks; ++s) {
        frame.blockBitCountBitstream.push_back(400 + random() % 600);
        bits += frame.blockBitCountBitstream.back();
        uint32_t offset = 40 + random() % 20;
        for (size_t c = 0; c < channelNames.size(); ++c) {
            frame.channelBitOffset.push_back(offset);
            offset += 100;
        }
    }
    frame.dataWords.resize(static_cast<size_t>((bits + 31) / 32));
    for (uint32_t& word : frame.dataWords)
        word = random();
    frame.coefficientReorderBitstream.resize(VEL_BLOCK_ELEMENTS_COUNT);
    std::iota(frame.coefficientReorderBitstream.begin(), frame.coefficientReorderBitstream.end(), 0u);
    std::shuffle(frame.coefficientReorderBitstream.begin() + 1, frame.coefficientReorderBitstream.end(), random);
    frame.huffmanTreeBitstream.assign(VEL_HUFFMAN_TREE_ELEMENT_COUNT, 0);
    for (uint32_t t = 0; t < VEL_HUFFMAN_TREE_COUNT; ++t) {
        // Root with two leaves: symbols 0 and 1.
        frame.huffmanTreeBitstream[t * VEL_HUFFMAN_TREE_WORD_COUNT] = 1 << 1;
        frame.huffmanTreeBitstream[t * VEL_HUFFMAN_TREE_WORD_COUNT + 1] = (0 << 1) | 1;
        frame.huffmanTreeBitstream[t * VEL_HUFFMAN_TREE_WORD_COUNT + 2] = (1 << 1) | 1;
    }
    return frame;
}

#endif

void VELMAR_CALL FileWrite(void* userData, const char* data, uint64_t size)
{
    std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(userData));
}

bool VELMAR_CALL FileFail(void* userData)
{
    return std::ferror(static_cast<FILE*>(userData)) != 0;
}

bool WriteSampleSequence(const std::string& path)
{
    const std::vector<std::vector<std::string>> frameChannels = {
        {"density", "temperature"}, {"density", "temperature", "velocity"}, {"density", "temperature", "velocity"},
        {"density"}};
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    if (encoder == nullptr || !encoder->Initialize(nullptr))
        return false;
    for (uint32_t i = 0; i < frameChannels.size(); ++i) {
        if (!encoder->EncodeFrame(MakeSampleFrame(i, frameChannels[i], 3000 + 1000 * i))) {
            std::printf("frame %u refused by the encoder\n", i);
            return false;
        }
    }
    SequenceEncodeInfo info;
    info.frameMapping = {24, 1, 100, 1};
    info.metadata = {{"generator", "voxtrel-demo"}, {"scene", "smoke plume"}};

    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const OStreamCAPI record{file, nullptr, FileWrite, FileFail, nullptr, nullptr};
    Velmar::Legacy::CAPI::OStreamCAPIWrapper output(record);
    const bool written = encoder->Finish(info, &output, nullptr);
    return std::fclose(file) == 0 && written;
}

void PrintSequence(FileDecoder& decoder)
{
    const SequenceHeaderInfo header = decoder.GetHeader();
    std::printf("  sequence %016llx%016llx, %llu bytes, %u frames at %u/%u fps from frame %d step %u\n",
                static_cast<unsigned long long>(header.sequenceUUID[0]), static_cast<unsigned long long>(header.sequenceUUID[1]),
                static_cast<unsigned long long>(header.fileSize), header.frameCount, header.frameMapping.framerateNumerator,
                header.frameMapping.framerateDenominator, header.frameMapping.sequenceStartIndex,
                header.frameMapping.sequenceIndexIncrement);
    std::printf("  uncompressed %llu bytes; at most %u spatial blocks, %u channel blocks, %u data words per frame\n",
                static_cast<unsigned long long>(header.originalSize), header.maxSpatialBlockCount,
                header.maxChannelBlockCount, header.maxDataWordCount);
    std::printf("  channels:");
    for (const std::string& name : header.channelNames)
        std::printf(" %s", name.c_str());
    std::printf("\n");
    for (const auto& [key, value] : header.metadata)
        std::printf("  metadata %s = %s\n", key.c_str(), value.c_str());
    for (uint32_t i = 0; i < header.frameCount; ++i) {
        FrameHeaderInfo frame;
        if (decoder.ReadFrameHeader(i, frame) != FrameReadStatus::Ok) {
            std::printf("  frame %u: unreadable\n", i);
            continue;
        }
        std::printf("  frame %u: %u spatial blocks, %u channel blocks,", i, frame.spatialBlockCount, frame.channelBlockCount);
        for (const ChannelHeaderInfo& channel : frame.channels)
            std::printf(" %s%s", channel.name.c_str(), channel.isSigned ? "(signed)" : "");
        for (const auto& [key, value] : frame.metadata)
            std::printf(", %s=%s", key.c_str(), value.c_str());
        std::printf("\n");
    }
}

// A host's own storage: the sequence sits behind other data in memory, read with std::istream rules.
class MemoryInputStream final : public Velmar::Legacy::IStream {
public:
    MemoryInputStream(std::string bytes, uint64_t position) : m_Bytes(std::move(bytes)), m_Position(position) {}
    void read(char* data, uint64_t size) override
    {
        m_Gcount = 0;
        if (m_Fail)
            return;
        m_Gcount = std::min<uint64_t>(size, m_Bytes.size() - m_Position);
        std::copy_n(m_Bytes.data() + m_Position, m_Gcount, data);
        m_Position += m_Gcount;
        m_Fail = m_Eof = m_Gcount < size;
    }
    bool fail() const override { return m_Fail; }
    bool good() const override { return !m_Fail && !m_Eof; }
    bool bad() const override { return false; }
    bool eof() const override { return m_Eof; }
    void seekg(uint64_t position) override
    {
        m_Eof = false;
        if (!m_Fail && position <= m_Bytes.size())
            m_Position = position;
    }
    uint64_t tellg() override { return m_Fail ? UINT64_MAX : m_Position; }
    uint64_t gcount() const override { return m_Gcount; }

private:
    std::string m_Bytes;
    uint64_t m_Position;
    uint64_t m_Gcount = 0;
    bool m_Fail = false;
    bool m_Eof = false;
};

// Opens a changed copy of the file and reports the entry point's answer.
bool ExpectRefusal(const char* what, const std::string& bytes, const std::string& path, ReturnCode expected)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    VelmarFileDecoder* decoder = nullptr;
    const ReturnCode result = Velmar_QM_Decompression_CreateDecoder(path.c_str(), &decoder);
    std::printf("%-28s -> %s\n", what, ReturnCodeName(result));
    std::filesystem::remove(path);
    if (result == VRHI_SUCCESS)
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    return result == expected;
}

// On lavapipe a buffer bound for shaders may hold at most 128 MiB; a host on a real GPU can leave the
// default limit (2 GiB).
constexpr uint64_t MEMORY_LIMIT_PER_RESOURCE = 128ull * 1024 * 1024;

// Every frame of the file decoded on the standalone Vulkan device, range by range of spatial blocks.
bool DecodeOnGpu(const std::string& path)
{
    using namespace Velmar::RHI;
    using namespace Velmar::QM::Decompression;
    bool ok = false;
    VelmarFileDecoder* decoder = nullptr;
    RHIFactory* rhiFactory = nullptr;
    RHIRuntime* runtime = nullptr;
    DecompressorFactory* factory = nullptr;
    Decompressor* decompressor = nullptr;
    FormatMapper* mapper = nullptr;
    DecompressorResources buffers{};
    auto check = [](ReturnCode rc, const char* what) {
        if (rc != VRHI_SUCCESS)
            std::printf("%s failed: %s (%u)\n", what, ReturnCodeName(rc), rc);
        return rc == VRHI_SUCCESS;
    };

    do {
        if (!check(Velmar_QM_Decompression_CreateDecoder(path.c_str(), &decoder), "CreateDecoder") ||
            !check(Velmar_RHI_CreateRHIFactory(&rhiFactory), "CreateRHIFactory") ||
            !check(Velmar_RHI_RHIFactory_SetGFXAPI(rhiFactory, GFXAPI::Vulkan), "SetGFXAPI") ||
            !check(Velmar_RHI_RHIFactory_Create(rhiFactory, &runtime), "standalone Vulkan runtime") ||
            !check(Velmar_RHI_RHIRuntime_Initialize(runtime), "runtime Initialize") ||
            !check(Velmar_QM_Decompression_CreateDecompressorFactory(&factory), "CreateDecompressorFactory") ||
            !check(Velmar_QM_Decompression_DecompressorFactory_UseDecoder(factory, decoder), "UseDecoder") ||
            // The host's runtime table: every entry calls the matching RHI export.
            !check(Velmar_QM_Decompression_DecompressorFactory_UseRHI(factory, Testing::MakeLoopbackRuntimeTable(runtime)), "UseRHI") ||
            !check(Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(factory, MEMORY_LIMIT_PER_RESOURCE),
                   "SetMemoryLimitPerResource") ||
            !check(Velmar_QM_Decompression_DecompressorFactory_Create(factory, &decompressor), "Create") ||
            !check(Velmar_QM_Decompression_Decompressor_Initialize(decompressor), "Initialize")) {
            break;
        }
        const MaxDimensionsPerSubmit max = Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(decompressor);
        const DecompressorResourcesRequirements req = Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(decompressor);
        const auto usage = ResourceUsage(uint16_t(ResourceUsage::UnorderedAccess) | uint16_t(ResourceUsage::CopySource));
        auto create = [&](const BufferRequirements& r, const char* name, Buffer** buffer) {
            return check(Velmar_RHI_RHIRuntime_CreateBuffer(runtime, std::max<uint64_t>(r.size, 4), ResourceHeapType::Default,
                                                            usage, uint32_t(r.stride), name, buffer),
                         name);
        };
        if (!create(req.decompressionPerChannelBlockData, "decodedVoxels", &buffers.decompressionPerChannelBlockData) ||
            !create(req.decompressionPerChannelBlockInfo, "channelBlockInfo", &buffers.decompressionPerChannelBlockInfo) ||
            !create(req.decompressionPerSpatialBlockInfo, "spatialBlockInfo", &buffers.decompressionPerSpatialBlockInfo) ||
            !check(Velmar_QM_Decompression_Decompressor_RegisterResources(decompressor, &buffers), "RegisterResources")) {
            break;
        }
        mapper = Velmar_QM_Decompression_Decompressor_GetFormatMapper(decompressor);
        if (mapper == nullptr)
            break;
        const SequenceInfo sequence = Velmar_QM_Decompression_FormatMapper_GetSequenceInfo(mapper);
        const PlaybackInfo playback = Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(mapper);
        std::printf("GPU decode on the standalone Vulkan device: %u frames at %u/%u fps, %llu channels, up to %llu spatial "
                    "blocks per submit\n",
                    playback.frameCount, playback.framerateNumerator, playback.framerateDenominator,
                    static_cast<unsigned long long>(sequence.channelsCount), static_cast<unsigned long long>(max.maxSpatialBlocks));

        ok = true;
        std::vector<uint16_t> voxels;
        for (uint32_t i = 0; i < playback.frameCount && ok; ++i) {
            const float frameNumber = float(int64_t(playback.sequenceStartIndex) + int64_t(i) * int32_t(playback.sequenceIndexIncrement));
            CompressedFrameContainer* frame = nullptr;
            if (!check(Velmar_QM_Decompression_FormatMapper_FetchFrame(mapper, frameNumber, &frame), "FetchFrame")) {
                ok = false;
                break;
            }
            const FrameInfo info = Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(frame);
            uint64_t channelBlocks = 0;
            uint32_t submits = 0;
            float largest = 0;
            const auto started = std::chrono::steady_clock::now();
            for (uint64_t first = 0; first < info.spatialBlockCount && ok; first += max.maxSpatialBlocks) {
                const uint64_t count = std::min<uint64_t>(max.maxSpatialBlocks, info.spatialBlockCount - first);
                const DecompressFrameDesc desc{frame, first, count, 0, 0, 0};
                DecompressFrameFeedback feedback{};
                ok = check(Velmar_RHI_RHIRuntime_StartRecording(runtime), "StartRecording") &&
                     check(Velmar_QM_Decompression_Decompressor_DecompressFrame(decompressor, &desc, &feedback), "DecompressFrame") &&
                     check(Velmar_RHI_RHIRuntime_StopRecording(runtime), "StopRecording");
                // The host consumes its buffers once the work has run: here it reads the voxels back.
                voxels.resize(size_t(feedback.channelBlocksCount) * 512);
                ok = ok && check(Velmar_RHI_RHIRuntime_StartRecording(runtime), "StartRecording") &&
                     (voxels.empty() || check(Velmar_RHI_RHIRuntime_GetBufferDataImmediately(runtime, buffers.decompressionPerChannelBlockData,
                                                                                             voxels.data(), voxels.size() * 2, 0),
                                              "GetBufferDataImmediately")) &&
                     check(Velmar_RHI_RHIRuntime_StopRecording(runtime), "StopRecording");
                for (uint16_t h : voxels) {
                    const int exponent = (h >> 10) & 31;
                    const float magnitude = exponent == 0 ? std::ldexp(float(h & 1023), -24)
                                                          : std::ldexp(float((h & 1023) | 1024), exponent - 25);
                    if (exponent != 31)
                        largest = std::max(largest, magnitude);
                }
                channelBlocks += feedback.channelBlocksCount;
                ++submits;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (ok) {
                std::printf("  frame %g: %u spatial blocks, %llu channel blocks in %u submit(s): %.1f ms, %.1f Mvoxels/s, "
                            "largest |voxel| %.3f\n",
                            double(frameNumber), info.spatialBlockCount, static_cast<unsigned long long>(channelBlocks), submits,
                            seconds * 1e3, double(channelBlocks) * 512 / seconds / 1e6, double(largest));
            }
            Velmar_QM_Decompression_CompressedFrameContainer_Release(frame);
        }
    } while (false);

    if (mapper)
        Velmar_QM_Decompression_FormatMapper_Release(mapper);
    if (decompressor)
        Velmar_QM_Decompression_Decompressor_Release(decompressor);
    if (factory)
        Velmar_QM_Decompression_DecompressorFactory_Release(factory);
    for (Buffer* b : {buffers.decompressionPerChannelBlockData, buffers.decompressionPerChannelBlockInfo,
                      buffers.decompressionPerSpatialBlockInfo})
        if (b)
            Velmar_RHI_RHIRuntime_ReleaseBuffer(runtime, b);
    if (runtime)
        Velmar_RHI_RHIRuntime_Release(runtime);
    if (rhiFactory)
        Velmar_RHI_RHIFactory_Release(rhiFactory);
    if (decoder)
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path =
        argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "voxtrel-demo-sequence.vxs").string();
    const Version version = Velmar_QM_Decompression_GetVersion();
    std::printf("Voxtrel SDK decompression %u.%u.%u.%u\n", version.major, version.minor, version.patch, version.build);

    if (argc > 1 && std::filesystem::exists(path)) {
        std::printf("decoding %s\n", path.c_str());
    } else if (!WriteSampleSequence(path)) {
        std::printf("could not write %s\n", path.c_str());
        return 1;
    } else {
        std::printf("wrote %s (%llu bytes)\n", path.c_str(), static_cast<unsigned long long>(std::filesystem::file_size(path)));
    }

    bool asExpected = true;
    VelmarFileDecoder* decoder = nullptr;
    ReturnCode result = Velmar_QM_Decompression_CreateDecoder(path.c_str(), &decoder);
    std::printf("CreateDecoder(path)          -> %s\n", ReturnCodeName(result));
    if (result == VRHI_SUCCESS) {
        PrintSequence(*decoder);
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    }
    asExpected = asExpected && result == VRHI_SUCCESS;

    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MemoryInputStream hostStream(std::string(1000, '#') + bytes, 1000);
    result = Velmar_QM_Decompression_CreateDecoderFromStream(&hostStream, &decoder);
    std::printf("CreateDecoderFromStream      -> %s", ReturnCodeName(result));
    if (result == VRHI_SUCCESS) {
        uint32_t readable = 0;
        const uint32_t frameCount = decoder->GetHeader().frameCount;
        for (uint32_t i = 0; i < frameCount; ++i) {
            FrameData frame;
            readable += decoder->ReadFrame(i, frame) == FrameReadStatus::Ok ? 1 : 0;
        }
        std::printf(" (file at byte 1000 of a host stream, %u of %u frames read back)", readable, frameCount);
        asExpected = asExpected && readable == frameCount;
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    }
    std::printf("\n");
    asExpected = asExpected && result == VRHI_SUCCESS;

    std::string damaged = bytes;
    damaged[3] ^= 0x40;
    const std::string truncated = bytes.substr(0, 400);
    std::string future = bytes;
    future[8] = 5;
    const std::string scratch = path + ".check";
    asExpected = ExpectRefusal("damaged magic number", damaged, scratch, VRHI_INVALID_FILE) && asExpected;
    asExpected = ExpectRefusal("format version 5", future, scratch, VRHI_UNSUPPORTED_FILE_VERSION) && asExpected;
    asExpected = ExpectRefusal("truncated in the tables", truncated, scratch, VRHI_FILE_READ_FAILED) && asExpected;
    result = Velmar_QM_Decompression_CreateDecoder((path + ".missing").c_str(), &decoder);
    std::printf("%-28s -> %s\n", "missing file", ReturnCodeName(result));
    asExpected = asExpected && result == VRHI_FILE_OPEN_FAILED;

    std::printf(asExpected ? "all entry point results as expected\n" : "UNEXPECTED entry point results\n");

    const bool decoded = DecodeOnGpu(path);
    std::printf(decoded ? "every frame decoded on the GPU\n" : "GPU decode FAILED\n");
    return asExpected && decoded ? 0 : 1;
}
