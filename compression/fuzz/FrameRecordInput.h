// The byte layout of a host frame record for the frame validation fuzzer, shared with its seed writer:
// a description read from (or written to) the fuzz bytes, and the records and arrays built from it.
//
// Arrays always hold the stated number of entries when that number is one the file can hold (kept small
// so that a run stays fast). A stated count beyond the file's limits comes with short arrays: such a frame
// must be refused before its arrays are read, as a host's stray count is.
#pragma once

#include <Velmar/VelmarCompressionTypes.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Velmar::Fuzz {

using QM::Compression::CompressFrameDesc;
using QM::Compression::SparseFrame;
using QM::Compression::SparseFrameChannel;
using QM::Compression::SpatialBlockInfo;

inline constexpr uint64_t MAX_CHANNELS = VELMAR_COMPRESSION_MAX_CHANNEL_COUNT;
inline constexpr uint64_t BLOCK_VOXELS = VELMAR_COMPRESSION_BLOCK_VOXEL_COUNT;
// Channel blocks a frame of the file may hold; stated counts above it are taken as they stand.
inline constexpr uint64_t FILE_CHANNEL_BLOCK_LIMIT = uint64_t(1) << 24;
// Largest arrays built; stated counts the file could hold are brought below these.
inline constexpr uint64_t SPATIAL_CAP = 64;
inline constexpr uint64_t CHANNEL_BLOCK_CAP = SPATIAL_CAP * MAX_CHANNELS;

// Which pointers of the records are null.
enum NullFlags : uint8_t {
    NULL_DESC = 1,
    NULL_FRAME = 2,
    NULL_SPATIAL_BLOCKS = 4,
    NULL_VOXELS = 8,
    NULL_CHANNEL_INDICES = 16,
    NULL_CHANNELS = 32,
    NULL_FACTS = 64,
};

enum class NameKind : uint8_t { Null, Given, Long };

struct ChannelSpec {
    NameKind nameKind = NameKind::Given;
    std::string name = "density"; // Given
    uint8_t longExtra = 0;         // Long: 65534 + (longExtra % 4) bytes
    uint8_t explicitTransform = 0; // 0: identity
    std::array<float, 16> transform{};
    std::array<float, 4> stats = {-1.0f, 1.0f, 1.0f, -1.0f};
};

struct BlockEdit {
    uint16_t block = 0;
    uint8_t field = 0; // x, y, z, first channel block, mask, count
    int32_t value = 0;
};

struct IndexEdit {
    uint16_t index = 0;
    int32_t value = 0;
};

struct VoxelEdit {
    uint32_t index = 0;
    float value = 0.0f;
};

struct FrameRecordSpec {
    uint8_t nulls = 0;
    std::array<int32_t, 3> boundsMin{};
    std::array<int32_t, 3> boundsMax = {7, 7, 7};
    uint64_t originalSize = 4096;
    uint64_t channelCount = 1;
    uint64_t spatialBlockCount = 1;
    // 0: the blocks' own total plus channelBlockDelta; otherwise channelBlockCount as stated.
    uint8_t channelBlockCountMode = 0;
    int8_t channelBlockDelta = 0;
    uint64_t channelBlockCount = 0;
    // Smallest chunk limit tried besides the real one (at least 8).
    uint16_t chunkLimit = 8;
    std::vector<ChannelSpec> channels; // min(channelCount, 8) of them
    // 0: blocks laid out along x, y, z with masks[b % size] (every channel when empty); else explicit rows.
    uint8_t explicitBlocks = 0;
    std::vector<uint8_t> masks;
    std::vector<std::array<int32_t, 6>> rows; // one per built spatial block
    std::vector<BlockEdit> blockEdits;
    // 0: each channel block's index follows its block's mask; else explicit.
    uint8_t explicitIndices = 0;
    std::vector<int32_t> indices; // one per built channel block
    std::vector<IndexEdit> indexEdits;
    // Voxel i is palette[i % size], or a value in [-1, 1] without a palette; then the edits.
    std::vector<float> palette;
    std::vector<VoxelEdit> voxelEdits;
};

// A count the file could hold is taken modulo one more than its cap, one beyond the file's limit as stated.
inline uint64_t StatedCount(uint64_t count, uint64_t cap)
{
    return count > FILE_CHANNEL_BLOCK_LIMIT ? count : count % (cap + 1);
}

