// The evaluation program's runtime calls, in order, against a recording callback table: allocations,
// views, dispatches (kernel, bindings, uniform words, group count) and frees.
#include "kernix/ParameterEvaluationProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {
namespace {

class RecordingRuntime {
public:
    RecordingRuntime()
    {
        m_Callbacks.allocate = [](const char* name, const uint64_t* shape, uint64_t dims, KXDataFormat format,
                                  void* self) { return Self(self).Allocate(name, shape, dims, format); };
        m_Callbacks.free = [](KXTensor tensor, void* self) { Self(self).Record("free " + Self(self).NameOf(tensor)); };
        m_Callbacks.dispatch = [](KXDispatchInfo info, void* self) { Self(self).Dispatch(info); };
        m_Callbacks.region = [](const char* name, bool begin, void* self) {
            Self(self).Record(std::string(begin ? "begin " : "end ") + name);
        };
        m_Callbacks.user_data = this;
    }

    KXTensor Input(const std::string& name, std::vector<uint64_t> shape, KXDataFormat format)
    {
        return Allocate(name.c_str(), shape.data(), shape.size(), format, false);
    }

    KXProgramContext Context() const { return KXProgramContext(m_Callbacks); }
    const std::vector<std::string>& Trace() const { return m_Trace; }
    std::string NameOf(const KXTensor& t) const { return m_Names.at(t.buffer); }

private:
    static RecordingRuntime& Self(void* p) { return *static_cast<RecordingRuntime*>(p); }
    void Record(std::string line) { m_Trace.push_back(std::move(line)); }

    KXTensor Allocate(const char* name, const uint64_t* shape, uint64_t dims, KXDataFormat format, bool record = true)
    {
        m_Buffers.push_back(std::make_unique<KXBuffer>());
        KXTensor t;
        t.buffer = m_Buffers.back().get();
        t.format = format;
        t.dimensionCount = dims;
        std::ostringstream line;
        line << "alloc " << name << " [";
        for (uint64_t d = 0; d < dims; ++d) {
            t.shape[d] = shape[d];
            line << (d ? "," : "") << shape[d];
        }
        line << "] " << (format == KXInt32 ? "Int" : "Float");
        m_Names[t.buffer] = name;
        if (record) {
            Record(line.str());
        }
        return t;
    }

    void Dispatch(const KXDispatchInfo& info)
    {
        std::ostringstream line;
        line << "dispatch " << info.kernel_id << " (";
        for (uint64_t i = 0; i < info.tensor_count; ++i) line << (i ? " " : "") << NameOf(info.tensors[i]);
        line << ") words";
        for (uint64_t i = 0; i < info.uniform_count; ++i) line << " " << info.uniforms[i];
        line << " groups " << info.work_group_count;
        Record(line.str());
    }

