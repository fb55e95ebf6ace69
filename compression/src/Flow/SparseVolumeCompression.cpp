/*
 * Compresses one non-empty frame on the GPU in a fixed order: header entropy, parameter
 * optimisation, transform of the channel blocks batch by batch, symbol histograms chunk by chunk,
 * Huffman trees, and then encoding of the chunks into one joined word stream. The output lists are
 * sized on a side thread while the GPU works; that thread is joined before the trees are built and
 * before encoding writes into those lists. Whole-frame host copies of the coefficients and
 * exponents let the histogram and encoding passes re-upload each chunk's slice into the same
 * batch-sized tensors. Each stage's wall time goes to the diagnostics through StageClock.
 */
#include "Flow/SparseVolumeCompression.h"

#include "Entropy/ChunkJoiner.h"
#include "Entropy/EntropyPrograms.h"
#include "Evaluation/GpuParameterScorer.h"
#include "Flow/CompressionDiagnostics.h"
#include "Flow/HeaderEntropyEstimate.h"
#include "Transform/BlockTransformProgram.h"
#include "Transform/CoefficientOrderPrograms.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace Velmar::QM::Compression {

namespace {

// Spatial rows are uploaded straight from the host's SpatialBlockInfo array, so the struct must be
// exactly six int32 words with no padding.
constexpr uint64_t SPATIAL_ROW_WORDS = sizeof(SpatialBlockInfo) / sizeof(int32_t);
static_assert(SPATIAL_ROW_WORDS == 6, "a spatial block row is the host's record");

} // namespace

// The lambda holds `this` and `volume` by reference and writes the three lists and m_Failed, so
// the caller must leave them alone until Join. For example, 1000 channel blocks and 200 spatial
// blocks give BLOCK_VALUES x 1000 + 6 x 200 data words.
RamAllocationThread::RamAllocationThread(CompressedVolume& volume, uint64_t channelBlocks, uint64_t spatialBlocks)
{
    m_Thread = std::thread([this, &volume, channelBlocks, spatialBlocks] {
        try {
            volume.dataWords.resize(BLOCK_VALUES * channelBlocks + SPATIAL_ROW_WORDS * spatialBlocks);
            volume.blockBitCountBitstream.resize(spatialBlocks);
            volume.channelBitOffset.resize(channelBlocks);
        } catch (...) {
            // Any exception is recorded rather than left to escape the thread function, where it
            // would call std::terminate; Join reports it as std::bad_alloc.
            m_Failed = true;
        }
    });
}

RamAllocationThread::~RamAllocationThread()
{
    // This covers the case where a stage threw before Join ran. Destroying a std::thread that is
    // still joinable would terminate the process.
    if (m_Thread.joinable())
        m_Thread.join();
}

void RamAllocationThread::Join()
{
    // Join may run only once, because a second call finds the thread already joined.
    assert(m_Thread.joinable() && "ramAllocationThread.joinable()");
    m_Thread.join();
    // Sizing can only fail for want of memory (a length beyond the largest list is one way of it).
    if (m_Failed)
        throw std::bad_alloc();
}

void SymbolCountLimit::AfterChunk(KernixBackend& backend, const KXTensor& histograms, const BlockChunk& chunk)
{
    // m_MostCounted bounds any single count, because a chunk adds at most BLOCK_VALUES per channel
    // block plus one per spatial block to one symbol. For example, 100 channel blocks and 50
    // spatial blocks add 100 x BLOCK_VALUES + 50. Below the limit, nothing is read back.
    m_MostCounted += uint64_t(BLOCK_VALUES) * uint64_t(chunk.channelBlockCount) + uint64_t(chunk.spatialBlockCount);
    if (m_MostCounted < SYMBOL_COUNT_LIMIT)
        return;
    std::vector<uint32_t> counts(KXElementCount(histograms.shape, histograms.dimensionCount));
    backend.DownloadTensor(histograms, counts.data(), counts.size(), 0);
    for (uint32_t& count : counts)
        count = std::min(count, SYMBOL_COUNT_LIMIT);
    backend.UploadTensor(histograms, counts.data(), counts.size(), 0);
    // After clamping, no count exceeds the limit, so the bound restarts there. From then on, every
    // later chunk triggers another read-back and clamp.
    m_MostCounted = SYMBOL_COUNT_LIMIT;
}

