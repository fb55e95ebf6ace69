// The GPU compression of one non-empty frame: header entropy, parameter optimisation, transform and
// coefficient statistics batch by batch, symbol histograms and Huffman trees, and the chunk encoding.
#pragma once

#include "FrameAssembly.h"
#include "SparseVolume.h"
#include "kernix/KernixBackend.h"
#include "kernix/KernixProgramContext.h"
#include "utils/CompressionParameters.h"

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

// Runs inside the host's open recording. Every tensor it allocates is freed before it returns, also when
// it throws (the kernel runtime's runtime errors; std::bad_alloc when the output lists cannot be made).
// `blockLimit` bounds the channel blocks of a batch and the blocks of a chunk; tests pass a small one to
// reach several batches and chunks with small frames (the result is the same).
CompressedVolume CompressSparseVolume(KernixBackend& backend, KXProgramContext& context, const SparseVolumeSource& source,
                                      const QualitySettings& defaults,
                                      const std::vector<ChannelQualitySettings>& channelSettings,
                                      uint32_t blockLimit = BLOCK_CHUNK_LIMIT);

} // namespace Velmar::QM::Compression
