/*
 * Reproduces on the CPU what the entropy programs compute, so the GPU tests can compare value by
 * value. Rows and their channel blocks become (tree, value) symbols, which are counted per tree
 * with saturation. Each tree's counts are turned into Huffman codes and tree words by bounded,
 * index-clamped loops. Chunks are then written MSB-first with per-block bit counts and offsets.
 * Whole frame records are assembled from one chunk over the frame, and seeded synthetic frames
 * with their chunk split feed all of it.
 */
#include "EntropyReference.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <random>
#include <stdexcept>

namespace Velmar::QM::Compression::EntropyTests {

namespace {

uint32_t ClampSymbol(int64_t value)
{
    // Out-of-range values saturate to the 512-symbol alphabet: 600 becomes 511 and -3 becomes 0.
    return uint32_t(std::clamp<int64_t>(value, 0, 511));
}

uint32_t ZigZag(int32_t v)
{
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3. The 64-bit product cannot overflow. Values of 256 and
    // above, and below -256, all end at 511: 300 gives 600 and then 511.
    return ClampSymbol(v >= 0 ? 2 * int64_t(v) : -2 * int64_t(v) - 1);
}

} // namespace

std::vector<Symbol> HeaderSymbols(const SpatialBlockRow& row)
{
    // Columns 0 to 2 feed trees 0 to 2. The first channel-block index in column 3 goes as its
    // three low bytes to trees 3 to 5, so bits above 24 are dropped. Column 4 goes to tree 7 and
    // column 5 to tree 6, in that order of emission.
    const int32_t first = row[3];
    return {{0, ClampSymbol(row[0])},
            {1, ClampSymbol(row[1])},
            {2, ClampSymbol(row[2])},
            {3, uint32_t(first) & 255u},
            {4, (uint32_t(first) >> 8) & 255u},
            {5, (uint32_t(first) >> 16) & 255u},
            {7, ClampSymbol(row[4])},
            {6, ClampSymbol(row[5])}};
}

// Returns the last coding position before the first run of seven zeros, clamped to 0. For 3, 4 and
// then zeros the run completes at i = 8 and the result is 1. An all-zero block gives 0, and a
// block without such a run gives 511, all dense.
int32_t DenseEnd(const std::array<int32_t, BLOCK_ELEMENTS>& coded)
{
    int32_t zeros = 0;
    for (int32_t i = 0; i < int32_t(BLOCK_ELEMENTS); ++i) {
        zeros = coded[i] == 0 ? zeros + 1 : 0;
        if (zeros == 7)
            return std::max(i - 7, 0);
    }
    return 511;
}

std::vector<Symbol> ChannelBlockSymbols(const int32_t* natural, int32_t exponent, const std::vector<uint32_t>& order)
{
    std::array<int32_t, BLOCK_ELEMENTS> v{};
    // The modulo keeps every order entry inside the block.
    for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
        v[i] = natural[order[i] % BLOCK_ELEMENTS];
    const int32_t end = DenseEnd(v);
    // Only the low 16 bits of the exponent are coded, as two bytes on trees 8 and 9; end is at
    // most 511, so its high byte on tree 11 is 0 or 1.
    std::vector<Symbol> out{{8, uint32_t(exponent) & 255u},
                            {9, (uint32_t(exponent) >> 8) & 255u},
                            {10, uint32_t(end) & 255u},
                            {11, uint32_t(end >> 8)}};
    // Every position up to and including end is coded, zeros too.
    for (int32_t i = 0; i <= end; ++i)
        out.push_back({VALUE_TREE, ZigZag(v[i])});
    int32_t last = end;
    // Past end only non-zero values are coded, each after the count of zeros since the previous
    // coded one; trailing zeros give no symbol.
    for (int32_t i = end + 1; i < int32_t(BLOCK_ELEMENTS); ++i) {
        if (v[i] == 0)
            continue;
        const int32_t g = i - last - 1;
        // Gaps up to 255 take one symbol. Longer ones, at most 510 here, become 256 plus the low
        // seven bits, then the bits above: a gap of 300 gives 300 and then 2.
        if (g > 255) {
            out.push_back({RUN_TREE, uint32_t(256 + (g & 127))});
            out.push_back({RUN_TREE, uint32_t((g >> 7) & 127)});
        } else {
            out.push_back({RUN_TREE, uint32_t(g)});
        }
        out.push_back({VALUE_TREE, ZigZag(v[i])});
        last = i;
    }
    return out;
}

std::vector<ChunkRange> EntropyFrame::Chunks() const
{
    // A frame without an explicit split is coded as one chunk over all rows and channel blocks.
    if (!chunks.empty())
        return chunks;
    return {{0, 0, uint32_t(rows.size()), ChannelBlockCount()}};
}

std::vector<Symbol> SpatialBlockSymbols(const EntropyFrame& frame, uint32_t spatialBlock)
{
    const SpatialBlockRow& row = frame.rows.at(spatialBlock);
    std::vector<Symbol> out = HeaderSymbols(row);
    // A row's channel blocks are consecutive from the index in column 3, column 5 of them; .at
    // throws when they run past the frame.
    for (int32_t c = 0; c < row[5]; ++c) {
        const uint32_t b = uint32_t(row[3] + c);
        const std::vector<Symbol> block = ChannelBlockSymbols(&frame.coefficients.at(size_t(b) * BLOCK_ELEMENTS),
                                                              frame.exponents.at(b), frame.order);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

Histograms CountSymbols(const EntropyFrame& frame, Histograms counts)
{
    for (uint32_t s = 0; s < frame.rows.size(); ++s)
        for (const Symbol& symbol : SpatialBlockSymbols(frame, s)) {
            uint32_t& count = counts.at(symbol.tree * BLOCK_ELEMENTS + symbol.value);
            // Counts stop at COUNT_LIMIT instead of wrapping. `counts` arrives by value, so
            // counting can go on from totals gathered earlier.
            count = count < COUNT_LIMIT ? count + 1 : count;
        }
    return counts;
}

namespace {

// ceil(f / 2^r): r halvings that round up, so a used symbol stays used.
uint32_t ScaledCount(uint32_t f, uint32_t r)
{
    // A shift by 32 or more is undefined for 32-bit values, so large r maps each used count
    // straight to 1.
    if (r >= 32)
        return f != 0 ? 1 : 0;
    // Rounds up: 5 >> 1 = 2 with a remainder gives 3, while 4 >> 2 = 1 exactly gives 1.
    return (f >> r) + ((f & ((1u << r) - 1u)) != 0 ? 1u : 0u);
}

// The scaled counts must total at most 2^30, so any merged weight fits in int32.
constexpr uint32_t TOTAL_LIMIT = 1u << 30;

// A node of the weight-sorted list, linked by array index. Leaves carry a symbol; merged nodes
// carry -1 and the indices of their two children.
struct ListNode {
    int32_t symbol, next, weight, first, second;
};
// A node in output order: `first` indexes its first child, the two children sit next to each
// other, and `code` holds the path bits from the root.
struct NumberedNode {
    int32_t symbol, first, depth, code;
};

// Every index, -1 included, is forced into the array, so no access leaves its TREE_WORDS entries.
int32_t ClampNode(int32_t i)
{
    return std::clamp(i, 0, int32_t(TREE_WORDS) - 1);
}

} // namespace

BuiltTree BuildTreeAsKernel(uint32_t tree, const uint32_t* histogram)
{
    std::array<uint32_t, BLOCK_ELEMENTS> counts{};
    uint32_t used = 0, lone = 0;
    for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s) {
        counts[s] = histogram[s];
        if (counts[s] > 0) {
            ++used;
            lone = s;
        }
    }
    // Every value code needs a bit: the decoder finds a block's end only by the bits it consumes.
    if (tree == VALUE_TREE && used == 1)
        counts[lone == 0 ? 1 : 0] = 1;

    std::array<NumberedNode, TREE_WORDS> numbered;
    numbered.fill({-1, -1, -1, -1});
    if (used == 0) {
        // No symbol is ever coded: a chain of inner nodes, none of them a leaf.
        for (int32_t i = 0; i < int32_t(TREE_WORDS); ++i)
            numbered[i].first = i + 1 < int32_t(TREE_WORDS) ? i + 1 : -1;
    } else {
        // Finds the smallest r whose scaled counts total at most TOTAL_LIMIT; the running total
        // saturates at TOTAL_LIMIT + 1 so it cannot wrap. Two counts of 2^30 total 2^31 at r = 0
        // and 2^30 at r = 1, so r = 1.
        uint32_t r = 0;
        for (;; ++r) {
            uint32_t total = 0;
            for (uint32_t s = 0; s < BLOCK_ELEMENTS && total <= TOTAL_LIMIT; ++s) {
                const uint32_t f = ScaledCount(counts[s], r);
                total = f > TOTAL_LIMIT - total ? TOTAL_LIMIT + 1 : total + f;
            }
            if (total <= TOTAL_LIMIT)
                break;
        }
        // Builds the tree, and while its deepest leaf exceeds MAX_CODE_LENGTH, halves every count
        // once more and rebuilds. At r = 32 each used count is 1, and the loop ends there whatever
        // the depth.
        for (;; ++r) {
            std::array<ListNode, TREE_WORDS> list{};
            int32_t head = -1, n = 0;
            for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s) {
                const int32_t f = int32_t(ScaledCount(counts[s], r));
                if (f <= 0)
                    continue;
                int32_t previous = -1, at = head;
                // The new leaf goes after all equal weights, so ties stay in symbol order.
                for (int step = 0; step < int(TREE_WORDS) && at >= 0 && list[ClampNode(at)].weight <= f; ++step) {
                    previous = at;
                    at = list[ClampNode(at)].next;
                }
                list[ClampNode(n)] = {int32_t(s), at, f, -1, -1};
                if (previous < 0)
                    head = n;
                else
                    list[ClampNode(previous)].next = n;
                ++n;
            }
            int32_t root = head;
            // Each round merges the two lightest nodes into one of their summed weight, placed
            // after equal weights among the rest. If it is lighter than c it becomes the head;
            // otherwise c does. A one-node list, such as a lone symbol outside VALUE_TREE, is its
            // own root at depth 0, a code of no bits.
            for (int round = 0; round < int(TREE_WORDS); ++round) {
                const int32_t a = head;
                const int32_t b = list[ClampNode(a)].next;
                if (b < 0) {
                    root = a;
                    break;
                }
                const int32_t c = list[ClampNode(b)].next;
                const int32_t w = list[ClampNode(a)].weight + list[ClampNode(b)].weight;
                int32_t previous = -1, at = c;
                for (int step = 0; step < int(TREE_WORDS) && at >= 0 && list[ClampNode(at)].weight <= w; ++step) {
                    previous = at;
                    at = list[ClampNode(at)].next;
                }
                list[ClampNode(n)] = {-1, at, w, a, b};
                if (previous < 0) {
                    head = n;
                } else {
                    list[ClampNode(previous)].next = n;
                    head = c;
                }
                ++n;
            }

            // Numbering walks down from the root with a stack of (list node, output index). Each
            // visit writes both children at the next two indices, replaces the top with the first
            // child and pushes the second, so the second subtree is numbered first. A node without
            // children is popped.
            numbered[0] = {list[ClampNode(root)].symbol, -1, 0, 0};
            std::array<std::array<int32_t, 2>, TREE_WORDS> stack{};
            stack[0] = {root, 0};
            int32_t size = 1, next = 1, deepest = 0;
            for (int round = 0; round < int(TREE_WORDS) && size > 0; ++round) {
                const auto [x, k] = stack[ClampNode(size - 1)];
                NumberedNode& parent = numbered[ClampNode(k)];
                parent.first = next;
                const ListNode& node = list[ClampNode(x)];
                if (node.first >= 0) {
                    numbered[ClampNode(next)] = {list[ClampNode(node.first)].symbol, -1, parent.depth + 1, 2 * parent.code};
                    stack[ClampNode(size - 1)] = {node.first, next};
                    deepest = std::max(deepest, parent.depth + 1);
                    ++next;
                } else {
                    --size;
                }
                if (node.second >= 0) {
                    numbered[ClampNode(next)] = {list[ClampNode(node.second)].symbol, -1, parent.depth + 1,
                                                 2 * parent.code + 1};
                    stack[ClampNode(size)] = {node.second, next};
                    ++size;
                    ++next;
                }
            }
            if (deepest <= int32_t(MAX_CODE_LENGTH) || r >= 32)
                break;
        }
    }

    BuiltTree built;
    for (uint32_t i = 0; i < TREE_WORDS; ++i) {
        const NumberedNode& node = numbered[i];
        if (node.symbol >= 0) {
            built.codes[std::clamp(node.symbol, 0, 511)] = uint32_t(node.code);
            built.lengths[std::clamp(node.symbol, 0, 511)] = uint32_t(node.depth);
        }
        // A leaf word is its symbol shifted up with the low bit set, and an inner word is its
        // first child's index shifted up with the low bit clear. Entries never reached have first
        // = -1, giving -2, which is written as 0; in the empty chain entry i holds (i + 1) << 1.
        const int32_t word = node.symbol >= 0 ? (node.symbol << 1) | 1 : node.first << 1;
        built.words[i] = uint32_t(std::max(word, 0));
    }
    return built;
}

std::array<BuiltTree, TREE_COUNT> BuildTrees(const Histograms& histograms)
{
    std::array<BuiltTree, TREE_COUNT> trees;
    for (uint32_t t = 0; t < TREE_COUNT; ++t)
        trees[t] = BuildTreeAsKernel(t, &histograms.at(size_t(t) * BLOCK_ELEMENTS));
    return trees;
}

std::vector<uint32_t> TreeWords(const std::array<BuiltTree, TREE_COUNT>& trees)
{
    std::vector<uint32_t> words;
    for (const BuiltTree& tree : trees)
        words.insert(words.end(), tree.words.begin(), tree.words.end());
    return words;
}

std::vector<int32_t> CodeTable(const std::array<BuiltTree, TREE_COUNT>& trees)
{
    std::vector<int32_t> table;
    // Entry 2 * (BLOCK_ELEMENTS * t + s) is the code of symbol s in tree t, and the next entry is
    // its length.
    for (const BuiltTree& tree : trees)
        for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s) {
            table.push_back(int32_t(tree.codes[s]));
            table.push_back(int32_t(tree.lengths[s]));
        }
    return table;
}