namespace {

// The destructor adds the elapsed seconds to the stage total, so a stage that throws is still
// timed.
class StageClock {
public:
    explicit StageClock(Diagnostics::Stage stage) : m_Stage(stage), m_Start(std::chrono::steady_clock::now()) {}
    ~StageClock()
    {
        Diagnostics::AddStageTime(m_Stage, std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count());
    }

private:
    Diagnostics::Stage m_Stage;
    std::chrono::steady_clock::time_point m_Start;
};

const int32_t* SpatialRows(const SparseFrame& frame, uint64_t firstSpatialBlock)
{
    // The arithmetic is done on SpatialBlockInfo, so firstSpatialBlock counts whole rows. The
    // static_assert above keeps each row at six int32 words.
    return reinterpret_cast<const int32_t*>(frame.spatialBlocks + firstSpatialBlock);
}

// A fresh tensor with the chunk's spatial block rows, Int [count, 6].
KXTensor UploadSpatialRows(KernixBackend& backend, const SparseFrame& frame, const BlockChunk& chunk)
{
    const uint64_t shape[2] = {uint64_t(chunk.spatialBlockCount), SPATIAL_ROW_WORDS};
    return backend.AllocateTensorWithData(shape, 2, KXInt32, SpatialRows(frame, uint64_t(chunk.firstSpatialBlock)), "");
}

// The chunk's coefficients and block exponents, from the host copies into rows 0 to n - 1 of the tensors.
void UploadChunkCoefficients(KernixBackend& backend, const BlockChunk& chunk, const std::vector<int32_t>& coefficients,
                             const std::vector<int32_t>& exponents, const KXTensor& coefficientTensor, const KXTensor& exponentTensor)
{
    // A chunk's channel blocks are consecutive, so its slice of the host copies starts at
    // firstChannelBlock. Its count is at most the limit and at most N, so it fits the B rows of
    // the tensors.
    const uint64_t first = uint64_t(chunk.firstChannelBlock);
    const uint64_t count = uint64_t(chunk.channelBlockCount);
    backend.UploadTensor(coefficientTensor, coefficients.data() + first * BLOCK_VALUES, count * BLOCK_VALUES, 0);
    backend.UploadTensor(exponentTensor, exponents.data() + first, count, 0);
}

uint64_t ElementCount(const KXTensor& tensor)
{
    return KXElementCount(tensor.shape, tensor.dimensionCount);
}

OptimizationFrame OptimizationSource(const SparseVolumeSource& source)
{
    // The frame's arrays are passed as pointers, and the names and covering stats come from the
    // source record.
    const SparseFrame& frame = *source.frame;
    OptimizationFrame result;
    result.spatialBlockCount = frame.spatialBlockCount;
    result.channelBlockCount = frame.channelBlockCount;
    result.channelBlockData = frame.channelBlockData;
    result.channelIndices = frame.channelIndices;
    result.channelNames = source.channelNames;
    result.channelStats = source.channelStats;
    return result;
}

} // namespace

