/*
 * Tests the packed integer streams that store each value in a fixed number of bits, in a plain
 * form and a zero-run form. Golden cases pin exact bytes for both writers and check that the
 * zero-run size estimate equals what the writer produced. They also read the bytes back from a
 * stream with extra bytes after them, so each reader must stop at its own end. A seeded sweep over
 * widths 1 to 32 checks estimate and round trip together, and broken inputs must make both readers
 * return false. BitLength, CalculateBitsPerElement and BitsToBytes are checked on edge values.
 */
#include "Packed/PackedEncoding.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

// One fixed encoding: which writer to use, the bit width, the values and the exact bytes expected.
struct GoldenCase {
    const char* name;
    bool zeroRun;
    uint32_t width;
    std::vector<uint32_t> values;
    std::string bytes;
};

// Returns 0, 1, ..., count-1.
std::vector<uint32_t> Iota(uint32_t count)
{
    std::vector<uint32_t> values(count);
    std::iota(values.begin(), values.end(), 0u);
    return values;
}

// Builds the bytes for 0..511 at width 9 with the writer under test. Width9Iota therefore checks
// the reader and byte count rather than a fixed table, and Width9IotaStartsWithKnownBytes pins the
// first bytes.
std::string IotaWidth9Bytes()
{
    VectorOStream out;
    const auto values = Iota(512);
    WritePackedStream(&out, values.data(), values.size(), 9);
    return out.bytes;
}

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class PackedGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(PackedGolden, WritesExactBytesEstimatesThemAndReadsBack)
{
    const GoldenCase& c = GetParam();
    VectorOStream out;
    const uint32_t written = c.zeroRun ? WriteZeroRunPackedStream(&out, c.values.data(), c.values.size(), c.width)
                                       : WritePackedStream(&out, c.values.data(), c.values.size(), c.width);
    EXPECT_EQ(out.bytes, c.bytes);
    EXPECT_EQ(written, c.bytes.size());
    if (c.zeroRun) {
        EXPECT_EQ(EstimateZeroRunPackedSize(c.values.data(), c.values.size(), c.width), c.bytes.size());
    }

    // The appended tail shows whether a reader stops at the last byte of its stream or runs past
    // it.
    StringIStream in(c.bytes + "tail");
    std::vector<uint32_t> read;
    uint64_t consumed = 0;
    const bool ok = c.zeroRun ? ReadZeroRunPackedStream(in.get(), read, c.values.size(), c.width, &consumed)
                              : ReadPackedStream(in.get(), read, c.values.size(), c.width, &consumed);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read, c.values);
    EXPECT_EQ(consumed, c.bytes.size());
    EXPECT_EQ(in->tellg(), c.bytes.size()) << "a reader consumes exactly its own bytes";
}

// Width 0 writes nothing for zero values, width 32 stores each value in four bytes, and an empty
// value list writes no bytes.
INSTANTIATE_TEST_SUITE_P(Cases, PackedGolden, testing::Values(
    GoldenCase{"Width2", false, 2, {1, 2, 3}, Bytes({0x39})},
    GoldenCase{"Width9Iota", false, 9, Iota(512), IotaWidth9Bytes()},
    GoldenCase{"Width0", false, 0, {0, 0, 0}, ""},
    GoldenCase{"Width32", false, 32, {0xFFFFFFFFu, 1}, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0})},
    GoldenCase{"ZeroRunWidth3", true, 3, {5, 0, 0, 0, 3}, Bytes({0xC5, 0x06})},
    GoldenCase{"ZeroRunWidth2NineZeros", true, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, Bytes({0x31, 0xB3})},
    GoldenCase{"ZeroRunWidth1", true, 1, {1, 0, 0, 0}, Bytes({0x55})},
    GoldenCase{"ZeroRunOnlyZerosWidth0", true, 0, {0, 0, 0, 0}, ""},
    GoldenCase{"ZeroRunExactlyLongestRun", true, 2, {0, 0, 0}, Bytes({0x0C})},
    GoldenCase{"ZeroRunLongestRunPlusOne", true, 2, {0, 0, 0, 0}, Bytes({0x4C})},
    GoldenCase{"ZeroRunEmpty", true, 5, {}, ""}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(PackedEncoding, Width9IotaStartsWithKnownBytes)
{
    const std::string bytes = IotaWidth9Bytes();
    // 512 values of 9 bits each make 4608 bits, which is 576 bytes.
    ASSERT_EQ(bytes.size(), 576u);
    EXPECT_EQ(bytes.substr(0, 4), Bytes({0x00, 0x02, 0x08, 0x18}));
}