namespace {

void WriteSymbols(Decompression::KernelTests::MsbBitWriter& writer, const std::vector<Symbol>& symbols,
                  const std::vector<int32_t>& codeTable)
{
    for (const Symbol& s : symbols) {
        const size_t entry = (size_t(s.tree) * BLOCK_ELEMENTS + s.value) * 2;
        writer.Write(uint32_t(codeTable.at(entry)), uint32_t(codeTable.at(entry + 1)));
    }
}

} // namespace

EncodedChunk EncodeChunk(const EntropyFrame& frame, const ChunkRange& chunk, const std::vector<int32_t>& codeTable,
                         uint32_t start)
{
    Decompression::KernelTests::MsbBitWriter writer;
    // The leading zeros put the chunk at its start bit in the shared word; every offset below
    // subtracts them again.
    writer.Write(0, start);
    EncodedChunk out;
    out.channelBitOffsets.assign(chunk.channelBlockCount, 0);
    for (uint32_t s = chunk.firstSpatialBlock; s < chunk.firstSpatialBlock + chunk.spatialBlockCount; ++s) {
        const SpatialBlockRow& row = frame.rows.at(s);
        const uint64_t blockStart = writer.BitCount();
        out.blockBitOffsets.push_back(int32_t(blockStart - start));
        WriteSymbols(writer, HeaderSymbols(row), codeTable);
        for (int32_t c = 0; c < row[5]; ++c) {
            const uint32_t b = uint32_t(row[3] + c);
            // Channel offsets count from the start of their spatial block and are indexed relative
            // to the chunk's first channel block.
            out.channelBitOffsets.at(b - chunk.firstChannelBlock) = int32_t(writer.BitCount() - blockStart);
            WriteSymbols(writer,
                         ChannelBlockSymbols(&frame.coefficients.at(size_t(b) * BLOCK_ELEMENTS), frame.exponents.at(b),
                                             frame.order),
                         codeTable);
        }
        out.blockBitCounts.push_back(int32_t(writer.BitCount() - blockStart));
    }
    out.totalBits = writer.BitCount() - start;
    out.words = writer.TakeWords();
    // At least one word even for a chunk without bits: 0 bits from bit 13 still give 1 word.
    out.words.resize((std::max<uint64_t>(1, out.totalBits) + start + 31) / 32, 0);
    return out;
}

