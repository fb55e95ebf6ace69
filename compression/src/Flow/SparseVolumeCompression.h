// The GPU compression of one non-empty frame: header entropy, parameter optimisation, transform and
// coefficient statistics batch by batch, symbol histograms and Huffman trees, and the chunk encoding.
#pragma once

#include "Flow/FrameAssembly.h"
#include "Flow/SparseVolume.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"
#include "Transform/CompressionParameters.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace Velmar::QM::Compression {

// Sizes the volume's output lists (dataWords to the bound of 512 words per channel block and 6 per spatial
// block, the block bit counts and channel bit offsets) on a thread of its own while the GPU works.
// Neither side touches the lists between construction and Join. The thread is joined on every path (by
// the destructor when the frame fails first); a thread that cannot start throws std::system_error.
class RamAllocationThread {
public:
    RamAllocationThread(CompressedVolume& volume, uint64_t channelBlocks, uint64_t spatialBlocks);
    RamAllocationThread(const RamAllocationThread&) = delete;
    RamAllocationThread& operator=(const RamAllocationThread&) = delete;
    ~RamAllocationThread();

    // Joins; throws std::bad_alloc when the lists could not be sized.
    void Join();

private:
    bool m_Failed = false;
    std::thread m_Thread; // last: starts once the members it writes exist
};

// Where a frame's symbol counts stop. A frame may hold 2^33 symbols of one tree, and a 32-bit count that
// wrapped to 0 would leave a used symbol without a code and the file undecodable.
inline constexpr uint32_t SYMBOL_COUNT_LIMIT = 1u << 31;

// Keeps the symbol counts of a frame from wrapping. The counting program adds without a limit, since a
// check there would slow every frame, and one chunk adds at most 512 per channel block and one per
// spatial block to a count. Once the counts could have reached the limit, they are read back after each
// chunk and clamped, which a frame below four million channel blocks never needs; a count then ends at
// min(its total, the limit), whatever the chunks.
class SymbolCountLimit {
public:
    // `mostCounted`: the most that one count may hold already.
    explicit SymbolCountLimit(uint64_t mostCounted = 0) : m_MostCounted(mostCounted) {}

    // After the chunk's symbols were added to the histograms ([14, 512]).
    void AfterChunk(KernixBackend& backend, const KXTensor& histograms, const BlockChunk& chunk);

private:
    uint64_t m_MostCounted;
};

// Runs inside the host's open recording. Every tensor it allocates is freed before it returns, also when
// it throws (the kernel runtime's runtime errors; std::bad_alloc when the output lists cannot be made).
// `blockLimit` bounds the channel blocks of a batch and the blocks of a chunk; tests pass a small one to
// reach several batches and chunks with small frames (the result is the same).
CompressedVolume CompressSparseVolume(KernixBackend& backend, KXProgramContext& context, const SparseVolumeSource& source,
                                      const QualitySettings& defaults,
                                      const std::vector<ChannelQualitySettings>& channelSettings,
                                      uint32_t blockLimit = BLOCK_CHUNK_LIMIT);

} // namespace Velmar::QM::Compression
