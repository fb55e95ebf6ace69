// Runtime operations that fail under the kernel runtime: each gives the runtime error (or, for kernel
// creation, a status), leaves no buffer or heap marked in use and the backend usable.
#include "Support/ErrorOf.h"
#include "Support/KernixGpuFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>

namespace Velmar::QM::Compression::Tests {
namespace {

// One parameter row: the host operation to fail, how many of its calls pass first, and the text
// the resulting runtime error must start with.
struct FailureCase {
    const char* name;
    int operation;
    uint64_t skip; // calls of the operation that still succeed
    const char* error;
};

// Gives gtest the case's name to print, so a failing row is reported by that name.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernixFailureTest : public KernixGpuTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // A small frame's worth of work: uploads, program allocations, dispatches, element writes, read-backs.
    void RunFrame()
    {
        // The frame runs inside a tensor scope. The failure test relies on it to drop the tensors
        // a throw leaves unfreed, since the FreeTensor calls at the end are skipped then.
        KernixBackend::TensorScope scope(Backend());
        // Filled with 3 so that reading 300 at element 300 shows the IdentityOrder dispatch really
        // rewrote the buffer.
        KXTensor order = Upload(std::vector<int32_t>(512, 3), {512}, "order");
        KXTensor histograms = Context().Allocate("histograms", {14, 512}, KXInt32);
        Context().Dispatch(KXKernelID::ClearSymbolHistograms, {histograms}, {}, {}, {14, 512});
        Context().Dispatch(KXKernelID::IdentityOrder, {order}, {}, {}, {512});
        // Index 7 is set after the clear dispatch. Expecting 70 there and 0 at index 8 checks that
        // the write reached one element and the clear reached the rest.
        Backend().WriteElement(histograms, 7, 70);
        EXPECT_EQ(Context().ReadElement(order, 300), 300u);
        const std::vector<int32_t> counts = Download<int32_t>(histograms);
        EXPECT_EQ(counts[7], 70);
        EXPECT_EQ(counts[8], 0);
        Backend().FreeTensor(histograms);
        Backend().FreeTensor(order);
    }

