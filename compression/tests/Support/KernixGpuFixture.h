// GPU test fixture of the kernel runtime: a KernixBackend with its 135 kernels and a KXProgramContext on
// the standalone Vulkan runtime of lavapipe, reached as the compressor reaches a host's runtime (the
// runtime's RHI exports behind a host RHIRuntimeVT, wrapped in the runtime proxy). A recording is open
// from SetUp to TearDown, as a host keeps one open around CompressFrame; the validation layer's log must
// stay empty.
//
//   class MyKernelTest : public Velmar::QM::Compression::Tests::KernixGpuTest {};
//   TEST_F(MyKernelTest, Works) {
//       KXTensor input = Upload(std::vector<float>{...}, {n, 8, 8, 8});
//       KXTensor output = Context().Allocate("out", {n}, KXInt32);
//       Context().Dispatch(KXKernelID::BlockExponent, {output}, {input}, {uint32_t(n)}, {n});
//       EXPECT_EQ(Download<int32_t>(output), expected);
//       Backend().FreeTensor(input); Backend().FreeTensor(output);
//   }
//
// Host() is the host table between proxy and runtime: it counts calls and can make one operation fail.
// Below it the pipelines are compiled on first dispatch (RuntimeTables/DeferredPipelineTable.h), so a case
// pays only for the kernels it runs; a fixture that overrides CompilesEveryKernel() with true has all
// 135 compiled at SetUp, as the compressor's host would.
#pragma once

#include "RuntimeTables/DeferredPipelineTable.h"
#include "Support/FaultyLoopbackTable.h"
#include "VulkanTesting/VulkanHarness.h"

#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Velmar::QM::Compression::Tests {

template <class T> constexpr KXDataFormat FormatOf()
{
    if constexpr (std::is_same_v<T, float>) {
        return KXFloat32;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return KXInt32;
    } else {
        static_assert(std::is_same_v<T, uint32_t>, "tensors hold 32-bit floats or integers");
        return KXUint32;
    }
}

class KernixGpuTest : public RHI::Tests::VulkanValidatedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual bool CompilesEveryKernel() const { return false; }

    KernixBackend& Backend() { return *m_Backend; }
    KXProgramContext& Context() { return *m_Context; }
    // The runtime as the backend sees it (the proxy over the host table).
    RHI::RHIRuntime* Runtime() const { return m_Proxy.get(); }
    FaultyLoopbackTable& Host() { return *m_Host; }

    // A tensor of `shape` holding `values` (as many as the shape has elements).
    template <class T>
    KXTensor Upload(const std::vector<T>& values, const std::vector<uint64_t>& shape, const char* name = "Test")
    {
        EXPECT_EQ(values.size(), KXElementCount(shape.data(), shape.size())) << name;
        return m_Backend->AllocateTensorWithData(shape.data(), shape.size(), FormatOf<T>(), values.data(), name);
    }

    // All elements of a tensor, read back (the recorded work is submitted and waited for).
    template <class T> std::vector<T> Download(const KXTensor& tensor)
    {
        std::vector<T> values(tensor.buffer->elementCount);
        m_Backend->DownloadTensor(tensor, values.data(), values.size(), 0);
        return values;
    }

    // Ends the recording, releases kernels, caches and runtime; TearDown then has nothing left to do.
    void ReleaseAll();

private:
    RHI::Tests::StandaloneVulkanRuntime m_Standalone;
    std::unique_ptr<RHI::Testing::DeferredPipelineTable> m_Pipelines;
    std::unique_ptr<FaultyLoopbackTable> m_Host;
    std::shared_ptr<RHI::RHIRuntime> m_Proxy;
    std::unique_ptr<KernixBackend> m_Backend;
    std::unique_ptr<KXProgramContext> m_Context;
};

} // namespace Velmar::QM::Compression::Tests
