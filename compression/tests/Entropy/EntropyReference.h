// CPU reference of the entropy stage of the compressor: the symbol stream of spatial and channel
// blocks, the symbol histograms, the tree build of the GPU kernel step by step, the tree words, the
// code table and the packing of chunks into data words. The GPU programs are checked against it
// value by value, and what it writes is read back by the decoder's own reference and kernels.
#pragma once

#include <DecodeReference/FixtureWriter.h>

#include <array>
#include <ostream>
#include <string>
#include <cstdint>
#include <vector>

namespace Velmar::QM::Compression::EntropyTests {

using Decompression::KernelTests::BLOCK_ELEMENTS;
using Decompression::KernelTests::FrameData;
using Decompression::KernelTests::TREE_COUNT;
using Decompression::KernelTests::TREE_WORDS;

inline constexpr uint32_t HEADER_TREES = 8;
inline constexpr uint32_t VALUE_TREE = 13;
inline constexpr uint32_t RUN_TREE = 12;
inline constexpr uint32_t MAX_CODE_LENGTH = 27;
// Where the compression flow stops a symbol count: a frame may hold 2^33 symbols of one tree.
inline constexpr uint32_t COUNT_LIMIT = 1u << 31;

// The six words of a spatial block: x, y, z, first channel block, channel mask, channel block count.
using SpatialBlockRow = std::array<int32_t, 6>;

struct Symbol {
    uint32_t tree;
    uint32_t value;
    bool operator==(const Symbol&) const = default;
};

// The eight header symbols in stream order (trees 0, 1, 2, 3, 4, 5, 7, 6).
std::vector<Symbol> HeaderSymbols(const SpatialBlockRow& row);

// Index just before the first run of seven zeros in coding order, 511 without such a run.
int32_t DenseEnd(const std::array<int32_t, BLOCK_ELEMENTS>& coded);

// Symbols of one channel block: coefficients in natural order, `order` maps coding position -> natural.
std::vector<Symbol> ChannelBlockSymbols(const int32_t* natural, int32_t exponent, const std::vector<uint32_t>& order);

// A frame as the entropy stage sees it: rows, quantised coefficients and exponents of every channel
// block, the coefficient order, and how the frame is cut into chunks.
struct ChunkRange {
    uint32_t firstSpatialBlock = 0, firstChannelBlock = 0, spatialBlockCount = 0, channelBlockCount = 0;
};

struct EntropyFrame {
    std::vector<SpatialBlockRow> rows;
    std::vector<int32_t> coefficients; // 512 per channel block, natural order
    std::vector<int32_t> exponents;    // one per channel block
    std::vector<uint32_t> order;       // coding position -> natural position
    std::vector<ChunkRange> chunks;    // empty: one chunk for the whole frame
    uint32_t ChannelBlockCount() const { return uint32_t(exponents.size()); }
    std::vector<ChunkRange> Chunks() const;
};

// Symbols of a spatial block in stream order; its channel blocks are taken from the frame by the
// row's first channel block and count.
std::vector<Symbol> SpatialBlockSymbols(const EntropyFrame& frame, uint32_t spatialBlock);

using Histograms = std::vector<uint32_t>; // [14, 512]
// The frame's symbols added to `counts` (none by default), each count stopping at COUNT_LIMIT.
Histograms CountSymbols(const EntropyFrame& frame, Histograms counts = Histograms(TREE_COUNT * BLOCK_ELEMENTS, 0));

// What the tree build leaves per tree.
struct BuiltTree {
    std::array<uint32_t, TREE_WORDS> words{};
    std::array<uint32_t, BLOCK_ELEMENTS> codes{};
    std::array<uint32_t, BLOCK_ELEMENTS> lengths{};
};

// The tree build of the GPU kernel: sorted insertion of the used symbols, merges, numbering, with the
// counts scaled down until their total fits in 2^30 and halved until no code exceeds 27 bits; a value
// tree with one used symbol gains a second leaf.
BuiltTree BuildTreeAsKernel(uint32_t tree, const uint32_t* counts /* 512 */);
std::array<BuiltTree, TREE_COUNT> BuildTrees(const Histograms& histograms);

std::vector<uint32_t> TreeWords(const std::array<BuiltTree, TREE_COUNT>& trees);          // [14, 1024]
std::vector<int32_t> CodeTable(const std::array<BuiltTree, TREE_COUNT>& trees);           // [14, 512, 2]

// One chunk packed at bit `start` of its first word, as the encoding program returns it.
struct EncodedChunk {
    std::vector<uint32_t> words;            // (max(1, T) + start + 31) / 32 words
    std::vector<int32_t> blockBitCounts;    // per spatial block of the chunk
    std::vector<int32_t> blockBitOffsets;   // exclusive prefix sum, from the chunk's first bit
    std::vector<int32_t> channelBitOffsets; // per channel block of the chunk
    uint64_t totalBits = 0;
};
EncodedChunk EncodeChunk(const EntropyFrame& frame, const ChunkRange& chunk, const std::vector<int32_t>& codeTable,
                         uint32_t start);

// The whole frame coded in one stream (chunks joined), with the given trees, in the decoder's record.
FrameData EncodeFrame(const EntropyFrame& frame, const std::array<BuiltTree, TREE_COUNT>& trees);

// Fills the parts of a frame record that only the decoder needs (channels, counts, offsets) around
// coded streams: one channel per bit of the widest mask.
void CompleteFrameRecord(const EntropyFrame& frame, FrameData& record);

std::vector<uint32_t> Identity(); // 0, 1, ..., 511

// Coefficients at coding positions of channel block k.
std::array<int32_t, BLOCK_ELEMENTS> CodingOrderValues(const EntropyFrame& frame, uint32_t k);

} // namespace Velmar::QM::Compression::EntropyTests

namespace Velmar::QM::Compression::EntropyTests {

// Frames whose coefficients are made on the CPU, shared by the CPU and GPU tests.
struct NamedEntropyFrame {
    std::string name;
    EntropyFrame frame;
};
inline void PrintTo(const NamedEntropyFrame& f, std::ostream* out) { *out << f.name; }

enum class Content { Zeros, Constant, Gradient, Noise, Signed, Sparse };

// `spatialBlocks` blocks with masks of up to `channels` channels (all channels when `fullMasks`),
// contents of the given kind, a shuffled coefficient order, and chunks of at most `chunkBlocks`
// spatial blocks.
EntropyFrame MakeFrame(uint32_t seed, uint32_t spatialBlocks, uint32_t channels, Content content, bool fullMasks,
                       uint32_t chunkBlocks);

std::vector<NamedEntropyFrame> EntropyFrameCatalog();

} // namespace Velmar::QM::Compression::EntropyTests