TEST(PackedEncoding, BitLengthAndWidth)
{
    // BitLength counts bits up to the highest set one and gives 0 for 0: 511 needs 9 bits and 512
    // needs 10.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {511, 9}, {512, 10}, {0xFFFFFFFFu, 32}};
    for (auto [value, bits] : cases)
        EXPECT_EQ(BitLength(value), bits) << value;
    const uint32_t values[] = {3, 17, 4};
    // A list's width is set by its largest value: 17 needs 5 bits, and 3 and 4 fit within that. An
    // empty list needs 0.
    EXPECT_EQ(CalculateBitsPerElement(values, 3), 5u);
    EXPECT_EQ(CalculateBitsPerElement(values, 0), 0u);
    EXPECT_EQ(BitsToBytes(4608), 576u);
    // BitsToBytes rounds up, so 9 bits take 2 bytes.
    EXPECT_EQ(BitsToBytes(9), 2u);
    EXPECT_EQ(BitsToBytes(0), 0u);
}

// Random lists of every width, mostly zeros as Huffman tree words are: the estimate must equal the
// bytes written, or the encoder's frame offsets would be wrong.
TEST(PackedEncoding, ZeroRunEstimateMatchesWriterAndRoundTrips)
{
    std::mt19937 random(1234);
    for (uint32_t width = 1; width <= 32; ++width) {
        for (int trial = 0; trial < 20; ++trial) {
            // Up to 299 values per trial; the fixed seed 1234 makes every run use the same lists.
            std::vector<uint32_t> values(random() % 300);
            // Computed in 64 bits so that width 32 does not shift a 32-bit one out of range.
            // random() % maxValue + 1 then gives a nonzero value that fits the width, used for
            // about one element in four.
            const uint64_t maxValue = (uint64_t{1} << width) - 1;
            for (auto& v : values)
                v = random() % 4 == 0 ? static_cast<uint32_t>(random() % maxValue + 1) : 0;
            VectorOStream out;
            const uint32_t written = WriteZeroRunPackedStream(&out, values.data(), values.size(), width);
            ASSERT_EQ(written, out.bytes.size());
            ASSERT_EQ(EstimateZeroRunPackedSize(values.data(), values.size(), width), written) << "width " << width;

            StringIStream in(out.bytes);
            std::vector<uint32_t> read;
            ASSERT_TRUE(ReadZeroRunPackedStream(in.get(), read, values.size(), width));
            ASSERT_EQ(read, values);
        }
    }
}

// An input each reader must reject: the writer form, the width, the element count asked for and
// the bytes available.
struct BrokenStreamCase {
    const char* name;
    bool zeroRun;
    uint32_t width;
    uint64_t count;
    std::string bytes;
};

void PrintTo(const BrokenStreamCase& c, std::ostream* os) { *os << c.name; }

class PackedBrokenInput : public testing::TestWithParam<BrokenStreamCase> {};

TEST_P(PackedBrokenInput, ReportsFailureInsteadOfAsserting)
{
    const BrokenStreamCase& c = GetParam();
    StringIStream in(c.bytes);
    std::vector<uint32_t> read;
    const bool ok = c.zeroRun ? ReadZeroRunPackedStream(in.get(), read, c.count, c.width)
                              : ReadPackedStream(in.get(), read, c.count, c.width);
    EXPECT_FALSE(ok);
    // Even on failure the reader must not leave more values than were asked for.
    EXPECT_LE(read.size(), c.count);
}

// Covers a stream too short for its count, a count far beyond the bytes present, set bits in the
// last byte's padding and a width above 32. For the zero-run form it covers a run of length zero,
// a run that passes the element count, input that ends inside a pair and set padding bits.
INSTANTIATE_TEST_SUITE_P(Cases, PackedBrokenInput, testing::Values(
    BrokenStreamCase{"StreamEndsEarly", false, 8, 2, Bytes({7})},
    BrokenStreamCase{"HugeCountOnShortStream", false, 16, 0xFFFFFFFFull, Bytes({1, 2, 3})},
    BrokenStreamCase{"NonZeroPadding", false, 3, 1, Bytes({0xFF})},
    BrokenStreamCase{"WidthAbove32", false, 33, 1, std::string(8, '\x01')},
    BrokenStreamCase{"ZeroRunOfLengthZero", true, 2, 1, Bytes({0x00})},
    BrokenStreamCase{"ZeroRunPastElementCount", true, 2, 2, Bytes({0x0C})},
    BrokenStreamCase{"ZeroRunStreamEndsInsidePair", true, 8, 1, Bytes({0x00})},
    BrokenStreamCase{"ZeroRunNonZeroPadding", true, 3, 1, Bytes({0xC5})}),
    [](const testing::TestParamInfo<BrokenStreamCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::Test
