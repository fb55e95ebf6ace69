// The kernel runtime on lavapipe: kernels, tensors, dispatches and read-backs through a host runtime table.
#include "Support/KernixGpuFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

namespace Velmar::QM::Compression::Tests {
namespace {

using KernixBackendGpuTest = KernixGpuTest;

// Every kernel compiled on the device, under the validation layer, as the compressor's host does it.
class KernixKernelCreationTest : public KernixGpuTest {
protected:
    bool CompilesEveryKernel() const override { return true; }
};

TEST_F(KernixKernelCreationTest, CreatesEveryKernelWithItsNamesAndReleasesThemCleanly)
{
    ASSERT_EQ(Host().pipelineNames.size(), size_t(KXKernelID::Count));
    // The read-back buffer, then one constant buffer per kernel.
    ASSERT_EQ(Host().bufferNames.size(), size_t(KXKernelID::Count) + 1);
    EXPECT_EQ(Host().bufferNames[0], "KXReadbackBuffer");
    for (uint64_t id = 0; id < uint64_t(KXKernelID::Count); ++id) {
        EXPECT_EQ(Host().pipelineNames[id], "KXKernel_" + std::to_string(id) + ".PSO");
        EXPECT_EQ(Host().bufferNames[id + 1], "KXKernel_" + std::to_string(id) + ".CBV");
        const KernixBackend::Kernel& kernel = Backend().GetKernel(KXKernelID(id));
        EXPECT_NE(kernel.pipeline, nullptr) << id;
        EXPECT_NE(kernel.constantBuffer, nullptr) << id;
    }

    FaultyLoopbackTable& host = Host();
    Backend().ReleaseKernels();
    Backend().ReleaseResources();
    EXPECT_EQ(host.Calls(Op::ReleaseComputePSO), uint64_t(KXKernelID::Count));
    EXPECT_EQ(host.Calls(Op::ReleaseBuffer), uint64_t(KXKernelID::Count) + 1);
    for (uint64_t id = 0; id < uint64_t(KXKernelID::Count); ++id) {
        EXPECT_EQ(Backend().GetKernel(KXKernelID(id)).pipeline, nullptr);
    }
}

TEST_F(KernixBackendGpuTest, TensorsOfEachTypeRoundTripAndTakeTheFillKernelsResults)
{
    const std::vector<float> floats = {1.5f, -2.25f, 3.0e7f, -0.0f, 1.0e-30f, 7.0f};
    const std::vector<uint32_t> uints = {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 12345u, 42u};
    const std::vector<int32_t> ints = {0, -1, INT32_MIN, INT32_MAX, 99, -99};
    KXTensor f = Upload(floats, {2, 3});
    KXTensor u = Upload(uints, {6});
    KXTensor i = Upload(ints, {3, 2});
    EXPECT_EQ(Download<uint32_t>(f), std::vector<uint32_t>({0x3FC00000u, 0xC0100000u, 0x4BE4E1C0u, 0x80000000u,
                                                             0x0DA24260u, 0x40E00000u}));
    EXPECT_EQ(Download<float>(f), floats);
    EXPECT_EQ(Download<uint32_t>(u), uints);
    EXPECT_EQ(Download<int32_t>(i), ints);

    // Filled over stale contents: zero fill into a Float tensor, identity into a Uint one, -1 into an Int one.
    KXTensor zeros = Upload(std::vector<float>(512, 9.5f), {512});
    KXTensor order = Upload(std::vector<uint32_t>(512, 7u), {512});
    KXTensor trees = Upload(std::vector<int32_t>(14 * 1024 * 4, 5), {14, 1024, 4});
    Context().Dispatch(KXKernelID::ClearMagnitudes, {zeros}, {}, {}, {512});
    Context().Dispatch(KXKernelID::IdentityOrder, {order}, {}, {}, {512});
    Context().Dispatch(KXKernelID::ClearNumberedTrees, {trees}, {}, {}, {14, 1024, 4});
    EXPECT_EQ(Download<float>(zeros), std::vector<float>(512, 0.0f));
    std::vector<uint32_t> identity(512);
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(Download<uint32_t>(order), identity);
    EXPECT_EQ(Download<int32_t>(trees), std::vector<int32_t>(14 * 1024 * 4, -1));

    for (KXTensor tensor : {f, u, i, zeros, order, trees}) {
        Backend().FreeTensor(tensor);
    }
    EXPECT_EQ(Backend().LiveTensorCount(), 0u);
}

struct FillCase {
    const char* name;
    KXKernelID kernel;
    std::vector<uint64_t> shape;
    uint64_t groups;
    int32_t value;
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernixFillKernelTest : public KernixGpuTest, public ::testing::WithParamInterface<FillCase> {};

// Each fill kernel writes every element of its tensor, over stale contents, and nothing beyond it.
TEST_P(KernixFillKernelTest, FillsItsWholeTensor)
{
    const FillCase& fill = GetParam();
    ASSERT_EQ(KXGroupCount(fill.shape, KXGroupShape(fill.kernel)), fill.groups);
    const uint64_t count = KXElementCount(fill.shape.data(), fill.shape.size());
    KXTensor tensor = Upload(std::vector<int32_t>(count, 0x55555555), fill.shape, fill.name);
    Context().Dispatch(fill.kernel, {tensor}, {}, {}, fill.shape);
    EXPECT_EQ(Download<int32_t>(tensor), std::vector<int32_t>(count, fill.value));
    Backend().FreeTensor(tensor);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernixFillKernelTest,
    ::testing::Values(FillCase{"HeaderHistograms", KXKernelID::ClearHeaderHistograms, {8, 512}, 32, 0},
                      FillCase{"Magnitudes", KXKernelID::ClearMagnitudes, {512}, 2, 0},
                      FillCase{"SymbolHistograms", KXKernelID::ClearSymbolHistograms, {14, 512}, 32, 0},
                      FillCase{"NumberedTrees", KXKernelID::ClearNumberedTrees, {14, 1024, 4}, 256, -1},
                      FillCase{"MergeLists", KXKernelID::ClearMergeLists, {14, 1024, 5}, 256, 0},
                      FillCase{"CodeTable", KXKernelID::ClearCodeTable, {14, 512, 2}, 128, 0}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(KernixBackendGpuTest, SingleElementsAreWrittenAndReadInRecordingOrder)
{
    KXTensor tensor = Upload(std::vector<int32_t>(512, 3), {512});
    Backend().WriteElement(tensor, 5, 0xDEADBEEFu);
    Backend().WriteElement(tensor, 511, 17u);
    EXPECT_EQ(Backend().ReadElement(tensor, 5), 0xDEADBEEFu);
    EXPECT_EQ(Context().ReadElement(tensor, 511), 17u);
    EXPECT_EQ(Backend().ReadElement(tensor, 0), 3u);

    // A write recorded after a dispatch lands on the dispatch's result, and a read sees both.
    Context().Dispatch(KXKernelID::IdentityOrder, {tensor}, {}, {}, {512});
    Backend().WriteElement(tensor, 9, 1000u);
    EXPECT_EQ(Backend().ReadElement(tensor, 8), 8u);
    EXPECT_EQ(Backend().ReadElement(tensor, 9), 1000u);

    uint32_t middle[3] = {};
    Backend().DownloadTensor(tensor, middle, 3, 100);
    EXPECT_EQ(middle[0], 100u);
    EXPECT_EQ(middle[2], 102u);
    Backend().FreeTensor(tensor);
}

// The identity kernel writes element 256 g + thread for its group index g = dispatch group + offset word,
// so what lands where shows which uniform words each dispatch saw.
TEST_F(KernixBackendGpuTest, TwoDispatchesOfOneKernelEachSeeTheirOwnUniformWords)
{
    KXTensor first = Upload(std::vector<int32_t>(512, -5), {512}, "first");
    KXTensor second = Upload(std::vector<int32_t>(512, -5), {512}, "second");
    const uint32_t offset0 = 0;
    const uint32_t offset1 = 1;
    KXDispatchInfo info;
    info.kernel_id = uint64_t(KXKernelID::IdentityOrder);
    info.tensor_count = 1;
    info.uniform_count = 1;
    info.work_group_count = 1;
    info.tensors = &first;
    info.uniforms = &offset0;
    Backend().Dispatch(info);
    info.tensors = &second;
    info.uniforms = &offset1;
    Backend().Dispatch(info);

    const std::vector<int32_t> a = Download<int32_t>(first);
    const std::vector<int32_t> b = Download<int32_t>(second);
    for (int32_t k = 0; k < 512; ++k) {
        EXPECT_EQ(a[k], k < 256 ? k : -5) << k;
        EXPECT_EQ(b[k], k < 256 ? -5 : k) << k;
    }
    Backend().FreeTensor(first);
    Backend().FreeTensor(second);
}

// 70000 groups go to the runtime as 65535 + 4465, each part with its own offset word. With the base
// offset -65534 (mod 2^32) the grid's groups 0 and 1 are the last group of the first part and the first of
// the second: the identity is complete only if both parts ran with the right offsets.
TEST_F(KernixBackendGpuTest, ADispatchBeyondTheGroupLimitIsSplitAndComplete)
{
    KXTensor order = Upload(std::vector<int32_t>(512, -1), {512});
    const uint64_t dispatchesBefore = Host().Calls(Op::Dispatch);
    const uint64_t uploadsBefore = Host().Calls(Op::UploadBuffer);
    const uint32_t baseOffset = uint32_t(0) - 65534u;
    KXDispatchInfo info;
    info.kernel_id = uint64_t(KXKernelID::IdentityOrder);
    info.tensor_count = 1;
    info.tensors = &order;
    info.uniform_count = 1;
    info.uniforms = &baseOffset;
    info.work_group_count = 70000;
    Backend().Dispatch(info);
    EXPECT_EQ(Host().Calls(Op::Dispatch) - dispatchesBefore, 2u);
    EXPECT_EQ(Host().Calls(Op::UploadBuffer) - uploadsBefore, 2u);

    std::vector<int32_t> identity(512);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(Download<int32_t>(order), identity);

    // The same through a program: a grid of 70000 groups over which only groups 0 and 1 have work.
    KXTensor again = Upload(std::vector<int32_t>(512, -1), {512});
    Context().Dispatch(KXKernelID::IdentityOrder, {again}, {}, {}, {70000 * 256});
    EXPECT_EQ(Host().Calls(Op::Dispatch) - dispatchesBefore, 4u);
    EXPECT_EQ(Download<int32_t>(again), identity);
    Backend().FreeTensor(order);
    Backend().FreeTensor(again);
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