std::vector<uint32_t> Identity()
{
    std::vector<uint32_t> order(BLOCK_ELEMENTS);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

std::array<int32_t, BLOCK_ELEMENTS> CodingOrderValues(const EntropyFrame& frame, uint32_t k)
{
    std::array<int32_t, BLOCK_ELEMENTS> v{};
    // Unlike ChannelBlockSymbols, order entries are used here without the modulo.
    for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
        v[i] = frame.coefficients.at(size_t(k) * BLOCK_ELEMENTS + frame.order[i]);
    return v;
}

void CompleteFrameRecord(const EntropyFrame& frame, FrameData& record)
{
    record.header.spatialBlockCount = uint32_t(frame.rows.size());
    record.header.channelBlockCount = frame.ChannelBlockCount();
    uint32_t masks = 0;
    for (const SpatialBlockRow& row : frame.rows)
        masks |= uint32_t(row[4]);
    record.header.channels.clear();
    // One channel per bit up to the highest set bit of the combined masks' low byte: masks
    // combining to 0b101 give three channels.
    for (uint32_t c = 0; c < uint32_t(std::bit_width(masks & 255u)); ++c) {
        Voxtrel::ChannelHeaderInfo channel;
        channel.name = "channel" + std::to_string(c);
        channel.gridTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        channel.blockGridSize = {512, 512, 512};
        channel.parameters = {0.0f, 0.5f, 0.01f, 1.0f, 0.75f, 1.0f, 0.0f, 1.0f};
        channel.isSigned = c % 2 == 1;
        record.header.channels.push_back(channel);
    }
    record.blockBitOffsets.clear();
    // Exclusive prefix sum of the block bit counts: 3, 5, 0 give offsets 0, 3, 8.
    uint32_t offset = 0;
    for (uint32_t count : record.blockBitCountBitstream) {
        record.blockBitOffsets.push_back(offset);
        offset += count;
    }
    record.coefficientReorderBitstream = frame.order;
}

FrameData EncodeFrame(const EntropyFrame& frame, const std::array<BuiltTree, TREE_COUNT>& trees)
{
    const std::vector<int32_t> table = CodeTable(trees);
    FrameData record;
    // The whole frame is one chunk from bit 0, so the chunk's words are the frame's words.
    const EncodedChunk all = EncodeChunk(frame, {0, 0, uint32_t(frame.rows.size()), frame.ChannelBlockCount()}, table, 0);
    record.dataWords = all.words;
    record.dataWords.resize(std::max<uint64_t>(1, (all.totalBits + 31) / 32));
    for (int32_t count : all.blockBitCounts)
        record.blockBitCountBitstream.push_back(uint32_t(count));
    for (int32_t offset : all.channelBitOffsets)
        record.channelBitOffset.push_back(uint32_t(offset));
    record.huffmanTreeBitstream = TreeWords(trees);
    CompleteFrameRecord(frame, record);
    return record;
}

} // namespace Velmar::QM::Compression::EntropyTests

