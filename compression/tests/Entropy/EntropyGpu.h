// Tensors and chunk inputs of the entropy programs on the kernel runtime, for the GPU tests.
#pragma once

#include "EntropyReference.h"

#include <Entropy/EntropyPrograms.h>

#include <Support/KernixGpuFixture.h>

#include <gtest/gtest.h>

namespace Velmar::QM::Compression::EntropyTests {

// The kernel runtime's GPU fixture, with tensors of a chosen element type.
class EntropyGpuTest : public Tests::KernixGpuTest {
public:
    using KernixGpuTest::Backend;
    using KernixGpuTest::Context;
    using KernixGpuTest::Download;

    template <class T>
    KXTensor Tensor(const char* name, std::vector<uint64_t> shape, KXDataFormat format, const std::vector<T>& data)
    {
        static_assert(sizeof(T) == 4);
        return Backend().AllocateTensorWithData(shape.data(), shape.size(), format, data.data(), name);
    }
    void Free(KXTensor tensor) { Backend().FreeTensor(tensor); }
};

// The inputs of the programs for one frame, as the compression flow keeps them: coefficients and
// exponents sized for the largest chunk, reloaded per chunk, rows made per chunk.
struct GpuFrame {
    GpuFrame(EntropyGpuTest& test, const EntropyFrame& frame) : m_Test(test), m_Frame(frame)
    {
        uint32_t capacity = 1;
        for (const ChunkRange& chunk : frame.Chunks())
            capacity = std::max(capacity, chunk.channelBlockCount);
        coefficients = test.Tensor("coefficients", {capacity, 8, 8, 8}, KXInt32,
                                   std::vector<int32_t>(size_t(capacity) * BLOCK_ELEMENTS, 0));
        exponents = test.Tensor("blockExponents", {capacity}, KXInt32, std::vector<int32_t>(capacity, 0));
        order = test.Tensor("order", {BLOCK_ELEMENTS}, KXInt32, std::vector<uint32_t>(frame.order));
        scalars = test.Tensor("chunk scalars", {3}, KXInt32, std::vector<int32_t>(3, 0));
    }

    // Uploads the chunk's coefficients, exponents and rows and sets the chunk scalars; the caller frees `rows`.
    void LoadChunk(const ChunkRange& chunk, uint32_t start)
    {
        KernixBackend& backend = m_Test.Backend();
        if (chunk.channelBlockCount > 0) {
            backend.UploadTensor(coefficients, &m_Frame.coefficients[size_t(chunk.firstChannelBlock) * BLOCK_ELEMENTS],
                                 uint64_t(chunk.channelBlockCount) * BLOCK_ELEMENTS, 0);
            backend.UploadTensor(exponents, &m_Frame.exponents[chunk.firstChannelBlock], chunk.channelBlockCount, 0);
        }
        std::vector<int32_t> words;
        for (uint32_t s = chunk.firstSpatialBlock; s < chunk.firstSpatialBlock + chunk.spatialBlockCount; ++s)
            words.insert(words.end(), m_Frame.rows[s].begin(), m_Frame.rows[s].end());
        rows = m_Test.Tensor("rows", {chunk.spatialBlockCount, 6}, KXInt32, words);
        backend.WriteElement(scalars, 0, chunk.firstChannelBlock);
        backend.WriteElement(scalars, 1, chunk.spatialBlockCount);
        backend.WriteElement(scalars, 2, start);
    }

    void Release()
    {
        for (KXTensor t : {coefficients, exponents, order, scalars})
            m_Test.Free(t);
    }

    KXTensor coefficients, exponents, rows, order, scalars;

private:
    EntropyGpuTest& m_Test;
    const EntropyFrame& m_Frame;
};

} // namespace Velmar::QM::Compression::EntropyTests
