/*
 * Builds synthetic compressed frames for kernel tests from plain specs. WriteFrame turns spatial
 * block header fields and channel block coefficients into symbols of per-field trees and counts
 * their frequencies. Code lengths come from the spec when given, otherwise from HuffmanLengths.
 * BuildTree turns them into canonical codes and flat tree words, and MsbBitWriter writes every
 * code most significant bit first. The FrameData carries the bitstream, per-block and
 * per-channel-block bit offsets, the coefficient order, all tree words, and a header with one
 * channel per spec channel; invalid specs throw std::invalid_argument.
 */
#include "FixtureWriter.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <stdexcept>

namespace Velmar::QM::Decompression::KernelTests {

std::array<uint32_t, BLOCK_ELEMENTS> InvertCoefficientOrder(const std::vector<uint32_t>& order)
{
    std::array<uint32_t, BLOCK_ELEMENTS> inverse{};
    // Positions no entry names keep 0; e.g. an order starting {2, 0, 1} gives inverse[2] = 0,
    // inverse[0] = 1 and inverse[1] = 2.
    for (uint32_t i = 0; i < BLOCK_ELEMENTS && i < order.size(); ++i)
        inverse[order[i] % BLOCK_ELEMENTS] = i;
    return inverse;
}

BuiltTree BuildTree(const CodeLengths& lengths)
{
    if (lengths.size() != BLOCK_ELEMENTS)
        throw std::invalid_argument("code lengths need one entry per symbol");
    BuiltTree tree;
    std::vector<uint32_t> symbols;
    for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s)
        if (lengths[s] != NO_CODE)
            symbols.push_back(s);
    if (symbols.empty()) {
        tree.words[0] = 1; // a lone leaf for symbol 0 keeps an unused tree well formed
        tree.codes[0] = {0, 0, true};
        return tree;
    }
    // A lone symbol of length 0 is decoded without reading bits: word 0 is its leaf and its code
    // has no bits.
    if (symbols.size() == 1 && lengths[symbols[0]] == 0) {
        tree.words[0] = (symbols[0] << 1) | 1;
        tree.codes[symbols[0]] = {0, 0, true};
        return tree;
    }
    // The stable sort keeps ascending symbol order within one length, which fixes the canonical
    // codes.
    std::stable_sort(symbols.begin(), symbols.end(), [&](uint32_t a, uint32_t b) { return lengths[a] < lengths[b]; });
    // A length over 31 would not fit the 32-bit stored code, and a length of 0 among several
    // symbols would be an empty code.
    if (lengths[symbols[0]] == 0 || lengths[symbols.back()] > 31)
        throw std::invalid_argument("code lengths must be 1 to 31 when more than one symbol is coded");

    struct Node {
        int child[2] = {-1, -1};
        int symbol = -1;
    };
    std::vector<Node> nodes(1);
    // Canonical assignment: each code is the previous one plus one, shifted left whenever the
    // length grows. Lengths A=1, B=2, C=2 give A=0, B=10, C=11; a fourth length-2 symbol would
    // reach 100, which is at least 1<<2, and throw.
    uint64_t code = 0;
    uint32_t previous = lengths[symbols[0]];
    for (uint32_t s : symbols) {
        const uint32_t length = lengths[s];
        code <<= (length - previous);
        previous = length;
        if (code >= (uint64_t(1) << length))
            throw std::invalid_argument("code lengths over-subscribe the code space");
        tree.codes[s] = {uint32_t(code), uint8_t(length), true};
        // Walks the code from its top bit down from the root, adding trie nodes as needed, and
        // marks the final node with the symbol.
        int node = 0;
        for (int bit = int(length) - 1; bit >= 0; --bit) {
            const int branch = int((code >> bit) & 1);
            if (nodes[node].child[branch] < 0) {
                nodes[node].child[branch] = int(nodes.size());
                nodes.emplace_back();
            }
            node = nodes[node].child[branch];
        }
        nodes[node].symbol = int(s);
        ++code;
    }

