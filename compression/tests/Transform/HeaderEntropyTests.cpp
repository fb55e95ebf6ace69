// Header-symbol histograms and entropies on lavapipe against the CPU reference.
#include "StatisticsReference.h"
#include "Support/KernixGpuFixture.h"

#include "Flow/HeaderEntropyEstimate.h"
#include "Transform/HeaderEntropyPrograms.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace Velmar::QM::Compression::Tests {
namespace {

using namespace Reference;

// Fixture for the header-entropy programs: CountInChunks feeds rows to the histogram program chunk
// by chunk, Entropies turns given histograms into one float per header symbol.
class HeaderEntropyTest : public KernixGpuTest {
protected:
    // Counts `rows` in chunks of the given sizes, as the compression flow does.
    HeaderHistograms CountInChunks(const std::vector<SpatialBlockRow>& rows, const std::vector<size_t>& chunkSizes)
    {
        KernixBackend& backend = Backend();
        // Element 1 of the three scalars holds the number of rows to count; elements 0 and 2 stay
        // 0 here.
        KXTensor scalars = Upload(std::vector<int32_t>{0, 0, 0}, {3});
        // The histograms are created once and every chunk adds into them, so chunk results
        // accumulate rather than replace.
        KXTensor histograms = KXCreateHeaderHistograms(Context());
        size_t first = 0;
        for (size_t size : chunkSizes) {
            // Before each dispatch the row count is rewritten on the device, since a chunk's count
            // is read from the scalars, not from the chunk shape.
            backend.WriteElement(scalars, 1, uint32_t(size));
            std::vector<int32_t> words;
            // Rows are flattened into six words each, matching the {size, 6} tensor shape.
            for (size_t i = first; i < first + size; ++i) {
                words.insert(words.end(), rows[i].begin(), rows[i].end());
            }
            KXTensor chunk = Upload(words, {size, 6});
            const KXTensor result = KXAccumulateHeaderHistograms(Context(), chunk, scalars, histograms);
            // Accumulation is in place: the returned tensor must share the histograms' buffer.
            EXPECT_EQ(result.buffer, histograms.buffer);
            backend.FreeTensor(chunk);
            first += size;
        }
        HeaderHistograms counted = Download<int32_t>(histograms);
        backend.FreeTensor(histograms);
        backend.FreeTensor(scalars);
        return counted;
    }