inline uint64_t StatedSpatialBlocks(const FrameRecordSpec& spec)
{
    return StatedCount(spec.spatialBlockCount, SPATIAL_CAP);
}

inline uint64_t BuiltSpatialBlocks(const FrameRecordSpec& spec)
{
    return std::min(StatedSpatialBlocks(spec), SPATIAL_CAP);
}

inline uint64_t BuiltChannels(const FrameRecordSpec& spec)
{
    return std::min(spec.channelCount, MAX_CHANNELS);
}

// Little-endian fields in one order for reading and writing; reads past the end give zeros.
class ByteReader {
public:
    static constexpr bool READING = true;
    ByteReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    template <class T>
    void operator()(T& value)
    {
        uint8_t bytes[sizeof(T)] = {};
        const size_t n = std::min(sizeof(T), m_Size - m_Position);
        if (n > 0)
            std::memcpy(bytes, m_Data + m_Position, n);
        m_Position += n;
        std::memcpy(&value, bytes, sizeof(T));
    }
    void operator()(std::string& text, size_t length)
    {
        const size_t n = std::min(length, m_Size - m_Position);
        text.assign(reinterpret_cast<const char*>(m_Data + m_Position), n);
        m_Position += n;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};

class ByteWriter {
public:
    static constexpr bool READING = false;
    template <class T>
    void operator()(const T& value)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        this->bytes.insert(this->bytes.end(), bytes, bytes + sizeof(T));
    }
    void operator()(const std::string& text, size_t length)
    {
        bytes.insert(bytes.end(), text.begin(), text.begin() + std::min(length, text.size()));
    }

    std::vector<uint8_t> bytes;
};

// A list whose length is written before it as a T (and capped at `limit` when read).
template <class Count, class Archive, class E, class Each>
void CountedList(Archive& archive, std::vector<E>& list, size_t limit, Each each)
{
    Count count = Count(list.size());
    archive(count);
    if constexpr (Archive::READING)
        list.resize(std::min<size_t>(count, limit));
    for (E& element : list)
        each(element);
}

// A list whose length follows from fields before it.
template <class Archive, class E, class Each>
void SizedList(Archive& archive, std::vector<E>& list, size_t size, Each each)
{
    if constexpr (Archive::READING)
        list.resize(size);
    (void)archive;
    for (E& element : list)
        each(element);
}

template <class Archive>
void Fields(Archive& a, FrameRecordSpec& s)
{
    a(s.nulls);
    for (int32_t& v : s.boundsMin)
        a(v);
    for (int32_t& v : s.boundsMax)
        a(v);
    a(s.originalSize);
    a(s.channelCount);
    a(s.spatialBlockCount);
    a(s.channelBlockCountMode);
    a(s.channelBlockDelta);
    a(s.channelBlockCount);
    a(s.chunkLimit);
    SizedList(a, s.channels, BuiltChannels(s), [&](ChannelSpec& c) {
        a(c.nameKind);
        if (c.nameKind == NameKind::Given) {
            uint8_t length = uint8_t(c.name.size());
            a(length);
            a(c.name, length);
        } else if (c.nameKind != NameKind::Null) {
            a(c.longExtra);
        }
        a(c.explicitTransform);
        if (c.explicitTransform != 0)
            for (float& v : c.transform)
                a(v);
        for (float& v : c.stats)
            a(v);
    });
    a(s.explicitBlocks);
    if (s.explicitBlocks == 0)
        CountedList<uint8_t>(a, s.masks, 16, [&](uint8_t& mask) { a(mask); });
    else
        SizedList(a, s.rows, BuiltSpatialBlocks(s), [&](std::array<int32_t, 6>& row) {
            for (int32_t& v : row)
                a(v);
        });
    CountedList<uint8_t>(a, s.blockEdits, 32, [&](BlockEdit& e) {
        a(e.block);
        a(e.field);
        a(e.value);
    });
    a(s.explicitIndices);
    if (s.explicitIndices != 0) {
        // Sized by the stated count, which the rows above decide; written as a counted list so that
        // the layout does not depend on building the rows first.
        CountedList<uint16_t>(a, s.indices, CHANNEL_BLOCK_CAP, [&](int32_t& v) { a(v); });
    }
    CountedList<uint8_t>(a, s.indexEdits, 32, [&](IndexEdit& e) {
        a(e.index);
        a(e.value);
    });
    CountedList<uint8_t>(a, s.palette, 64, [&](float& v) { a(v); });
    CountedList<uint8_t>(a, s.voxelEdits, 32, [&](VoxelEdit& e) {
        a(e.index);
        a(e.value);
    });
}

