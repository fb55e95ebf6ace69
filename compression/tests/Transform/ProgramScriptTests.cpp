// The programs as call scripts: regions, checks, reads, allocations, dispatches and frees, in order,
// recorded through a callback table without a GPU.
#include "kernix/BlockTransformProgram.h"
#include "kernix/CoefficientOrderPrograms.h"
#include "kernix/HeaderEntropyPrograms.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression::Tests {
namespace {

// Records every call of a program as one line; tensors are named by the buffer they share.
class ScriptRecorder {
public:
    explicit ScriptRecorder(uint32_t readValue) : m_ReadValue(readValue), m_Context(RecordingCallbacks(this)) {}

    KXTensor Input(const std::string& name, std::vector<uint64_t> shape, KXDataFormat format = KXInt32)
    {
        return Make(name, std::move(shape), format);
    }

    KXProgramContext& Context() { return m_Context; }
    const std::vector<std::string>& Lines() const { return m_Lines; }

private:
    static KXRuntimeCallbacks RecordingCallbacks(ScriptRecorder* recorder)
    {
        KXRuntimeCallbacks callbacks;
        callbacks.allocate = [](const char* name, const uint64_t* shape, uint64_t dimensionCount,
                                  KXDataFormat format, void* user) {
            auto& self = *static_cast<ScriptRecorder*>(user);
            KXTensor tensor = self.Make(name, std::vector<uint64_t>(shape, shape + dimensionCount), format);
            self.m_Lines.push_back("allocate " + std::string(name) + " " + Describe(tensor));
            return tensor;
        };
        callbacks.free = [](KXTensor tensor, void* user) {
            auto& self = *static_cast<ScriptRecorder*>(user);
            self.m_Lines.push_back("free " + self.m_Names.at(tensor.buffer));
        };
        callbacks.read_element = [](KXTensor tensor, uint64_t index, void* user) {
            auto& self = *static_cast<ScriptRecorder*>(user);
            self.m_Lines.push_back("read " + self.m_Names.at(tensor.buffer) + "[" + std::to_string(index) + "]");
            return self.m_ReadValue;
        };
        callbacks.dispatch = [](KXDispatchInfo info, void* user) {
            auto& self = *static_cast<ScriptRecorder*>(user);
            std::string line = "dispatch " + std::to_string(info.kernel_id) + " (";
            for (uint64_t i = 0; i < info.tensor_count; ++i) {
                line += (i ? ", " : "") + self.m_Names.at(info.tensors[i].buffer);
            }
            line += ") uniforms (";
            for (uint64_t i = 0; i < info.uniform_count; ++i) {
                line += (i ? ", " : "") + std::to_string(info.uniforms[i]);
            }
            self.m_Lines.push_back(line + ") groups " + std::to_string(info.work_group_count));
        };
        callbacks.region = [](const char* name, bool begin, void* user) {
            static_cast<ScriptRecorder*>(user)->m_Lines.push_back((begin ? "begin " : "end ") + std::string(name));
        };
        callbacks.user_data = recorder;
        return callbacks;
    }

    static std::string Describe(const KXTensor& tensor)
    {
        std::string text = tensor.buffer ? "[" : "";
        for (uint64_t i = 0; i < tensor.dimensionCount; ++i) {
            text += (i ? ", " : "") + std::to_string(tensor.shape[i]);
        }
        return text + "] " + KXTypeNames.at(tensor.format.type);
    }

    KXTensor Make(const std::string& name, std::vector<uint64_t> shape, KXDataFormat format)
    {
        KXBuffer& buffer = m_Buffers.emplace_back();
        buffer.elementCount = KXElementCount(shape.data(), shape.size());
        m_Names[&buffer] = name;
        KXTensor tensor;
        tensor.buffer = &buffer;
        tensor.format = format;
        tensor.dimensionCount = shape.size();
        std::copy(shape.begin(), shape.end(), tensor.shape);
        return tensor;
    }

    uint32_t m_ReadValue;
    KXProgramContext m_Context;
    std::deque<KXBuffer> m_Buffers;
    std::map<const KXBuffer*, std::string> m_Names;
    std::vector<std::string> m_Lines;
};

std::string Id(KXKernelID kernel)
{
    return std::to_string(static_cast<uint64_t>(kernel));
}

TEST(ProgramScript, TransformBlocks)
{
    // N = 30 blocks of room, n = 20 in the batch, two channels (M = 18).
    ScriptRecorder recorder(20);
    KXProgramContext& context = recorder.Context();
    KXTransformBlocks(context, recorder.Input("voxels", {30, 8, 8, 8}, KXFloat32), recorder.Input("count", {1}),
                      recorder.Input("channels", {30}), recorder.Input("parameters", {18}, KXFloat32),
                      recorder.Input("coefficients", {30, 8, 8, 8}), recorder.Input("exponents", {30}));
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
        ScriptRecorder recorder(20);
        try {
            KXTransformBlocks(recorder.Context(), recorder.Input("voxels", {30, 8, 8, 8}, KXFloat32),
                              recorder.Input("count", {1}), recorder.Input("channels", c.channelShape),
                              recorder.Input("parameters", c.parameterShape, KXFloat32),
                              recorder.Input("coefficients", {30, 8, 8, 8}), recorder.Input("exponents", {30}));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        std::vector<std::string> expected = {"begin id_0"};
        if (c.countRead) {
            expected.push_back("read count[0]");
        }
        EXPECT_EQ(recorder.Lines(), expected) << c.error;
    }
}

TEST(ProgramScript, HeaderEntropyPrograms)
{
    ScriptRecorder recorder(700);
    KXProgramContext& context = recorder.Context();
    const KXTensor histograms = KXCreateHeaderHistograms(context);
    const KXTensor scalars = recorder.Input("scalars", {3});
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
    ScriptRecorder recorder(0);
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
    for (int pass = 0; pass < 45; ++pass) {
        expected.push_back("dispatch " + Id(KXKernelID::SortOrderPass) + " (id_1131, id_1105) uniforms (" +
                           std::to_string(pass) + ", 0) groups 1");
    }
    expected.push_back("end id_1156");
    expected.push_back("end id_1157");
    EXPECT_EQ(recorder.Lines(), expected);
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
