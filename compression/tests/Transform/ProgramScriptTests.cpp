// The programs as call scripts: regions, checks, reads, allocations, dispatches and frees, in order,
// recorded through a callback table without a GPU.
#include "Transform/BlockTransformProgram.h"
#include "Transform/CoefficientOrderPrograms.h"
#include "Transform/HeaderEntropyPrograms.h"

#include "Support/ProgramScriptRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression::Tests {
namespace {

// Kernel IDs are written into the recorded lines as decimal numbers, so expected lines are built
// the same way.
std::string Id(KXKernelID kernel)
{
    return std::to_string(static_cast<uint64_t>(kernel));
}

// The recorded script must match line for line: one read of the count, temporaries sized by the
// 20-block batch, each dispatch with its tensors, uniforms and group count, and every temporary
// freed.
TEST(ProgramScript, TransformBlocks)
{
    // N = 30 blocks of room, n = 20 in the batch, two channels (M = 18).
    ProgramScriptRecorder recorder(20);
    KXProgramContext& context = recorder.Context();
    KXTransformBlocks(context, recorder.Input("voxels", {30, 8, 8, 8}, KXFloat32), recorder.Input("count", {1}),
                      recorder.Input("channels", {30}), recorder.Input("parameters", {18}, KXFloat32),
                      recorder.Input("coefficients", {30, 8, 8, 8}), recorder.Input("exponents", {30}));
    // Buffers used only to find the block maximum are freed right after PrepareBlockValues, and
    // each later temporary right after the dispatch that last reads it.
    const std::vector<std::string> expected = {
        "begin id_0",
        "read count[0]",
        "allocate id_9 [20, 8, 8, 8] Float",
        "allocate id_10 [20, 8, 8, 8] Float",
        "allocate id_11 [20, 8, 8, 8] Float",
        "dispatch " + Id(KXKernelID::NormalizeAndPowerCurve) +
            " (id_10, id_11, parameters, voxels, count, channels) uniforms (30, 18, 0) groups 3",
        "allocate id_62 [20] Float",
        "dispatch " + Id(KXKernelID::BlockMaximum) + " (id_62, count, id_11) uniforms (0) groups 1",
        "dispatch " + Id(KXKernelID::PrepareBlockValues) +
            " (id_9, parameters, count, channels, id_10, id_11, id_62) uniforms (30, 18, 0) groups 3",
        "free id_62",
        "free id_11",
        "free id_10",
        "allocate id_96 [20, 8, 8, 8] Float",
        "dispatch " + Id(KXKernelID::ForwardDct) + " (id_96, count, id_9) uniforms (0) groups 20",
        "free id_9",
        "allocate id_215 [20, 8, 8, 8] Float",
        "dispatch " + Id(KXKernelID::DivideByQuantisationStep) +
            " (id_215, parameters, count, channels, id_96) uniforms (30, 18, 0) groups 20",
        "free id_96",
        "dispatch " + Id(KXKernelID::BlockExponent) + " (exponents, count, id_215) uniforms (30, 0) groups 1",
        "dispatch " + Id(KXKernelID::CompandAndRound) +
            " (coefficients, exponents, parameters, count, channels, id_215) uniforms (30, 18, 0) groups 20",
        "free id_215",
        "end id_252",
    };
    EXPECT_EQ(recorder.Lines(), expected);
}

// A channel shape that disagrees with the voxel room fails before the count is read; a
// two-dimensional parameter tensor fails only after it.
TEST(ProgramScript, TransformChecksRunBeforeAndAfterTheCountIsRead)
{
    struct Case {
        std::vector<uint64_t> channelShape;
        std::vector<uint64_t> parameterShape;
        const char* error;
        bool countRead;
    };
    const Case cases[] = {
        {{31}, {18}, "Invalid shape for dimension 0 in id_4. Expected 30, got 31", false},
        {{30}, {18, 1}, "Invalid number of dimensions for id_6. Expected 1, got 2", true},
    };
    for (const Case& c : cases) {
        ProgramScriptRecorder recorder(20);
        try {
            KXTransformBlocks(recorder.Context(), recorder.Input("voxels", {30, 8, 8, 8}, KXFloat32),
                              recorder.Input("count", {1}), recorder.Input("channels", c.channelShape),
                              recorder.Input("parameters", c.parameterShape, KXFloat32),
                              recorder.Input("coefficients", {30, 8, 8, 8}), recorder.Input("exponents", {30}));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        // In both cases the script ends at the failing check, with no allocation, dispatch or end
        // recorded.
        std::vector<std::string> expected = {"begin id_0"};
        if (c.countRead) {
            expected.push_back("read count[0]");
        }
        EXPECT_EQ(recorder.Lines(), expected) << c.error;
    }
}

// Three separate programs in sequence: clearing the histograms, accumulating 900 rows, computing
// the entropies.
TEST(ProgramScript, HeaderEntropyPrograms)
{
    ProgramScriptRecorder recorder(700);
    KXProgramContext& context = recorder.Context();
    const KXTensor histograms = KXCreateHeaderHistograms(context);
    const KXTensor scalars = recorder.Input("scalars", {3});
    // The accumulation program hands back the histograms it was given, so callers can keep using
    // one tensor.
    EXPECT_EQ(KXAccumulateHeaderHistograms(context, recorder.Input("rows", {900, 6}), scalars, histograms).buffer,
              histograms.buffer);
    KXComputeHeaderEntropy(context, histograms, scalars);
    const std::vector<std::string> expected = {
        "begin id_410",
        "allocate m0 [8, 512] Int",
        "dispatch " + Id(KXKernelID::ClearHeaderHistograms) + " (m0) uniforms (0) groups 32",
        "end id_415",
        "begin id_416",
        "read scalars[1]",
        "dispatch " + Id(KXKernelID::AccumulateHeaderHistograms) + " (m0, rows, scalars) uniforms (900, 0) groups 3",
        "end id_431",
        "begin id_432",
        "allocate m0 [8] Float",
        "dispatch " + Id(KXKernelID::HeaderEntropy) + " (m0, scalars, m0) uniforms (0) groups 1",
        "end id_444",
    };
    EXPECT_EQ(recorder.Lines(), expected);
}

TEST(ProgramScript, CoefficientOrderPrograms)
{
    // The coefficient programs read no scalar on the host, so the recorder's value plays no part;
    // the room of 30 blocks reaches the accumulation as a uniform.
    ProgramScriptRecorder recorder(0);
    KXProgramContext& context = recorder.Context();
    const auto [accumulator, histograms] = KXCreateStatistics(context);
    EXPECT_EQ(histograms.shape[0], 14u);
    KXAccumulateCoefficientMagnitudes(context, recorder.Input("coefficients", {30, 8, 8, 8}),
                                      recorder.Input("count", {1}), accumulator);
    KXSortCoefficientOrder(context, accumulator);
    std::vector<std::string> expected = {
        "begin id_1104",
        "allocate id_1105 [512] Int",
        "dispatch " + Id(KXKernelID::ClearMagnitudes) + " (id_1105) uniforms (0) groups 2",
        "allocate m0 [14, 512] Int",
        "dispatch " + Id(KXKernelID::ClearSymbolHistograms) + " (m0) uniforms (0) groups 32",
        "end id_1114",
        "begin id_1115",
        "dispatch " + Id(KXKernelID::AccumulateMagnitudes) + " (id_1105, coefficients, count) uniforms (30, 0) groups 2",
        "end id_1128",
        "begin id_1129",
        "allocate id_1131 [512] Int",
        "dispatch " + Id(KXKernelID::IdentityOrder) + " (id_1131) uniforms (0) groups 2",
        "begin id_1135",
    };
    // The sort runs as 45 dispatches of the same kernel, each given its pass index as the first
    // uniform.
    for (int pass = 0; pass < 45; ++pass) {
        expected.push_back("dispatch " + Id(KXKernelID::SortOrderPass) + " (id_1131, id_1105) uniforms (" +
                           std::to_string(pass) + ", 0) groups 1");
    }
    // The inner end closes the pass block and the outer end closes the sort program.
    expected.push_back("end id_1156");
    expected.push_back("end id_1157");
    EXPECT_EQ(recorder.Lines(), expected);
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