    // Breadth first: each inner node takes the next free pair of words for its two children.
    std::queue<std::pair<int, uint32_t>> pending; // trie node, word index
    // A leaf word is symbol<<1|1; an inner word is the index of its first child <<1, with the
    // second child at the next index. For A, B, C above: words[0]=2, words[1]=leaf A, words[2]=6,
    // words[3]=leaf B, words[4]=leaf C.
    pending.push({0, 0});
    uint32_t nextFree = 1;
    while (!pending.empty()) {
        const auto [node, index] = pending.front();
        pending.pop();
        if (nodes[node].symbol >= 0) {
            tree.words[index] = (uint32_t(nodes[node].symbol) << 1) | 1;
            continue;
        }
        // A pair is reserved even when one child is missing, leaving that word as BuiltTree
        // initialised it.
        if (nextFree + 2 > TREE_WORDS)
            throw std::invalid_argument("tree needs more than 1024 words");
        const uint32_t first = nextFree;
        nextFree += 2;
        tree.words[index] = first << 1;
        for (int branch = 0; branch < 2; ++branch)
            if (nodes[node].child[branch] >= 0)
                pending.push({nodes[node].child[branch], first + uint32_t(branch)});
    }
    return tree;
}

CodeLengths HuffmanLengths(const std::vector<uint64_t>& frequencies, uint32_t maxLength)
{
    CodeLengths lengths = EmptyLengths();
    // Frequencies past BLOCK_ELEMENTS are dropped and missing ones count as 0; zero-weight symbols
    // get no code.
    std::vector<uint64_t> weights(frequencies.begin(), frequencies.end());
    weights.resize(BLOCK_ELEMENTS, 0);
    std::vector<uint32_t> used;
    for (uint32_t s = 0; s < BLOCK_ELEMENTS; ++s)
        if (weights[s] > 0)
            used.push_back(s);
    if (used.empty())
        return lengths;
    if (used.size() == 1) {
        // One used symbol gets length 0, the lone-leaf case BuildTree accepts.
        lengths[used[0]] = 0;
        return lengths;
    }
    for (;;) {
        struct Item {
            uint64_t weight;
            int node;
            // Equal weights go by lower node index, so the same input always gives the same
            // lengths.
            bool operator>(const Item& o) const { return weight != o.weight ? weight > o.weight : node > o.node; }
        };
        std::vector<int> parent(used.size(), -1);
        std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
        for (size_t i = 0; i < used.size(); ++i)
            heap.push({weights[used[i]], int(i)});
        while (heap.size() > 1) {
            const Item a = heap.top();
            heap.pop();
            const Item b = heap.top();
            heap.pop();
            // Merged nodes are numbered after the leaves, so indices below used.size() are the
            // leaves.
            const int merged = int(parent.size());
            parent.push_back(-1);
            parent[a.node] = merged;
            parent[b.node] = merged;
            heap.push({a.weight + b.weight, merged});
        }
        uint32_t longest = 0;
        for (size_t i = 0; i < used.size(); ++i) {
            uint32_t depth = 0;
            // A leaf's code length is its number of merges up to the root.
            for (int n = int(i); parent[n] >= 0; n = parent[n])
                ++depth;
            lengths[used[i]] = uint8_t(std::min<uint32_t>(depth, 255));
            longest = std::max(longest, depth);
        }
        if (longest <= maxLength)
            return lengths;
        for (uint32_t s : used)
            weights[s] = (weights[s] + 1) / 2; // flatten and retry until the longest code fits
    }
}

CodeLengths ChainLengths(const std::vector<uint32_t>& symbols)
{
    CodeLengths lengths = EmptyLengths();
    const size_t n = symbols.size();
    for (size_t k = 0; k < n; ++k)
        lengths.at(symbols[k]) = uint8_t(n == 1 ? 0 : (k + 1 < n ? k + 1 : n - 1));
    return lengths;
}

void MsbBitWriter::Write(uint32_t bits, uint32_t length)
{
    for (int bit = int(length) - 1; bit >= 0; --bit) {
        // A new zero word starts at each 32-bit boundary and bits fill it from the top; writing
        // 0b101 with length 3 to an empty writer gives 0xA0000000 and a bit count of 3.
        if (m_BitCount % 32 == 0)
            m_Words.push_back(0);
        if ((bits >> bit) & 1)
            m_Words.back() |= 0x80000000u >> (m_BitCount % 32);
        ++m_BitCount;
    }
}

