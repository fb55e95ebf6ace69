// Device-free rules of the Direct3D 12 runtime's views and descriptor heaps: how many elements a buffer
// view holds, and which descriptor a location names.
#include "D3D12BufferViews.h"
#include "D3D12/D3D12Resources.h"

#include <gtest/gtest.h>

#include <optional>

namespace Velmar::RHI::Tests {
namespace {

using APID3D12::D3D12DescriptorHeap;

// One case holds the buffer width in bytes, the view description and the status expected, plus the
// shape fields, which default to zero and are compared only on success.
struct ViewShapeCase {
    const char* name;
    uint64_t width;
    BufferViewDesc view;
    ReturnCode status;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t elements = 0;
    uint32_t stride = 0;
};

// Elements are the width divided by the element size, rounded down: 1024 / 2 = 512 for Float16,
// 1024 / 4 = 256 for Uint32, and 1024 / 12 = 85 with 4 bytes left over. A width of 2^35 bytes
// gives 2^34 Float16 elements, which does not fit in 32 bits.
TEST(D3D12BufferViewShape, ElementsComeFromTheWidth)
{
    BufferViewDesc typeZero{};
    BufferViewDesc typeThree{};
    typeThree.type = static_cast<BufferViewType>(3);
    BufferViewDesc formatThree = Formatted(static_cast<BufferViewFormat>(3));
    const ViewShapeCase cases[] = {
        {"Float16", 1024, Formatted(BufferViewFormat::Float16), VRHI_SUCCESS, DXGI_FORMAT_R16_FLOAT, 512, 0},
        {"Uint32", 1024, Formatted(BufferViewFormat::Uint32), VRHI_SUCCESS, DXGI_FORMAT_R32_UINT, 256, 0},
        {"Stride12", 1024, Structured(12), VRHI_SUCCESS, DXGI_FORMAT_UNKNOWN, 85, 12},
        {"StrideZero", 1024, Structured(0), VRHI_INVALID_ARGUMENT},
        {"StrideBeyondWidth", 256, Structured(260), VRHI_INVALID_ARGUMENT},
        {"ElementsBeyond32Bits", uint64_t(1) << 35, Formatted(BufferViewFormat::Float16), VRHI_INVALID_ARGUMENT},
        {"TypeZero", 1024, typeZero, VRHI_INVALID_ARGUMENT},
        {"TypeThree", 1024, typeThree, VRHI_INVALID_ARGUMENT},
        {"UnknownFormat", 1024, formatThree, VRHI_INVALID_ARGUMENT},
    };
    for (const ViewShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        APID3D12::D3D12BufferViewShape shape;
        // ASSERT ends the whole test at the first wrong status, since the shape fields of a
        // mismatched case would mean nothing.
        ASSERT_EQ(APID3D12::ShapeBufferView(c.width, c.view, shape), c.status);
        if (c.status == VRHI_SUCCESS) {
            EXPECT_EQ(shape.format, c.format);
            EXPECT_EQ(shape.elements, c.elements);
            EXPECT_EQ(shape.stride, c.stride);
        }
    }
}

// Sets whose largest bindings are 0, 7 and 2: they start at 0, 1 and 9, and the heap holds 12.
TEST(D3D12DescriptorLocation, IndexIsTheSetStartPlusTheOffsetWithinTheSet)
{
    D3D12DescriptorHeap heap;
    heap.setOffsets = {0, 1, 9};
    heap.descriptorCount = 12;
    struct Case {
        uint32_t set;
        uint32_t offset;
        std::optional<uint32_t> index;
    };
    // An offset must stay below the next set's start, or below descriptorCount for the last set:
    // set 1 offset 8 would reach 9, which is set 2's start, and set 2 offset 3 would reach 12. An
    // offset of 0xFFFFFFFF must not wrap round to a valid index.
    const Case cases[] = {
        {0, 0, 0u}, {0, 1, std::nullopt}, {1, 0, 1u}, {1, 3, 4u}, {1, 7, 8u}, {1, 8, std::nullopt},
        {2, 2, 11u}, {2, 3, std::nullopt}, {3, 0, std::nullopt}, {0xFFFFFFFF, 0, std::nullopt},
        {1, 0xFFFFFFFF, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " offset " << c.offset);
        // The location also points at the heap, which is passed to FindDescriptorIndex as well.
        const DescriptorLocation location{c.set, c.offset, &heap};
        EXPECT_EQ(APID3D12::FindDescriptorIndex(heap, location), c.index);
    }

    // A heap without sets has no location.
    D3D12DescriptorHeap empty;
    const DescriptorLocation first{0, 0, &empty};
    EXPECT_EQ(APID3D12::FindDescriptorIndex(empty, first), std::nullopt);
}

} // namespace
} // namespace Velmar::RHI::Tests