    // The block count goes in element 1 of the scalars; the histograms are 8 symbol rows of 512
    // bins, laid out as symbol x 512 + value.
    std::array<float, HEADER_SYMBOL_COUNT> Entropies(const HeaderHistograms& histograms, int32_t blockCount)
    {
        KernixBackend& backend = Backend();
        KXTensor scalars = Upload(std::vector<int32_t>{0, blockCount, 0}, {3});
        KXTensor histogramTensor = Upload(histograms, {8, 512});
        KXTensor entropies = KXComputeHeaderEntropy(Context(), histogramTensor, scalars);
        const auto values = Download<float>(entropies);
        for (KXTensor tensor : {scalars, histogramTensor, entropies}) {
            backend.FreeTensor(tensor);
        }
        std::array<float, HEADER_SYMBOL_COUNT> result{};
        std::copy(values.begin(), values.end(), result.begin());
        return result;
    }
};

// Coordinates from -20 to 530 reach below 0 and above 511, exercising the clamping; word 1 is
// divided by 4 and word 2 by 64, word 3 spans all 32 bits, word 4 is 0 to 255 and word 5 is 0 to
// 8.
std::vector<SpatialBlockRow> RandomRows(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> coordinate(-20, 530);
    std::vector<SpatialBlockRow> rows;
    for (size_t i = 0; i < count; ++i) {
        rows.push_back({coordinate(random), coordinate(random) / 4, coordinate(random) / 64, int32_t(random()),
                        int32_t(random() % 256), int32_t(random() % 9)});
    }
    return rows;
}

// Each single row is mapped by the CPU HeaderSymbols, then counted on the GPU; every symbol row
// must hold one count at the expected value and zero elsewhere.
TEST_F(HeaderEntropyTest, HistogramEdgeCases)
{
    struct Case {
        const char* name;
        SpatialBlockRow row;
        std::array<uint32_t, HEADER_SYMBOL_COUNT> symbols;
    };
    const Case cases[] = {
        {"plain words", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 0, 0, 6, 5}},
        {"below 0 counts as 0, above 511 as 511", {-5, 700, 511, 0, 0, 0}, {0, 511, 511, 0, 0, 0, 0, 0}},
        {"bytes of word 3, lowest first; the top byte is not coded", {0, 0, 0, 0x01020304, 0, 0}, {0, 0, 0, 4, 3, 2, 0, 0}},
        {"words 4 and 5 land in rows 7 and 6", {0, 0, 0, 0, 200, 7}, {0, 0, 0, 0, 0, 0, 7, 200}},
        {"a negative word 3 is taken bitwise", {0, 0, 0, -1, -3, -2}, {0, 0, 0, 255, 255, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeaderSymbols(c.row), c.symbols);
        const HeaderHistograms counted = CountInChunks({c.row}, {1});
        for (uint32_t k = 0; k < HEADER_SYMBOL_COUNT; ++k) {
            for (uint32_t v = 0; v < HISTOGRAM_BINS; ++v) {
                // With one row counted, a symbol's histogram is 1 at its value, e.g. symbol 1 of
                // the clamping case at bin 511, and 0 at the other 511 bins.
                ASSERT_EQ(counted[k * 512 + v], v == c.symbols[k] ? 1 : 0) << "symbol " << k << " value " << v;
            }
        }
    }
}

// Splitting 3000 rows as 1234 + 1766 must count exactly as one chunk of 3000 and as the CPU
// reference.
TEST_F(HeaderEntropyTest, OneChunkCountsAsTwo)
{
    const std::vector<SpatialBlockRow> rows = RandomRows(3000, 17);
    const HeaderHistograms whole = CountInChunks(rows, {3000});
    EXPECT_EQ(whole, MakeHeaderHistograms(rows));
    EXPECT_EQ(CountInChunks(rows, {1234, 1766}), whole);
}

TEST_F(HeaderEntropyTest, CountStopsAtTheChunkSize)
{
    // Rows beyond element 1 of the chunk scalars are not counted.
    const std::vector<SpatialBlockRow> rows = RandomRows(10, 4);
    KernixBackend& backend = Backend();
    std::vector<int32_t> words;
    for (const SpatialBlockRow& row : rows) {
        words.insert(words.end(), row.begin(), row.end());
    }
    KXTensor chunk = Upload(words, {10, 6});
    // The chunk holds 10 rows but the count says 6, so only the first 6 rows may reach the
    // histograms.
    KXTensor scalars = Upload(std::vector<int32_t>{0, 6, 0}, {3});
    KXTensor histograms = KXCreateHeaderHistograms(Context());
    KXAccumulateHeaderHistograms(Context(), chunk, scalars, histograms);
    EXPECT_EQ(Download<int32_t>(histograms),
              MakeHeaderHistograms(std::vector<SpatialBlockRow>(rows.begin(), rows.begin() + 6)));
    for (KXTensor tensor : {chunk, scalars, histograms}) {
        backend.FreeTensor(tensor);
    }
}

TEST_F(HeaderEntropyTest, EntropiesOfKnownHistograms)
{
    // All blocks alike: every entropy is the floor 1.0.
    const std::vector<SpatialBlockRow> same(100, SpatialBlockRow{3, 4, 5, 6, 7, 8});
    // Exact equality holds because the floor value 1.0 is returned as it is.
    for (float entropy : Entropies(MakeHeaderHistograms(same), 100)) {
        EXPECT_EQ(entropy, 1.0f);
    }

    // Word 0 spread evenly over 512 values: just under 9 bits for symbol 0.
    std::vector<SpatialBlockRow> spread;
    for (int32_t x = 0; x < 512; ++x) {
        spread.push_back({x, 4, 5, 6, 7, 8});
    }
    // The block count passed, 512, matches the number of rows, one per bin of symbol 0.
    const auto spreadEntropies = Entropies(MakeHeaderHistograms(spread), 512);
    EXPECT_LT(spreadEntropies[0], 9.0f);
    EXPECT_GT(spreadEntropies[0], 9.0f - 1e-5f);
    for (uint32_t k = 1; k < HEADER_SYMBOL_COUNT; ++k) {
        // The other symbols are constant over all 512 rows, so they stay at the floor.
        EXPECT_EQ(spreadEntropies[k], 1.0f) << k;
    }

    // Random histograms against the reference; lavapipe's log2 is a few units in the last place off.
    const std::vector<SpatialBlockRow> rows = RandomRows(5000, 23);
    const HeaderHistograms histograms = MakeHeaderHistograms(rows);
    const auto expected = HeaderEntropies(histograms, 5000);
    const auto gpu = Entropies(histograms, 5000);
    for (uint32_t k = 0; k < HEADER_SYMBOL_COUNT; ++k) {
        // The tolerance is relative, 4e-6 times the expected entropy, to cover the GPU's log2
        // differences.
        EXPECT_NEAR(gpu[k], expected[k], 4e-6f * expected[k]) << k;
    }
}

// EstimateHeaderEntropy runs the whole flow over two chunks; the expected bits are the entropies
// of one histogram built from all 700 rows.
TEST_F(HeaderEntropyTest, EstimateSumsTheEntropiesOfAllChunks)
{
    const std::vector<SpatialBlockRow> rows = RandomRows(700, 31);
    std::vector<SpatialBlockInfo> blocks;
    for (const SpatialBlockRow& row : rows) {
        blocks.push_back({row[0], row[1], row[2], row[3], row[4], row[5]});
    }
    const std::vector<BlockChunk> chunks = {{0, 0, 250, 0}, {250, 0, 450, 0}};
    KernixBackend& backend = Backend();
    // Elements 0 and 2 hold marker values 11 and 13; afterwards only element 1 may differ, set to
    // the 700 blocks.
    KXTensor scalars = Upload(std::vector<int32_t>{11, 0, 13}, {3});
    const float bits = EstimateHeaderEntropy(backend, Context(), blocks.data(), chunks, scalars, blocks.size());

    float expected = 0.0f;
    for (float entropy : HeaderEntropies(MakeHeaderHistograms(rows), 700)) {
        expected += entropy;
    }
    EXPECT_NEAR(bits, expected, 4e-6f * expected);
    EXPECT_EQ(Download<int32_t>(scalars), (std::vector<int32_t>{11, 700, 13}));
    backend.FreeTensor(scalars);
    // Once the test frees its scalars, no tensors remain live, so the estimate released every
    // tensor it allocated.
    EXPECT_EQ(backend.LiveTensorCount(), 0u);
}

// With no blocks the estimate returns 0 without touching the scalars, leaving the 5 in element 1.
TEST_F(HeaderEntropyTest, FrameWithoutSpatialBlocksCostsNothingAndNeverDividesByZero)
{
    KernixBackend& backend = Backend();
    KXTensor scalars = Upload(std::vector<int32_t>{0, 5, 0}, {3});
    EXPECT_EQ(EstimateHeaderEntropy(backend, Context(), nullptr, {}, scalars, 0), 0.0f);
    EXPECT_EQ(Download<int32_t>(scalars), (std::vector<int32_t>{0, 5, 0}));
    backend.FreeTensor(scalars);
    // The kernel itself reads no count as no probabilities: every entropy is the floor.
    for (float entropy : Entropies(HeaderHistograms(8 * 512, 0), 0)) {
        EXPECT_EQ(entropy, 1.0f);
    }
}

// A chunk with five words per row must be rejected by the shape check before the kernel runs, so
// the histograms stay all zero.
TEST_F(HeaderEntropyTest, RowsOfFiveColumnsFailBeforeAnyDispatch)
{
    KernixBackend& backend = Backend();
    KXTensor chunk = Upload(std::vector<int32_t>(20, 1), {4, 5});
    KXTensor scalars = Upload(std::vector<int32_t>{0, 4, 0}, {3});
    KXTensor histograms = KXCreateHeaderHistograms(Context());
    try {
        KXAccumulateHeaderHistograms(Context(), chunk, scalars, histograms);
        ADD_FAILURE() << "five columns accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid shape for dimension 1 in id_417. Expected 6, got 5");
    }
    EXPECT_EQ(Download<int32_t>(histograms), HeaderHistograms(8 * 512, 0));
    for (KXTensor tensor : {chunk, scalars, histograms}) {
        backend.FreeTensor(tensor);
    }
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