inline FrameRecordSpec ReadFrameRecordSpec(const uint8_t* data, size_t size)
{
    FrameRecordSpec spec;
    spec.channels.clear();
    spec.masks.clear();
    ByteReader reader(data, size);
    Fields(reader, spec);
    return spec;
}

inline std::vector<uint8_t> WriteFrameRecordSpec(FrameRecordSpec spec)
{
    spec.channels.resize(BuiltChannels(spec));
    if (spec.explicitBlocks != 0)
        spec.rows.resize(BuiltSpatialBlocks(spec));
    ByteWriter writer;
    Fields(writer, spec);
    return writer.bytes;
}

// One buffer for the voxels of every input: a fresh megabyte per input costs more than the pass. What
// lies beyond the frame's channel blocks is poisoned, so a read past them is still reported. One record
// at a time uses it.
class VoxelBuffer {
public:
    static float* Take(size_t count)
    {
        static VoxelBuffer buffer;
        ASAN_UNPOISON_MEMORY_REGION(buffer.m_Values, sizeof(buffer.m_Values));
        ASAN_POISON_MEMORY_REGION(buffer.m_Values + count, (CAPACITY - count) * sizeof(float));
        return buffer.m_Values;
    }
    static constexpr size_t CAPACITY = CHANNEL_BLOCK_CAP * BLOCK_VOXELS;

private:
    alignas(64) float m_Values[CAPACITY];
};

// The records of a frame and every array they point to.
struct HostRecord {
    std::vector<SpatialBlockInfo> blocks;
    float* voxels = nullptr;
    std::vector<int32_t> channelIndices;
    std::vector<std::string> names;
    std::vector<SparseFrameChannel> channels;
    SparseFrame frame{};
    CompressFrameDesc desc{};

    HostRecord() = default;
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;

    const CompressFrameDesc* Desc(uint8_t nulls) const { return (nulls & NULL_DESC) != 0 ? nullptr : &desc; }
};

