// The same layout rows compiled as C++ and compared with what the C compiler made of them.
#include <cstring>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <Velmar/VelmarCompressionTypes.h>
#include <Velmar/VelmarRHI.h>
#if __has_include(<Velmar/VelmarStreams.h>)
#include <Velmar/VelmarStreams.h>
#endif

#include "AbiLayout.h"

using namespace Velmar::RHI;
using namespace Velmar::QM::Compression;

// Passed or returned by value across the C boundary.
static_assert(std::is_trivially_copyable_v<BufferViewDesc>);
static_assert(std::is_trivially_copyable_v<TimestampCalibrationInfo>);
static_assert(std::is_trivially_copyable_v<Version>);
// FrameMapping is asserted only here; the test at the end of the file repeats the other three and
// adds a standard-layout check on RHIRuntimeVT.
static_assert(std::is_trivially_copyable_v<FrameMapping>);

namespace {
// The same row file as the C translation unit, so offsetof and sizeof are evaluated by the C++
// compiler and the two arrays line up row for row.
const AbiRow g_cppRows[] = {
#include "AbiLayoutRows.inc"
};
} // namespace

// Given C linkage so that it matches the extern "C" declaration in AbiLayout.h and links the same
// way as AbiRowsAsC.
extern "C" const AbiRow* AbiRowsAsCpp(size_t* count)
{
    *count = sizeof(g_cppRows) / sizeof(g_cppRows[0]);
    return g_cppRows;
}

namespace {

// A row for a whole record carries "(record)" as its field and 0 as both offsets, so only its size
// is really compared; the trace labels a failure as, for example, "C11 BufferViewDesc.type".
void ExpectRowsMatch(const AbiRow* rows, size_t count, const char* language)
{
    for (size_t i = 0; i < count; ++i) {
        const AbiRow& row = rows[i];
        SCOPED_TRACE(std::string(language) + " " + row.record + "." + row.field);
        EXPECT_EQ(row.offset, row.expectedOffset);
        EXPECT_EQ(row.size, row.expectedSize);
    }
}

TEST(RHIAbi, RecordLayoutsAsC11)
{
    size_t count = 0;
    const AbiRow* rows = AbiRowsAsC(&count);
    // A zero count would let the loop pass without checking anything.
    ASSERT_GT(count, 0u);
    ExpectRowsMatch(rows, count, "C11");
}

TEST(RHIAbi, RecordLayoutsAsCpp)
{
    size_t count = 0;
    const AbiRow* rows = AbiRowsAsCpp(&count);
    ExpectRowsMatch(rows, count, "C++");
}

TEST(RHIAbi, CAndCppAgreeRowByRow)
{
    size_t cCount = 0;
    size_t cppCount = 0;
    const AbiRow* c = AbiRowsAsC(&cCount);
    const AbiRow* cpp = AbiRowsAsCpp(&cppCount);
    // The counts must agree before both arrays are indexed with the same i.
    ASSERT_EQ(cCount, cppCount);
    for (size_t i = 0; i < cCount; ++i) {
        SCOPED_TRACE(std::string(c[i].record) + "." + c[i].field);
        // Rows are compared with each other as well as with the pinned values, so a case where the
        // two compilers disagree is reported at the row where it happens.
        EXPECT_STREQ(c[i].record, cpp[i].record);
        EXPECT_EQ(c[i].offset, cpp[i].offset);
        EXPECT_EQ(c[i].size, cpp[i].size);
    }
}

// Records that cross the boundary by value must stay plain bytes for both compilers.
TEST(RHIAbi, ByValueRecordsAreTriviallyCopyable)
{
    static_assert(std::is_trivially_copyable_v<BufferViewDesc>);
    static_assert(std::is_trivially_copyable_v<TimestampCalibrationInfo>);
    static_assert(std::is_trivially_copyable_v<Version>);
    static_assert(std::is_standard_layout_v<RHIRuntimeVT>);

    BufferViewDesc view{};
    view.type = BufferViewType::Formatted;
    view.format = BufferViewFormat::Float16;
    uint64_t bits = 0;
    std::memcpy(&bits, &view, sizeof(bits));
    // The expected value 0x0000000200000001 puts type in the low four bytes with value 1 and
    // format in the next four with value 2, as a little-endian read gives them; the test thus pins
    // Formatted to 1, Float16 to 2 and format to offset 4.
    EXPECT_EQ(bits, (uint64_t{2} << 32) | 1u);
}

} // namespace