std::array<int32_t, BLOCK_ELEMENTS> ToCodingOrder(const ChannelBlockSpec& block, const std::vector<uint32_t>& order)
{
    std::array<int32_t, BLOCK_ELEMENTS> coded{};
    for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
        coded[i] = block.natural[order.empty() ? i : order[i]];
    return coded;
}

namespace {

struct Symbol {
    // Selects whose frequencies the value counts toward and which tree's code emits it.
    Tree tree;
    uint32_t value;
};

uint32_t ZigZag(int32_t v)
{
    if (v < -256 || v > 255)
        throw std::invalid_argument("quantised value outside -256..255");
    // Interleaves signs: 0, -1, 1, -2 become 0, 1, 2, 3, and the range ends map -256 to 511 and
    // 255 to 510.
    return v >= 0 ? uint32_t(2 * v) : uint32_t(-2 * v - 1);
}

std::vector<Symbol> ChannelBlockSymbols(const ChannelBlockSpec& block, const std::vector<uint32_t>& order)
{
    const std::array<int32_t, BLOCK_ELEMENTS> coded = ToCodingOrder(block, order);
    int32_t last = block.lastDense;
    // A negative lastDense asks for the last non-zero among the first 64 coded positions, or 0
    // when there is none.
    if (last < 0) {
        last = 0;
        for (int32_t p = 0; p < 64; ++p)
            if (coded[p] != 0)
                last = p;
    }
    if (last > 511)
        throw std::invalid_argument("last dense position above 511");
    if (block.scaleCode > 65534)
        throw std::invalid_argument("scale code above 65534");
    // Scale and last position go as low and high bytes; the limits above keep each byte within its
    // alphabet.
    std::vector<Symbol> out{{Tree::ScaleLow, block.scaleCode & 255u}, {Tree::ScaleHigh, uint32_t(block.scaleCode) >> 8},
                            {Tree::LastDenseLow, uint32_t(last) & 255u}, {Tree::LastDenseHigh, uint32_t(last) >> 8}};
    for (int32_t p = 0; p <= last; ++p)
        out.push_back({Tree::Value, ZigZag(coded[p])});
    // Past the dense part only non-zeros are sent, each after the count of zeros skipped since the
    // previous sent position; trailing zeros send nothing.
    int32_t previous = last;
    for (int32_t p = last + 1; p < int32_t(BLOCK_ELEMENTS); ++p) {
        if (coded[p] == 0)
            continue;
        const uint32_t gap = uint32_t(p - previous - 1);
        if (gap <= 255) {
            out.push_back({Tree::ZeroRun, gap});
        } else {
            // Gaps over 255 take two symbols, 256 plus the low 7 bits and then the next 7 bits:
            // previous 10 and p 400 give gap 389, sent as 261 then 3, since 3*128+5 = 389.
            out.push_back({Tree::ZeroRun, 256 + (gap & 127)});
            out.push_back({Tree::ZeroRun, (gap >> 7) & 127});
        }
        out.push_back({Tree::Value, ZigZag(coded[p])});
        previous = p;
    }
    return out;
}

} // namespace