namespace Velmar::QM::Compression::EntropyTests {

EntropyFrame MakeFrame(uint32_t seed, uint32_t spatialBlocks, uint32_t channels, Content content, bool fullMasks,
                       uint32_t chunkBlocks)
{
    std::mt19937 rng(seed);
    EntropyFrame frame;
    frame.order.resize(BLOCK_ELEMENTS);
    std::iota(frame.order.begin(), frame.order.end(), 0u);
    // Coding position 0 keeps natural index 0; only the rest is shuffled.
    std::shuffle(frame.order.begin() + 1, frame.order.end(), rng);
    const uint32_t all = (1u << channels) - 1;
    for (uint32_t s = 0; s < spatialBlocks; ++s) {
        uint32_t mask = fullMasks ? all : (rng() & all);
        // Every spatial block carries at least one channel block.
        if (mask == 0)
            mask = 1u << (rng() % channels);
        // Channel blocks are stored in row order, so column 3 is the count of those stored before.
        const int32_t first = int32_t(frame.exponents.size());
        frame.rows.push_back({int32_t(rng() % 512), int32_t(rng() % 512), int32_t(rng() % 512), first, int32_t(mask),
                              std::popcount(mask)});
        for (int c = 0; c < std::popcount(mask); ++c) {
            std::array<int32_t, BLOCK_ELEMENTS> natural{};
            switch (content) {
            case Content::Zeros:
                break;
            case Content::Constant:
                natural[0] = 50;
                break;
            case Content::Gradient:
                for (uint32_t i = 0; i < 40; ++i)
                    natural[frame.order[i]] = int32_t(120 - 3 * i);
                break;
            case Content::Noise:
                for (int32_t& v : natural)
                    v = int32_t(rng() % 128);
                break;
            case Content::Signed:
                for (int32_t& v : natural)
                    v = int32_t(rng() % 255) - 127;
                break;
            case Content::Sparse:
                // A dense start, then values far apart: long zero runs, some beyond 255.
                for (uint32_t i = 0; i < 1 + rng() % 20; ++i)
                    natural[frame.order[i]] = int32_t(rng() % 255) - 127;
                for (uint32_t k = 0; k < rng() % 6; ++k)
                    natural[frame.order[30 + rng() % 482]] = (rng() % 2 ? 1 : -1) * int32_t(1 + rng() % 127);
                // When rng() % 3 is 0 the last coding position is non-zero, so a value sits at
                // position 511.
                natural[frame.order[511]] = rng() % 3 == 0 ? -127 : 0;
                break;
            }
            frame.coefficients.insert(frame.coefficients.end(), natural.begin(), natural.end());
            // Exponents stay between 20000 and 65534, inside the 16 bits that are coded.
            frame.exponents.push_back(content == Content::Zeros ? 0 : int32_t(20000 + rng() % 45535));
        }
    }
    // Chunks of chunkBlocks spatial blocks, the last one shorter, each spanning from its first
    // row's column 3 to its last row's last channel block. 700 blocks in chunks of 97 give seven
    // full chunks and one of 21.
    for (uint32_t s = 0; s < spatialBlocks; s += chunkBlocks) {
        const uint32_t count = std::min(chunkBlocks, spatialBlocks - s);
        const SpatialBlockRow& last = frame.rows[s + count - 1];
        const uint32_t first = uint32_t(frame.rows[s][3]);
        frame.chunks.push_back({s, first, count, uint32_t(last[3] + last[5]) - first});
    }
    return frame;
}

std::vector<NamedEntropyFrame> EntropyFrameCatalog()
{
    std::vector<NamedEntropyFrame> catalog{
        {"Zeros", MakeFrame(1, 40, 3, Content::Zeros, false, 1000)},
        {"Constant", MakeFrame(2, 40, 2, Content::Constant, true, 1000)},
        {"Gradient", MakeFrame(3, 60, 3, Content::Gradient, false, 1000)},
        {"Noise", MakeFrame(4, 30, 2, Content::Noise, false, 1000)},
        {"Signed", MakeFrame(5, 30, 4, Content::Signed, false, 1000)},
        {"ChannelMasks", MakeFrame(6, 300, 8, Content::Sparse, false, 1000)},
        {"SeveralChunks", MakeFrame(7, 700, 5, Content::Sparse, false, 97)},
        {"OneBlockChunks", MakeFrame(8, 12, 2, Content::Signed, false, 1)},
        // Eight dense channel blocks per spatial block: the longest symbol streams a block has.
        {"DenseEightChannels", MakeFrame(10, 300, 8, Content::Noise, true, 1000)},
    };
    // Every spatial block the same, coefficients included.
    EntropyFrame identical = MakeFrame(9, 1, 3, Content::Signed, true, 1);
    // Copies taken before the loop, since the vectors grow while they are appended to.
    const std::vector<int32_t> coefficients = identical.coefficients, exponents = identical.exponents;
    for (uint32_t s = 1; s < 50; ++s) {
        SpatialBlockRow row = identical.rows[0];
        // Each copy of row 0 points at its own copy of the channel blocks.
        row[3] = int32_t(identical.exponents.size());
        identical.rows.push_back(row);
        identical.coefficients.insert(identical.coefficients.end(), coefficients.begin(), coefficients.end());
        identical.exponents.insert(identical.exponents.end(), exponents.begin(), exponents.end());
    }
    // Without chunks the frame is coded as a single chunk.
    identical.chunks.clear();
    catalog.push_back({"IdenticalBlocks", identical});
    // Spatial blocks that all code to the same header symbols and carry no channel block: every
    // symbol comes from a one-leaf tree, so every chunk has no bits at all.
    EntropyFrame silent;
    silent.order.resize(BLOCK_ELEMENTS);
    std::iota(silent.order.begin(), silent.order.end(), 0u);
    for (uint32_t s = 0; s < 20; ++s)
        silent.rows.push_back({5, 6, 7, 0, 0, 0});
    // Chunks of 7, 7 and 6 rows, none with channel blocks.
    for (uint32_t s = 0; s < 20; s += 7)
        silent.chunks.push_back({s, 0, std::min(7u, 20 - s), 0});
    catalog.push_back({"ZeroBitChunks", silent});
    return catalog;
}

} // namespace Velmar::QM::Compression::EntropyTests