CompressedVolume CompressSparseVolume(KernixBackend& backend, KXProgramContext& context, const SparseVolumeSource& source,
                                      const QualitySettings& defaults,
                                      const std::vector<ChannelQualitySettings>& channelSettings, uint32_t blockLimit)
{
    const SparseFrame& frame = *source.frame;
    const uint64_t N = frame.channelBlockCount;
    const uint64_t S = frame.spatialBlockCount;
    // Both counts are checked before anything is allocated, so an empty frame leaves no tensors
    // behind.
    if (N == 0 || S == 0)
        throw std::invalid_argument("A compressed volume needs channel blocks.");
    // Every tensor allocated from here on is freed when the frame fails, so the caches stay usable.
    KernixBackend::TensorScope tensors(backend);

    // 1-2. Batches of at most 65535 channel blocks and chunks of the spatial blocks.
    const uint64_t B = std::min<uint64_t>(blockLimit, N);
    // This is ceiling division. For example, N = 140000 and B = 65535 give 3 batches, and the last
    // batch holds 8930 blocks.
    const uint64_t batchCount = (N + B - 1) / B;
    const std::vector<BlockChunk> chunks = BuildBlockChunks(source, blockLimit);
    const uint64_t blockShape[4] = {B, 8, 8, 8};
    const uint64_t batchShape[1] = {B};
    // voxels and blockChannels serve only the transform stage and are freed at its end.
    const KXTensor voxels = backend.AllocateTensor(blockShape, 4, KXFloat32, "");
    const KXTensor blockChannels = backend.AllocateTensor(batchShape, 1, KXInt32, "");

    // 3. Output lists, sized on the worker thread.
    CompressedVolume volume;
    // The thread starts before the GPU stages so the allocation overlaps them.
    RamAllocationThread ramAllocationThread(volume, N, S);

    // 4-5. Host copies of the coefficients and exponents; their GPU tensors and the chunk scalars.
    std::vector<int32_t> hostCoefficients(N * BLOCK_VALUES, 0);
    // The transform runs by batch but the later passes run by chunk, and the two boundaries
    // differ, so the whole frame's results are kept on the host.
    std::vector<int32_t> hostExponents(N, 0);
    const KXTensor coefficients = backend.AllocateTensor(blockShape, 4, KXInt32, "");
    const KXTensor blockExponents = backend.AllocateTensor(batchShape, 1, KXInt32, "");
    const uint64_t scalarShape[1] = {3};
    // Element 0 holds the chunk's first channel block, element 1 its spatial block count, and
    // element 2 (encoding only) its start from joiner.NextChunkStart.
    const KXTensor chunkScalars = backend.AllocateTensor(scalarShape, 1, KXInt32, "");

    // 6. Header symbol entropy, in bits per spatial block.
    float headerBits = 0;
    {
        StageClock clock(Diagnostics::Stage::HeaderEntropy);
        // The estimate is passed to the optimiser as the header's cost per spatial block.
        headerBits = EstimateHeaderEntropy(backend, context, frame.spatialBlocks, chunks, chunkScalars, S);
    }

    // 7. Channel parameters.
    OptimizedParameters parameters;
    {
        StageClock clock(Diagnostics::Stage::Optimisation);
        // parameters.channelParameters is a GPU tensor used by the transform and freed at the end.
        // parameters.channels later fills volume.channels.
        parameters = OptimizeCompressionParameters(backend, context, OptimizationSource(source), headerBits, defaults, channelSettings);
    }
    const KXTensor channelParameters = parameters.channelParameters;

    // 8-10. Transform and coefficient statistics, batch by batch from the last.
    KXTensor order;
    KXTensor histograms;
    {
        StageClock clock(Diagnostics::Stage::Transform);
        const uint64_t countShape[1] = {1};
        const KXTensor blockCount = backend.AllocateTensor(countShape, 1, KXInt32, "");
        auto [accumulator, symbolHistograms] = KXCreateStatistics(context);
        histograms = symbolHistograms;
        // The condition is tested before the decrement, so x runs from batchCount - 1 down to 0
        // without using a wrapped value. The first batch processed may be partial: n = N - first.
        for (uint64_t x = batchCount; x-- > 0;) {
            const uint64_t first = x * B;
            const uint64_t n = std::min<uint64_t>(N - first, B);
            backend.UploadTensor(voxels, frame.channelBlockData + first * BLOCK_VALUES, n * BLOCK_VALUES, 0);
            backend.UploadTensor(blockChannels, frame.channelIndices + first, n, 0);
            // blockCount tells the programs how many leading rows of the batch tensors belong to
            // this batch.
            backend.WriteElement(blockCount, 0, uint32_t(n));
            KXTransformBlocks(context, voxels, blockCount, blockChannels, channelParameters, coefficients, blockExponents);
            // The accumulator sums the magnitudes over all batches. The coefficient order sorted
            // from it after the loop is shared by the histogram and encoding passes.
            KXAccumulateCoefficientMagnitudes(context, coefficients, blockCount, accumulator);
            // The download has to finish within this iteration, because the next batch overwrites
            // the same tensors.
            backend.DownloadTensor(coefficients, hostCoefficients.data() + first * BLOCK_VALUES, n * BLOCK_VALUES, 0);
            backend.DownloadTensor(blockExponents, hostExponents.data() + first, n, 0);
        }
        order = KXSortCoefficientOrder(context, accumulator);
        backend.FreeTensor(voxels);
        backend.FreeTensor(accumulator);
        backend.FreeTensor(blockCount);
        backend.FreeTensor(blockChannels);
    }

    // 11-14. Symbol histograms chunk by chunk (no chunk has more channel blocks than a batch), then the
    // Huffman trees.
    KXTensor treeWords;
    KXTensor codeTable;
    {
        StageClock clock(Diagnostics::Stage::HistogramsAndTrees);
        SymbolCountLimit countLimit;
        for (const BlockChunk& chunk : chunks) {
            backend.WriteElement(chunkScalars, 0, uint32_t(chunk.firstChannelBlock));
            UploadChunkCoefficients(backend, chunk, hostCoefficients, hostExponents, coefficients, blockExponents);
            backend.WriteElement(chunkScalars, 1, uint32_t(chunk.spatialBlockCount));
            const KXTensor rows = UploadSpatialRows(backend, frame, chunk);
            KXAccumulateSymbolHistograms(context, coefficients, blockExponents, rows, histograms, order, chunkScalars);
            // This must run after every chunk, so no 32-bit count can wrap between two checks.
            countLimit.AfterChunk(backend, histograms, chunk);
            backend.FreeTensor(rows);
        }
        // The join happens before encoding writes into the volume's lists. A sizing failure throws
        // std::bad_alloc here, and the tensor scope frees what is allocated.
        ramAllocationThread.Join();
        const KXHuffmanTrees trees = KXBuildHuffmanTrees(context, histograms);
        treeWords = trees.treeWords;
        codeTable = trees.codeTable;
        backend.FreeTensor(histograms);
    }

    // 15-16. Chunk encoding; each chunk continues in the word where the previous one ended.
    {
        StageClock clock(Diagnostics::Stage::Encoding);
        ChunkJoiner joiner(volume.dataWords);
        for (const BlockChunk& chunk : chunks) {
            const uint64_t chunkSpatial = uint64_t(chunk.spatialBlockCount);
            const uint64_t chunkChannel = uint64_t(chunk.channelBlockCount);
            const KXTensor rows = UploadSpatialRows(backend, frame, chunk);
            UploadChunkCoefficients(backend, chunk, hostCoefficients, hostExponents, coefficients, blockExponents);
            backend.WriteElement(chunkScalars, 0, uint32_t(chunk.firstChannelBlock));
            backend.WriteElement(chunkScalars, 1, uint32_t(chunkSpatial));
            // The start position lets the encoder lay out the chunk's bits to continue inside the
            // word where the previous chunk ended.
            backend.WriteElement(chunkScalars, 2, joiner.NextChunkStart());
            const KXEncodedChunk encoded = KXEncodeChunk(context, coefficients, blockExponents, rows, order, codeTable, chunkScalars);
            // This check ensures each block has an entry before the reads and downloads below
            // index the tensors.
            if (ElementCount(encoded.blockBitOffsets) < chunkSpatial || ElementCount(encoded.blockBitCounts) < chunkSpatial ||
                ElementCount(encoded.channelBitOffsets) < chunkChannel)
                throw std::runtime_error("Encoded chunk is smaller than its blocks.");
            const uint64_t lastOffset = backend.ReadElement(encoded.blockBitOffsets, chunkSpatial - 1);
            const uint64_t lastCount = backend.ReadElement(encoded.blockBitCounts, chunkSpatial - 1);
            // The chunk's length is the last block's offset plus its bit count. For example, 9000
            // + 120 gives 9120 bits.
            const uint64_t chunkBits = lastOffset + lastCount;
            const ChunkJoiner::Placement placement = joiner.Place(chunkBits);
            // The words to copy must lie inside what the program wrote.
            if (placement.firstWord + placement.count > ElementCount(encoded.dataWords))
                throw std::runtime_error("Coded chunk is shorter than its bit count.");
            if (placement.orFirstWord)
                joiner.OrIntoLastWord(backend.ReadElement(encoded.dataWords, 0));
            if (placement.count > 0)
                backend.DownloadTensor(encoded.dataWords, volume.dataWords.data() + placement.destination, placement.count,
                                       placement.firstWord);
            // The joiner advances only after the words are in place.
            joiner.Commit(placement, chunkBits);
            // Bit counts and channel offsets land at the chunk's frame-wide block positions.
            backend.DownloadTensor(encoded.blockBitCounts, volume.blockBitCountBitstream.data() + chunk.firstSpatialBlock,
                                   chunkSpatial, 0);
            backend.DownloadTensor(encoded.channelBitOffsets, volume.channelBitOffset.data() + chunk.firstChannelBlock,
                                   chunkChannel, 0);
            backend.FreeTensor(encoded.dataWords);
            backend.FreeTensor(encoded.blockBitOffsets);
            backend.FreeTensor(encoded.blockBitCounts);
            backend.FreeTensor(encoded.channelBitOffsets);
            backend.FreeTensor(rows);
        }
        joiner.Finish();
        volume.huffmanTreeBitstream.resize(ElementCount(treeWords));
        backend.DownloadTensor(treeWords, volume.huffmanTreeBitstream.data(), volume.huffmanTreeBitstream.size(), 0);
        volume.coefficientReorderBitstream.resize(BLOCK_VALUES);
        // The coefficient order has BLOCK_VALUES entries.
        backend.DownloadTensor(order, volume.coefficientReorderBitstream.data(), BLOCK_VALUES, 0);
    }

    // 17. The rest of the tensors, and the volume's description.
    backend.FreeTensor(treeWords);
    backend.FreeTensor(codeTable);
    backend.FreeTensor(order);
    backend.FreeTensor(chunkScalars);
    backend.FreeTensor(blockExponents);
    volume.bounds = source.bounds;
    volume.channelNames = source.channelNames;
    // Channels are matched by index, so gridTransforms and parameters.channels need at least as
    // many entries as channelNames.
    for (size_t c = 0; c < source.channelNames.size(); ++c)
        volume.channels.push_back({source.gridTransforms[c], parameters.channels[c]});
    backend.FreeTensor(coefficients);
    backend.FreeTensor(channelParameters);
    return volume;
}

} // namespace Velmar::QM::Compression
