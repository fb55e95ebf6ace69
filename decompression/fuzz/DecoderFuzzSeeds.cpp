// Writes small valid sequence files into a directory: the decoder fuzzer's starting corpus.
#include "FileEncoder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>

namespace {

using namespace Velmar::QM::Voxtrel;

// Collects all encoder output in memory so that each seed file is written in one piece. It never
// fails, reports its length as the write position and ignores seeks.
class StringOStream final : public Velmar::Legacy::OStream {
public:
    void write(const char* data, uint64_t size) override { bytes.append(data, static_cast<size_t>(size)); }
    bool fail() const override { return false; }
    uint64_t tellp() override { return bytes.size(); }
    void seekp(uint64_t) override {}
    std::string bytes;
};

// Header counts match the arrays: one bit count per spatial block, one bit offset per channel
// block, and channelBlockCount equal to spatialBlocks × channels.
FrameData MakeFrame(uint32_t channels, uint32_t spatialBlocks, bool trees, std::mt19937& random)
{
    FrameData frame;
    frame.header.originalSize = random() % 100000;
    frame.header.spatialBlockCount = spatialBlocks;
    frame.header.channelBlockCount = spatialBlocks * channels;
    for (uint32_t c = 0; c < channels; ++c) {
        ChannelHeaderInfo& channel = frame.header.channels.emplace_back();
        channel.name = "channel" + std::to_string(c);
        channel.gridTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        channel.parameters = {0.5f, 1, 2, 3, 4, 5, 6, 7};
        // The depth grows with the channel index, so channels differ in grid size; odd channels
        // are signed.
        channel.blockGridSize = {4, 4, static_cast<uint16_t>(2 + c)};
        channel.isSigned = c % 2 == 1;
    }
    // A frame with no channels gets no metadata.
    if (channels > 0)
        frame.header.metadata = {{"frame", std::to_string(random() % 10)}};
    uint64_t bits = 0;
    for (uint32_t s = 0; s < frame.header.spatialBlockCount; ++s) {
        frame.blockBitCountBitstream.push_back(random() % 300 + 1);
        bits += frame.blockBitCountBitstream.back();
    }
    for (uint32_t k = 0; k < frame.header.channelBlockCount; ++k)
        frame.channelBitOffset.push_back(random() % 200 + 1);
    // Enough words for the summed bit counts, rounded up: counts of 40 and 30 give 70 bits, and
    // (70 + 31) / 32 = 3 words.
    frame.dataWords.resize(static_cast<size_t>((bits + 31) / 32));
    for (uint32_t& word : frame.dataWords)
        word = random();
    frame.coefficientReorderBitstream.resize(VEL_BLOCK_ELEMENTS_COUNT);
    // A permutation of every element index, shuffled so that each index still appears exactly
    // once.
    std::iota(frame.coefficientReorderBitstream.begin(), frame.coefficientReorderBitstream.end(), 0u);
    std::shuffle(frame.coefficientReorderBitstream.begin(), frame.coefficientReorderBitstream.end(), random);
    if (trees) {
        frame.huffmanTreeBitstream.assign(VEL_HUFFMAN_TREE_ELEMENT_COUNT, 0);
        // All entries are zero except those at random gaps of 61 to 140, which get values below
        // 1024.
        for (uint32_t k = 0; k < VEL_HUFFMAN_TREE_ELEMENT_COUNT; k += 61 + random() % 80)
            frame.huffmanTreeBitstream[k] = random() % 1024;
    }
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        // Exit status 2 means a usage error, and 1 means a seed failed to encode.
        return 2;
    }
    struct Seed {
        const char* name;
        uint32_t frames, channels, spatialBlocks;
        bool trees;
    };
    const Seed seeds[] = {{"empty_sequence", 0, 0, 0, false},
                          {"one_empty_frame", 1, 1, 0, false},
                          {"two_frames", 2, 2, 3, true},
                          {"eight_channels", 1, 8, 2, true},
                          {"three_frames_no_trees", 3, 1, 4, false}};
    // One generator serves all seeds and is consumed in list order. The corpus is the same on
    // every run, but inserting or reordering a seed changes every seed after it.
    std::mt19937 random(7);
    for (const Seed& seed : seeds) {
        // A fresh encoder per seed, so frames never carry over from one seed file into the next.
        std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
        encoder->Initialize(nullptr);
        for (uint32_t f = 0; f < seed.frames; ++f)
            encoder->EncodeFrame(MakeFrame(seed.channels, seed.spatialBlocks, seed.trees, random));
        SequenceEncodeInfo info;
        info.frameMapping = {24, 1, 0, 1};
        info.metadata = {{"seed", seed.name}};
        StringOStream out;
        // Seed files already written stay in the directory when a later seed fails.
        if (!encoder->Finish(info, &out, nullptr)) {
            std::fprintf(stderr, "could not encode %s\n", seed.name);
            return 1;
        }
        std::ofstream(std::string(argv[1]) + "/" + seed.name + ".vxs", std::ios::binary)
            .write(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
    }
    return 0;
}