    KXRuntimeCallbacks m_Callbacks;
    std::vector<std::unique_ptr<KXBuffer>> m_Buffers;
    std::map<const KXBuffer*, std::string> m_Names;
    std::vector<std::string> m_Trace;
};

std::string D(KXKernelID id, const std::string& rest)
{
    return "dispatch " + std::to_string(static_cast<uint64_t>(id)) + " " + rest;
}

TEST(ParameterEvaluationProgram, CallsTheRuntimeInTheOrderOfTheScript)
{
    // N = 20 samples (G8 = 3, G16 = 2), P = 3 sets, Q = 18 (two channels).
    RecordingRuntime runtime;
    KXTensor voxels = runtime.Input("voxels", {20, 8, 8, 8}, KXFloat32);
    KXTensor channels = runtime.Input("channels", {20}, KXInt32);
    KXTensor sets = runtime.Input("sets", {3, 18}, KXFloat32);
    KXTensor scalars = runtime.Input("scalars", {5}, KXFloat32);
    KXProgramContext context = runtime.Context();
    const KXTensor scores = KXEvaluateParameterSets(context, voxels, channels, sets, scalars);
    EXPECT_EQ(runtime.NameOf(scores), "m0");
    EXPECT_EQ(scores.dimensionCount, 1u);
    EXPECT_EQ(scores.shape[0], 3u);

    using K = KXKernelID;
    const std::vector<std::string> expected{
        "begin id_445",
        "alloc id_452 [3,20,8,8,8] Float",
        "alloc id_453 [3,20,8,8,8] Float",
        "alloc id_454 [3,20,8,8,8] Float",
        D(K::EvalNormalizeAndPowerCurve, "(id_453 id_454 channels voxels sets) words 20 3 18 0 groups 9"),
        "alloc id_508 [3,20] Float",
        D(K::EvalBlockMaximum, "(id_508 id_454) words 20 3 0 groups 2"),
        D(K::EvalPrepareBlockValues, "(id_452 id_453 id_454 channels sets id_508) words 20 3 18 0 groups 9"),
        "free id_508", "free id_454", "free id_453",
        "alloc id_546 [3,20,8,8,8] Float",
        D(K::EvalForwardDct, "(id_546 id_452) words 20 3 0 groups 60"),
        "alloc id_668 [3,20] Int",
        D(K::EvalBlockExponent, "(id_668 id_546) words 20 3 0 groups 2"),
        "alloc id_679 [3,20,8,8,8] Int",
        "alloc id_680 [3,20,8,8,8] Float",
        D(K::EvalSoftQuantisation, "(id_679 id_680 channels sets id_546 id_668) words 20 3 18 0 groups 9"),
        "free id_546",
        "alloc id_787 [3,20,8,8,8] Float",
        D(K::EvalInverseDct, "(id_787 id_680) words 20 3 0 groups 60"),
        "free id_680",
        "alloc id_908 [3,20,8,8] Float",
        D(K::EvalSquaredError, "(id_908 id_452 channels sets id_787) words 20 3 18 0 groups 9"),
        "free id_787", "free id_452",
        "alloc id_985 [3,20,8] Float",
        D(K::EvalRowSums, "(id_985 id_908) words 20 3 0 groups 3"),
        "free id_908",
        "alloc id_994 [3,20] Float",
        D(K::EvalBlockError, "(id_994 id_985) words 20 3 0 groups 2"),
        "free id_985",
        "alloc id_1003 [3] Float",
        D(K::EvalDistortion, "(id_1003 id_994) words 3 20 0 groups 1"),
        "free id_994",
        "alloc id_1010 [3,255] Int",
        D(K::EvalClearSymbolHistogram, "(id_1010) words 3 0 groups 16"),
        D(K::EvalSymbolHistogram, "(id_1010 id_679) words 20 3 0 groups 60"),
        "free id_679",
        "alloc id_1024 [3] Int",
        D(K::EvalNonZeroCount, "(id_1024 id_1010) words 3 0 groups 1"),
        "alloc id_1031 [3] Float",
        D(K::EvalSymbolLogSum, "(id_1031 id_1024 id_1010) words 3 0 groups 1"),
        "free id_1010",
        "alloc id_1040 [3,256] Int",
        D(K::EvalClearLowByteHistogram, "(id_1040) words 3 0 groups 16"),
        D(K::EvalLowByteHistogram, "(id_1040 id_668) words 20 3 0 groups 2"),
        "alloc id_1054 [3] Float",
        D(K::EvalLowByteLogSum, "(id_1054 id_1040) words 3 0 groups 1"),
        "free id_1040",
        "alloc id_1062 [3,256] Int",
        D(K::EvalClearHighByteHistogram, "(id_1062) words 3 0 groups 16"),
        D(K::EvalHighByteHistogram, "(id_1062 id_668) words 20 3 0 groups 2"),
        "free id_668",
        "alloc m0 [3] Float",
        D(K::EvalScore, "(m0 scalars id_1031 id_1024 id_1003 id_1054 id_1062) words 3 20 0 groups 1"),
        "free id_1062", "free id_1054", "free id_1031", "free id_1024", "free id_1003",
        "end id_1103",
    };
    EXPECT_EQ(runtime.Trace(), expected);
}

TEST(ParameterEvaluationProgram, InputChecksNameTheirTensor)
{
    struct Case {
        const char* what;
        std::vector<uint64_t> voxels, channels, sets, scalars;
        KXDataFormat channelFormat;
        const char* message;
    };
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
        RecordingRuntime runtime;
        KXProgramContext context = runtime.Context();
        try {
            KXEvaluateParameterSets(context, runtime.Input("voxels", c.voxels, KXFloat32),
                                    runtime.Input("channels", c.channels, c.channelFormat),
                                    runtime.Input("sets", c.sets, KXFloat32), runtime.Input("scalars", c.scalars, KXFloat32));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(runtime.Trace(), std::vector<std::string>{"begin id_445"}) << "nothing allocated or dispatched";
    }
}

} // namespace
} // namespace Velmar::QM::Compression