    void ExpectNothingInUse()
    {
        EXPECT_EQ(Backend().LiveTensorCount(), 0u);
        EXPECT_EQ(Backend().GetBufferAllocator().InUseCount(), 0u);
        EXPECT_EQ(Backend().GetDescriptorHeapAllocator().InUseCount(), 0u);
    }
};

TEST_P(KernixFailureTest, GivesTheRuntimeErrorAndLeavesTheBackendUsable)
{
    const FailureCase& c = GetParam();
    // The injected fault lets the first skip calls of the operation succeed and fails the next one
    // with VRHI_FAILED.
    Host().Fail(c.operation, VRHI_FAILED, c.skip);
    const std::string error = ErrorOf([this] { RunFrame(); });
    // A nonzero count means the frame threw before the chosen call, or made fewer calls than skip,
    // so the row would test nothing.
    EXPECT_EQ(Host().FailuresLeft(), 0u) << "the operation was never reached";
    EXPECT_THAT(error, ::testing::StartsWith(c.error));
    // Only tensors are checked right after the failure; the buffer and heap counts are checked
    // once the next frame has run.
    EXPECT_EQ(Backend().LiveTensorCount(), 0u);

    // The next frame works; after its read-backs every heap deferred by the failed one is free again.
    Host().ClearFault();
    // ClearFault must come first, or an unconsumed fault could fail this frame too.
    RunFrame();
    ExpectNothingInUse();
}

// The skip counts follow RunFrame's call order. For example, ElementWrite passes the two
// dispatches' UploadBuffer calls and fails the third, which belongs to WriteElement. Likewise
// ElementRead fails ReadElement and TensorRead fails the later Download.
INSTANTIATE_TEST_SUITE_P(
    Operations, KernixFailureTest,
    ::testing::Values(FailureCase{"TensorBuffer", Op::CreateBuffer, 1, "Failed GPU Buffer allocation."},
                      FailureCase{"WholeUpload", Op::UploadBufferSlow, 0, "Failed GPU upload."},
                      FailureCase{"DescriptorHeap", Op::CreateDescriptorHeap, 0, "Failed descriptor heap allocation."},
                      FailureCase{"ConstantView", Op::InitializeCBV, 1, "Failed GPU view initialisation."},
                      FailureCase{"TensorView", Op::InitializeUAV_B, 0, "Failed GPU view initialisation."},
                      FailureCase{"UniformUpload", Op::UploadBuffer, 1, "Failed GPU upload."},
                      FailureCase{"ElementWrite", Op::UploadBuffer, 2, "Failed GPU upload."},
                      FailureCase{"Dispatch", Op::Dispatch, 1, "Failed GPU dispatch."},
                      FailureCase{"ElementRead", Op::GetBufferDataImmediately, 0, "Failed GPU read-back."},
                      FailureCase{"TensorRead", Op::GetBufferDataImmediately, 1, "Failed GPU read-back."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The status is both the value injected into the failing call and the value CreateKernels must
// return.
struct CreationCase {
    const char* name;
    int operation;
    uint64_t skip;
    ReturnCode status;
};

void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernixCreationFailureTest : public KernixGpuTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(KernixCreationFailureTest, ReportsTheStatusAndReleasesWhatWasMade)
{
    const CreationCase& c = GetParam();
    // Kernels are released first so that CreateKernels builds every pipeline again with the fault
    // in place.
    Backend().ReleaseKernels();
    // Baselines are taken here because fixture setup has already made compile and release calls.
    const uint64_t pipelinesBefore = Host().Calls(Op::CompileComputePSO);
    const uint64_t releasesBefore = Host().Calls(Op::ReleaseComputePSO);
    Host().Fail(c.operation, c.status, c.skip);
    EXPECT_EQ(Backend().CreateKernels(), c.status);
    // Every pipeline that was made is released again (the failed call made none).
    const uint64_t made = Host().Calls(Op::CompileComputePSO) - pipelinesBefore - (c.operation == Op::CompileComputePSO);
    EXPECT_EQ(Host().Calls(Op::ReleaseComputePSO) - releasesBefore, made);
    // After the failure, every kernel slot must be empty again, with no pipeline and no constant
    // buffer left behind.
    for (uint64_t id = 0; id < uint64_t(KXKernelID::Count); ++id) {
        EXPECT_EQ(Backend().GetKernel(KXKernelID(id)).pipeline, nullptr);
        EXPECT_EQ(Backend().GetKernel(KXKernelID(id)).constantBuffer, nullptr);
    }

    // ASSERT, because the dispatch below needs working kernels.
    ASSERT_EQ(Backend().CreateKernels(), VRHI_SUCCESS);
    KXTensor order = Upload(std::vector<int32_t>(512, -1), {512});
    Context().Dispatch(KXKernelID::IdentityOrder, {order}, {}, {}, {512});
    EXPECT_EQ(Backend().ReadElement(order, 511), 511u);
    Backend().FreeTensor(order);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KernixCreationFailureTest,
    ::testing::Values(CreationCase{"FirstPipeline", Op::CompileComputePSO, 0, VRHI_FAILED},
                      CreationCase{"LaterPipeline", Op::CompileComputePSO, 70, VRHI_OUT_OF_HOST_MEMORY},
                      CreationCase{"ConstantBuffer", Op::CreateBuffer, 20, VRHI_OUT_OF_DEVICE_MEMORY}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// A storage buffer larger than the device's view range (128 MiB on lavapipe) cannot be bound whole: the
// dispatch fails instead of running on a truncated view.
TEST_F(KernixGpuTest, ATensorBeyondTheDevicesViewRangeIsAnErrorNotATruncation)
{
    // 2^27 / 4 + 1 = 33,554,433 Int32 elements, which is 134,217,732 bytes: four bytes past 128
    // MiB.
    const uint64_t elements = (uint64_t(128) << 20) / 4 + 1;
    const std::string error = ErrorOf([&] {
        KernixBackend::TensorScope scope(Backend());
        KXTensor big = Context().Allocate("big", {elements}, KXInt32);
        // Only 512 items are dispatched, but the whole buffer is bound, so binding is what fails.
        Context().Dispatch(KXKernelID::ClearMagnitudes, {big}, {}, {}, {512});
        Backend().FreeTensor(big);
    });
    EXPECT_THAT(error, ::testing::StartsWith("Failed GPU view initialisation."));
    EXPECT_EQ(Backend().LiveTensorCount(), 0u);
}

} // namespace
} // namespace Velmar::QM::Compression::Tests