FrameData WriteFrame(const FrameSpec& spec)
{
    std::vector<uint32_t> order = spec.coefficientOrder;
    if (order.empty()) {
        order.resize(BLOCK_ELEMENTS);
        std::iota(order.begin(), order.end(), 0u);
    }
    {
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Comparing the sorted copy with 0, 1, 2, ... accepts only a full permutation, rejecting
        // duplicates, gaps and wrong sizes.
        for (uint32_t i = 0; i < BLOCK_ELEMENTS; ++i)
            if (sorted.size() != BLOCK_ELEMENTS || sorted[i] != i)
                throw std::invalid_argument("coefficient order must be a permutation of 0..511");
    }

    // Symbols first, so that the trees can be fitted to them.
    struct BlockSymbols {
        std::vector<Symbol> header;
        std::vector<std::vector<Symbol>> channelBlocks;
    };
    std::vector<BlockSymbols> blocks;
    uint32_t channelBlockCount = 0;
    for (const SpatialBlockSpec& sb : spec.spatialBlocks) {
        if (sb.x > 511 || sb.y > 511 || sb.z > 511 || sb.channelMask > 255 || sb.blocks.size() > 511)
            throw std::invalid_argument("spatial block fields outside their alphabets");
        // f is the frame-wide index of this block's first channel block, sent as three bytes.
        const uint32_t f = channelBlockCount;
        BlockSymbols b;
        b.header = {{Tree::BlockX, sb.x}, {Tree::BlockY, sb.y}, {Tree::BlockZ, sb.z},
                    {Tree::FirstChannelBlock0, f & 255}, {Tree::FirstChannelBlock1, (f >> 8) & 255},
                    {Tree::FirstChannelBlock2, (f >> 16) & 255}, {Tree::ChannelMask, sb.channelMask},
                    {Tree::ChannelBlockCount, uint32_t(sb.blocks.size())}};
        for (const ChannelBlockSpec& cb : sb.blocks)
            b.channelBlocks.push_back(ChannelBlockSymbols(cb, order));
        channelBlockCount += uint32_t(sb.blocks.size());
        blocks.push_back(std::move(b));
    }

    std::array<std::vector<uint64_t>, TREE_COUNT> frequencies;
    for (auto& f : frequencies)
        f.assign(BLOCK_ELEMENTS, 0);
    // Every symbol of the frame is counted before any tree is built, so each tree is fitted to the
    // whole frame.
    auto count = [&](const std::vector<Symbol>& symbols) {
        for (const Symbol& s : symbols)
            ++frequencies[uint32_t(s.tree)][s.value];
    };
    for (const BlockSymbols& b : blocks) {
        count(b.header);
        for (const auto& cb : b.channelBlocks)
            count(cb);
    }
    std::array<BuiltTree, TREE_COUNT> trees;
    for (uint32_t t = 0; t < TREE_COUNT; ++t)
        trees[t] = BuildTree(spec.codeLengths[t] ? *spec.codeLengths[t] : HuffmanLengths(frequencies[t]));

    MsbBitWriter writer;
    auto emit = [&](const std::vector<Symbol>& symbols) {
        for (const Symbol& s : symbols) {
            const TreeCode& code = trees[uint32_t(s.tree)].codes[s.value];
            // Only reachable with supplied lengths that leave a used symbol without a code.
            if (!code.present)
                throw std::invalid_argument("symbol without a code in its tree");
            writer.Write(code.bits, code.length);
        }
    };

    FrameData frame;
    for (const BlockSymbols& b : blocks) {
        // Offsets count from the start of the spatial block, and the first channel block's offset
        // is taken after the header, e.g. 40 for a 40-bit header.
        const uint64_t start = writer.BitCount();
        emit(b.header);
        for (const auto& cb : b.channelBlocks) {
            frame.channelBitOffset.push_back(uint32_t(writer.BitCount() - start));
            emit(cb);
        }
        frame.blockBitCountBitstream.push_back(uint32_t(writer.BitCount() - start));
    }
    // Block offsets are running sums of block sizes, so sizes 70, 50 and 90 give offsets 0, 70 and
    // 120.
    uint32_t offset = 0;
    for (uint32_t count : frame.blockBitCountBitstream) {
        frame.blockBitOffsets.push_back(offset);
        offset += count;
    }
    frame.dataWords = writer.TakeWords();
    frame.coefficientReorderBitstream = order;
    for (const BuiltTree& tree : trees)
        frame.huffmanTreeBitstream.insert(frame.huffmanTreeBitstream.end(), tree.words.begin(), tree.words.end());

    frame.header.spatialBlockCount = uint32_t(spec.spatialBlocks.size());
    frame.header.channelBlockCount = channelBlockCount;
    for (size_t c = 0; c < spec.channels.size(); ++c) {
        ChannelHeaderInfo channel;
        channel.name = "channel" + std::to_string(c);
        // Every channel gets an identity 4x4 transform, a 512 cube grid and a generated name; only
        // parameters and signedness come from the spec.
        channel.gridTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        channel.blockGridSize = {512, 512, 512};
        channel.parameters = spec.channels[c].parameters;
        channel.isSigned = spec.channels[c].isSigned;
        frame.header.channels.push_back(channel);
    }
    return frame;
}

} // namespace Velmar::QM::Decompression::KernelTests
