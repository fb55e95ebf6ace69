// The runtime's rules without a GPU: group counts, allocation shapes, tensor checks, reshapes, and what a
// program's dispatch hands the backend.
#include "Runtime/KernixProgramContext.h"

#include "Support/ErrorOf.h"
#include "Support/ProgramScriptRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {
namespace {

using ::testing::HasSubstr;

using Tests::ErrorOf;

// Builds a tensor record directly from a shape and a format, with no allocation; the buffer stays
// null unless one is given.
KXTensor Tensor(std::vector<uint64_t> shape, KXDataFormat format, KXBuffer* buffer = nullptr)
{
    KXTensor tensor;
    tensor.buffer = buffer;
    tensor.format = format;
    tensor.dimensionCount = shape.size();
    for (size_t d = 0; d < shape.size(); ++d) {
        tensor.shape[d] = shape[d];
    }
    return tensor;
}

struct GroupCountCase {
    std::vector<uint64_t> shape;
    std::vector<uint64_t> groupShape;
    uint64_t groups;
};

TEST(KXGroupCount, FollowsTheLeadingExtentsAndTheCeilingsInnermostFirst)
{
    // Group entries pair with the shape's extents innermost first, and uncovered leading extents
    // multiply whole. For example, {14,1024,4} with {4,8,8} gives
    // ceil(4/4)·ceil(1024/8)·ceil(14/8) = 1·128·2 = 256. An empty shape yields the empty product,
    // 1.
    const GroupCountCase cases[] = {
        {{8, 512}, {16, 8}, 32},         // ceil(512 / 16) x ceil(8 / 8)
        {{3, 5}, {4}, 6},                // leading 3 x ceil(5 / 4)
        {{7, 512}, {256}, 14},           // [n, 512] in groups of 256: n x 2
        {{4, 6}, {2, 4}, 3},             // as many entries as the shape, no leading factor: ceil(6 / 2) x ceil(4 / 4)
        {{5, 9, 8, 8}, {8, 8, 8}, 5 * 2}, // [P, N, 8, 8] with [8, 8, 8]: P x ceil(N / 8)
        {{14, 1024, 4}, {4, 8, 8}, 256},
        {{1}, {256}, 1},
        {{}, {}, 1},
        {{70000 * 256}, {256}, 70000},
    };
    for (const GroupCountCase& c : cases) {
        EXPECT_EQ(KXGroupCount(c.shape, c.groupShape), c.groups) << ::testing::PrintToString(c.shape) << " / "
                                                                 << ::testing::PrintToString(c.groupShape);
    }
}

// The three refusals are: more group entries than extents, a zero group entry, and a count of
// 2^40·2^40 = 2^80 that overflows 64 bits.
TEST(KXGroupCount, RefusesGroupShapesItCannotCount)
{
    EXPECT_THAT(ErrorOf([] { KXGroupCount({8}, {8, 8}); }), HasSubstr("Invalid group shape"));
    EXPECT_THAT(ErrorOf([] { KXGroupCount({8, 8}, {0}); }), HasSubstr("Invalid group shape"));
    EXPECT_THAT(ErrorOf([] { KXGroupCount({uint64_t(1) << 40, uint64_t(1) << 40}, {1}); }),
                HasSubstr("does not fit"));
}

// Recorded dispatch lines name kernels by their numeric ID.
std::string Id(KXKernelID kernel)
{
    return std::to_string(static_cast<uint64_t>(kernel));
}

TEST(KXProgramContext, AllocationRefusesTheFirstZeroExtent)
{
    Tests::ProgramScriptRecorder recorder;
    KXProgramContext& context = recorder.Context();
    // The error names the first zero extent, dimension 1 here. In the next case it is dimension 0,
    // even though later extents are zero as well.
    EXPECT_EQ(ErrorOf([&] { context.Allocate("id_9", {4, 0}, KXFloat32); }),
              "Invalid shape on dimension 1 for id_9. Expected positive integer, got 0");
    EXPECT_EQ(ErrorOf([&] { context.Allocate("m0", {0, 0, 3}, KXInt32); }),
              "Invalid shape on dimension 0 for m0. Expected positive integer, got 0");
    // A refused allocation records nothing.
    EXPECT_TRUE(recorder.Lines().empty());

    const KXTensor tensor = context.Allocate("id_10", {2, 8, 8, 8}, KXFloat32);
    EXPECT_EQ(recorder.Lines(), std::vector<std::string>{"allocate id_10 [2, 8, 8, 8] Float"});
    EXPECT_EQ(tensor.dimensionCount, 4u);
    EXPECT_EQ(tensor.shape[0], 2u);
}

TEST(KXProgramContext, DispatchBindsBothListsInOrderAndAppendsTheGroupOffset)
{
    Tests::ProgramScriptRecorder recorder;
    KXProgramContext& context = recorder.Context();
    // The tensors are recorder inputs, so their names a, b and c appear in the dispatch lines.
    const KXTensor ta = recorder.Input("a", {1}, KXFloat32), tb = recorder.Input("b", {1}), tc = recorder.Input("c", {1});

    context.BeginRegion("id_0");
    // The first list binds before the second, giving (a, b, c). The uniforms 7 and 9 are followed
    // by the group offset 0.
    context.Dispatch(KXKernelID::DivideByQuantisationStep, {ta}, {tb, tc}, {7, 9}, {3, 8, 8, 8});
    context.Dispatch(KXKernelID::ClearMagnitudes, {tc}, {}, {}, {512});
    context.EndRegion("id_252");

    // Even without uniform words a dispatch carries the offset, so the constant buffer is always written;
    // the reserved words stay 0 (the recorder would show them).
    EXPECT_EQ(recorder.Lines(),
              (std::vector<std::string>{"begin id_0",
                                        "dispatch " + Id(KXKernelID::DivideByQuantisationStep) +
                                            " (a, b, c) uniforms (7, 9, 0) groups 3",
                                        "dispatch " + Id(KXKernelID::ClearMagnitudes) + " (c) uniforms (0) groups 2",
                                        "end id_252"}));
}

// Default callbacks have no region entry; the test passes as long as begin and end return without
// throwing.
TEST(KXProgramContext, RegionsWithoutAnEntryAreSkipped)
{
    KXRuntimeCallbacks callbacks;
    KXProgramContext context(callbacks);
    context.BeginRegion("id_0");
    context.EndRegion("id_0");
}

// An empty error means the check must pass.
struct CheckCase {
    const char* what;
    KXTensor tensor;
    std::vector<uint64_t> expectedShape;
    KXDataFormat expectedFormat;
    std::string error;
};

TEST(KXCheckTensor, ChecksFormatThenDimensionsThenEachExtent)
{
    // The check order is: format first, so a one-element tensor still fails on type; then the
    // dimension count; then extents in order, reporting only the first mismatch. A 16-bit Float
    // fails even though both names print as Float. A zero extent never passes, even when zero is
    // expected.
    const CheckCase cases[] = {
        {"matching", Tensor({4, 6}, KXInt32), {4, 6}, KXInt32, ""},
        {"type", Tensor({4, 6}, KXInt32), {4, 6}, KXFloat32, "Invalid type for id_2. Expected Float, got Int"},
        {"size only", Tensor({4}, {KXType::Float, 16}), {4}, KXFloat32, "Invalid type for id_2. Expected Float, got Float"},
        {"format before shape", Tensor({1}, KXUint32), {4, 6}, KXInt32, "Invalid type for id_2. Expected Int, got Uint"},
        {"dimensions", Tensor({24}, KXInt32), {4, 6}, KXInt32, "Invalid number of dimensions for id_2. Expected 2, got 1"},
        {"first failing extent", Tensor({5, 5}, KXInt32), {4, 6}, KXInt32,
         "Invalid shape for dimension 0 in id_2. Expected 4, got 5"},
        {"rows of five", Tensor({9, 5}, KXInt32), {9, 6}, KXInt32, "Invalid shape for dimension 1 in id_2. Expected 6, got 5"},
        {"expected zero never passes", Tensor({0, 6}, KXInt32), {0, 6}, KXInt32,
         "Invalid shape for dimension 0 in id_2. Expected 0, got 0"},
        {"no dimensions", Tensor({}, KXFloat32), {}, KXFloat32, ""},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(ErrorOf([&] { KXCheckTensor(c.tensor, "id_2", c.expectedShape, c.expectedFormat); }), c.error)
            << c.what;
    }
}

// The view shares the source's buffer and leaves the source's shape untouched; 3·8·8·8 = 1536 =
// 3·512.
TEST(KXReshape, GivesANewShapeOnTheSameBufferWhenTheCountsAgree)
{
    KXBuffer record;
    const KXTensor source = Tensor({3, 8, 8, 8}, KXFloat32, &record);
    const KXTensor view = KXReshape(source, "id_61", {3, 512}, KXFloat32);
    EXPECT_EQ(view.buffer, &record);
    EXPECT_EQ(view.dimensionCount, 2u);
    EXPECT_EQ(view.shape[0], 3u);
    EXPECT_EQ(view.shape[1], 512u);
    EXPECT_EQ(source.dimensionCount, 4u);

    const KXTensor asInt = KXReshape(Tensor({4}, KXInt32, &record), "id_1030", {4, 1}, KXInt32);
    EXPECT_EQ(asInt.format, KXInt32);

    EXPECT_EQ(ErrorOf([&] { KXReshape(Tensor({2, 4}, KXInt32, &record), "v", {2, 3}, KXInt32); }),
              "Cannot reshape v, expected 6 elements, while input has 8");
    // An empty target shape counts as 1 element, so it fails against 8.
    EXPECT_EQ(ErrorOf([&] { KXReshape(Tensor({2, 4}, KXInt32, &record), "v", {}, KXInt32); }),
              "Cannot reshape v, expected 1 elements, while input has 8");
}

// Zero dimensions give the empty product, 1. 2·3·4 = 24 elements, times 4 bytes = 96. Both
// 2^40·2^30 and 2^62·4 overflow 64 bits, so each result saturates to UINT64_MAX.
TEST(KXElementCount, MultipliesTheExtentsAndSaturates)
{
    const uint64_t shape[] = {2, 3, 4};
    EXPECT_EQ(KXElementCount(shape, 3), 24u);
    EXPECT_EQ(KXElementCount(shape, 0), 1u);
    EXPECT_EQ(KXByteSize(shape, 3, KXFloat32), 96u);
    const uint64_t huge[] = {uint64_t(1) << 40, uint64_t(1) << 30};
    EXPECT_EQ(KXElementCount(huge, 2), UINT64_MAX);
    const uint64_t big[] = {uint64_t(1) << 62};
    EXPECT_EQ(KXByteSize(big, 1, KXFloat32), UINT64_MAX);
}

// The last two checks cover the type-name table, including its None entry.
TEST(KXClamp, ClampsSignedValues)
{
    EXPECT_EQ(KXClamp(-4, 0, 10), 0);
    EXPECT_EQ(KXClamp(14, 0, 10), 10);
    EXPECT_EQ(KXClamp(7, 0, 10), 7);
    EXPECT_EQ(KXMin(-3, 2), -3);
    EXPECT_EQ(KXMax(-3, 2), 2);
    EXPECT_EQ(KXTypeNames.at(KXType::Bool), "Bool");
    EXPECT_EQ(KXTypeNames.at(KXType::None), "None");
}

} // namespace
} // namespace Velmar::QM::Compression
