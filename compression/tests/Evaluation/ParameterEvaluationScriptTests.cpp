// The evaluation program's runtime calls, in order, against a recording callback table: allocations,
// views, dispatches (kernel, bindings, uniform words, group count) and frees.
#include "Evaluation/ParameterEvaluationProgram.h"

#include "Support/ProgramScriptRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {
namespace {

using Tests::ProgramScriptRecorder;

// Builds the expected text of a dispatch line: the word "dispatch", then the kernel enumerator
// cast to its number, then the bindings, uniforms and group count. The expectations can therefore
// name kernels while still matching a recorder that prints them as numbers.
std::string D(KXKernelID id, const std::string& rest)
{
    return "dispatch " + std::to_string(static_cast<uint64_t>(id)) + " " + rest;
}

// The whole recorded script must match line for line, including tensor names, allocation shapes,
// uniform words and group counts, so reordering a step or moving a free changes the result.
TEST(ParameterEvaluationProgram, CallsTheRuntimeInTheOrderOfTheScript)
{
    // N = 20 samples (G8 = 3, G16 = 2), P = 3 sets, Q = 18 (two channels).
    ProgramScriptRecorder recorder;
    // The inputs are 20 blocks of 8×8×8 voxels, one int channel index per block, 3 candidate rows
    // of 18 floats and 5 scalars.
    KXTensor voxels = recorder.Input("voxels", {20, 8, 8, 8}, KXFloat32);
    KXTensor channels = recorder.Input("channels", {20}, KXInt32);
    KXTensor sets = recorder.Input("sets", {3, 18}, KXFloat32);
    KXTensor scalars = recorder.Input("scalars", {5}, KXFloat32);
    KXProgramContext& context = recorder.Context();
    // The result is one score per candidate set, and it is the tensor allocated just before the
    // final EvalScore dispatch.
    const KXTensor scores = KXEvaluateParameterSets(context, voxels, channels, sets, scalars);
    EXPECT_EQ(recorder.NameOf(scores), "m0");
    EXPECT_EQ(scores.dimensionCount, 1u);
    EXPECT_EQ(scores.shape[0], 3u);

    using K = KXKernelID;
    // Each temporary is freed right after its last reader, for example id_508 after
    // EvalPrepareBlockValues and id_546 after EvalSoftQuantisation. The uniform order is not
    // uniform across kernels: per-sample kernels pass N=20 before P=3, while EvalDistortion and
    // EvalScore pass 3 before 20. The output m0 is allocated only immediately before EvalScore,
    // and the five per-set terms it reads are freed after it.
    const std::vector<std::string> expected{
        "begin id_445",
        "allocate id_452 [3, 20, 8, 8, 8] Float",
        "allocate id_453 [3, 20, 8, 8, 8] Float",
        "allocate id_454 [3, 20, 8, 8, 8] Float",
        D(K::EvalNormalizeAndPowerCurve, "(id_453, id_454, channels, voxels, sets) uniforms (20, 3, 18, 0) groups 9"),
        "allocate id_508 [3, 20] Float",
        D(K::EvalBlockMaximum, "(id_508, id_454) uniforms (20, 3, 0) groups 2"),
        D(K::EvalPrepareBlockValues, "(id_452, id_453, id_454, channels, sets, id_508) uniforms (20, 3, 18, 0) groups 9"),
        "free id_508", "free id_454", "free id_453",
        "allocate id_546 [3, 20, 8, 8, 8] Float",
        D(K::EvalForwardDct, "(id_546, id_452) uniforms (20, 3, 0) groups 60"),
        "allocate id_668 [3, 20] Int",
        D(K::EvalBlockExponent, "(id_668, id_546) uniforms (20, 3, 0) groups 2"),
        "allocate id_679 [3, 20, 8, 8, 8] Int",
        "allocate id_680 [3, 20, 8, 8, 8] Float",
        D(K::EvalSoftQuantisation, "(id_679, id_680, channels, sets, id_546, id_668) uniforms (20, 3, 18, 0) groups 9"),
        "free id_546",
        "allocate id_787 [3, 20, 8, 8, 8] Float",
        D(K::EvalInverseDct, "(id_787, id_680) uniforms (20, 3, 0) groups 60"),
        "free id_680",
        "allocate id_908 [3, 20, 8, 8] Float",
        D(K::EvalSquaredError, "(id_908, id_452, channels, sets, id_787) uniforms (20, 3, 18, 0) groups 9"),
        "free id_787", "free id_452",
        "allocate id_985 [3, 20, 8] Float",
        D(K::EvalRowSums, "(id_985, id_908) uniforms (20, 3, 0) groups 3"),
        "free id_908",
        "allocate id_994 [3, 20] Float",
        D(K::EvalBlockError, "(id_994, id_985) uniforms (20, 3, 0) groups 2"),
        "free id_985",
        "allocate id_1003 [3] Float",
        D(K::EvalDistortion, "(id_1003, id_994) uniforms (3, 20, 0) groups 1"),
        "free id_994",
        "allocate id_1010 [3, 255] Int",
        D(K::EvalClearSymbolHistogram, "(id_1010) uniforms (3, 0) groups 16"),
        D(K::EvalSymbolHistogram, "(id_1010, id_679) uniforms (20, 3, 0) groups 60"),
        "free id_679",
        "allocate id_1024 [3] Int",
        D(K::EvalNonZeroCount, "(id_1024, id_1010) uniforms (3, 0) groups 1"),
        "allocate id_1031 [3] Float",
        D(K::EvalSymbolLogSum, "(id_1031, id_1024, id_1010) uniforms (3, 0) groups 1"),
        "free id_1010",
        "allocate id_1040 [3, 256] Int",
        D(K::EvalClearLowByteHistogram, "(id_1040) uniforms (3, 0) groups 16"),
        D(K::EvalLowByteHistogram, "(id_1040, id_668) uniforms (20, 3, 0) groups 2"),
        "allocate id_1054 [3] Float",
        D(K::EvalLowByteLogSum, "(id_1054, id_1040) uniforms (3, 0) groups 1"),
        "free id_1040",
        "allocate id_1062 [3, 256] Int",
        D(K::EvalClearHighByteHistogram, "(id_1062) uniforms (3, 0) groups 16"),
        D(K::EvalHighByteHistogram, "(id_1062, id_668) uniforms (20, 3, 0) groups 2"),
        "free id_668",
        "allocate m0 [3] Float",
        D(K::EvalScore, "(m0, scalars, id_1031, id_1024, id_1003, id_1054, id_1062) uniforms (3, 20, 0) groups 1"),
        "free id_1062", "free id_1054", "free id_1031", "free id_1024", "free id_1003",
        "end id_1103",
    };
    // Comparing the whole vector makes a failure print both scripts, so the first differing line
    // is visible.
    EXPECT_EQ(recorder.Lines(), expected);
}

// Each invalid input must raise a runtime_error whose message names the offending tensor. The
// check must also happen before the program allocates or dispatches anything.
TEST(ParameterEvaluationProgram, InputChecksNameTheirTensor)
{
    // One row per scenario: the shape of each of the four inputs, the format of the channel tensor
    // and the exact expected message.
    struct Case {
        const char* what;
        std::vector<uint64_t> voxels, channels, sets, scalars;
        KXDataFormat channelFormat;
        const char* message;
    };
    // Each case changes one thing from a valid base of 2 samples, 3 rows of 9 and 5 scalars. The
    // messages for "channels as floats" and "channel count differs" both name id_448, the channel
    // tensor.
    const Case cases[] = {
        {"no samples", {0, 8, 8, 8}, {0}, {3, 9}, {5}, KXInt32,
         "Invalid shape for dimension 0 in id_447. Expected 0, got 0"},
        {"no candidate sets", {2, 8, 8, 8}, {2}, {0, 9}, {5}, KXInt32,
         "Invalid shape for dimension 0 in id_450. Expected 0, got 0"},
        {"channels as floats", {2, 8, 8, 8}, {2}, {3, 9}, {5}, KXFloat32,
         "Invalid type for id_448. Expected Int, got Float"},
        {"channel count differs", {2, 8, 8, 8}, {3}, {3, 9}, {5}, KXInt32,
         "Invalid shape for dimension 0 in id_448. Expected 2, got 3"},
        {"four scalars", {2, 8, 8, 8}, {2}, {3, 9}, {4}, KXInt32,
         "Invalid shape for dimension 0 in id_451. Expected 5, got 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder per case keeps each script starting from its own begin line.
        ProgramScriptRecorder recorder;
        KXProgramContext& context = recorder.Context();
        try {
            KXEvaluateParameterSets(context, recorder.Input("voxels", c.voxels, KXFloat32),
                                    recorder.Input("channels", c.channels, c.channelFormat),
                                    recorder.Input("sets", c.sets, KXFloat32), recorder.Input("scalars", c.scalars, KXFloat32));
            // Reached only if the call returned normally, which counts as a failure.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // Only the begin line may be recorded, with no allocate, dispatch or even end line, after
        // a rejected input.
        EXPECT_EQ(recorder.Lines(), std::vector<std::string>{"begin id_445"}) << "nothing allocated or dispatched";
    }
}

} // namespace
} // namespace Velmar::QM::Compression