inline void BuildHostRecord(const FrameRecordSpec& spec, HostRecord& record)
{
    SparseFrame& frame = record.frame;
    std::copy(spec.boundsMin.begin(), spec.boundsMin.end(), frame.blockBoundsMin);
    std::copy(spec.boundsMax.begin(), spec.boundsMax.end(), frame.blockBoundsMax);
    frame.originalSize = spec.originalSize;
    frame.channelCount = spec.channelCount;

    for (const ChannelSpec& c : spec.channels) {
        switch (c.nameKind) {
        case NameKind::Null:
            record.names.emplace_back();
            break;
        case NameKind::Given:
            record.names.push_back(c.name);
            break;
        default:
            record.names.emplace_back(65534 + c.longExtra % 4, 'n');
            break;
        }
        SparseFrameChannel& channel = record.channels.emplace_back();
        for (int i = 0; i < 16; ++i)
            channel.gridTransform[i] = c.explicitTransform != 0 ? c.transform[size_t(i)] : (i % 5 == 0 ? 1.0f : 0.0f);
        std::copy(c.stats.begin(), c.stats.end(), channel.stats);
    }
    for (size_t c = 0; c < spec.channels.size(); ++c)
        record.channels[c].name = spec.channels[c].nameKind == NameKind::Null ? nullptr : record.names[c].c_str();

    // Spatial blocks.
    const uint64_t spatialBlocks = BuiltSpatialBlocks(spec);
    const uint32_t channelBits = uint32_t((1u << BuiltChannels(spec)) - 1);
    int64_t next = 0;
    for (uint64_t b = 0; b < spatialBlocks; ++b) {
        SpatialBlockInfo& block = record.blocks.emplace_back();
        if (spec.explicitBlocks != 0) {
            const std::array<int32_t, 6>& row = spec.rows[b];
            block = {row[0], row[1], row[2], row[3], row[4], row[5]};
        } else {
            const uint32_t mask = spec.masks.empty() ? channelBits : spec.masks[b % spec.masks.size()] & channelBits;
            block.blockX = int32_t(b % 8);
            block.blockY = int32_t(b / 8 % 8);
            block.blockZ = int32_t(b / 64);
            block.firstChannelBlockIndex = int32_t(next);
            block.channelMask = int32_t(mask);
            block.channelBlockCount = std::popcount(mask);
            next += block.channelBlockCount;
        }
    }
    for (const BlockEdit& e : spec.blockEdits) {
        if (record.blocks.empty())
            break;
        SpatialBlockInfo& block = record.blocks[e.block % record.blocks.size()];
        int32_t words[6];
        std::memcpy(words, &block, sizeof(words));
        words[e.field % 6] = e.value;
        std::memcpy(&block, words, sizeof(words));
    }
    int64_t total = 0;
    for (const SpatialBlockInfo& block : record.blocks)
        total += std::clamp(block.channelBlockCount, 0, int32_t(MAX_CHANNELS));
    frame.spatialBlockCount = StatedSpatialBlocks(spec);

    // Channel blocks: the stated count, and arrays of that many unless it is beyond the file's limit.
    uint64_t stated = 0;
    if (spec.channelBlockCountMode == 0)
        stated = uint64_t(std::clamp<int64_t>(total + spec.channelBlockDelta, 0, int64_t(CHANNEL_BLOCK_CAP)));
    else
        stated = StatedCount(spec.channelBlockCount, CHANNEL_BLOCK_CAP);
    frame.channelBlockCount = stated;
    const uint64_t built = std::min(stated, CHANNEL_BLOCK_CAP);

    record.channelIndices.assign(size_t(built), 0);
    if (spec.explicitIndices != 0) {
        for (size_t i = 0; i < record.channelIndices.size() && i < spec.indices.size(); ++i)
            record.channelIndices[i] = spec.indices[i];
    } else {
        for (const SpatialBlockInfo& block : record.blocks) {
            uint32_t remaining = uint32_t(block.channelMask);
            for (int32_t j = 0; j < std::min(block.channelBlockCount, int32_t(MAX_CHANNELS)); ++j) {
                const int64_t at = int64_t(block.firstChannelBlockIndex) + j;
                if (at >= 0 && uint64_t(at) < built)
                    record.channelIndices[size_t(at)] = remaining != 0 ? std::countr_zero(remaining) : 0;
                remaining &= remaining - 1;
            }
        }
    }
    for (const IndexEdit& e : spec.indexEdits)
        if (!record.channelIndices.empty())
            record.channelIndices[e.index % record.channelIndices.size()] = e.value;

    // The pattern repeated by doubling copies, which keeps a run fast.
    std::vector<float> pattern = spec.palette;
    for (int i = 0; pattern.empty() && i < 201; ++i)
        pattern.push_back(float(i * 37 % 201 - 100) * 0.01f);
    // At least one block's worth, so that a frame without channel blocks still has a pointer.
    const size_t voxelCount = size_t(std::max<uint64_t>(built, 1) * BLOCK_VOXELS);
    record.voxels = VoxelBuffer::Take(voxelCount);
    const size_t first = std::min(voxelCount, pattern.size());
    std::memcpy(record.voxels, pattern.data(), first * sizeof(float));
    for (size_t filled = first; filled < voxelCount; filled *= 2)
        std::memcpy(record.voxels + filled, record.voxels, std::min(filled, voxelCount - filled) * sizeof(float));
    for (const VoxelEdit& e : spec.voxelEdits)
        if (built > 0)
            record.voxels[e.index % voxelCount] = e.value;

    // Empty vectors would give null pointers by accident; a stated null is asked for by a flag.
    if (record.blocks.empty())
        record.blocks.emplace_back();
    if (record.channelIndices.empty())
        record.channelIndices.push_back(0);
    if (record.channels.empty())
        record.channels.emplace_back();
    frame.spatialBlocks = (spec.nulls & NULL_SPATIAL_BLOCKS) != 0 ? nullptr : record.blocks.data();
    frame.channelBlockData = (spec.nulls & NULL_VOXELS) != 0 ? nullptr : record.voxels;
    frame.channelIndices = (spec.nulls & NULL_CHANNEL_INDICES) != 0 ? nullptr : record.channelIndices.data();
    frame.channels = (spec.nulls & NULL_CHANNELS) != 0 ? nullptr : record.channels.data();
    record.desc.sparseFrame = (spec.nulls & NULL_FRAME) != 0 ? nullptr : &frame;
}

} // namespace Velmar::Fuzz
