// A kernel runtime on the standalone lavapipe device with validation on, inside an open recording.
#pragma once

#include "kernix/KernixBackend.h"
#include "kernix/KernixProgramContext.h"

#include "Support/VulkanHarness.h"
#include "Support/VulkanValidationLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Velmar::QM::Compression::Tests {

// Each test starts with the runtime, backend, kernels, callbacks and program context built in that
// order and a recording already open; TearDown stops the recording before it releases kernels,
// resources and the runtime.
class EvaluationGpuFixture : public RHI::Tests::VulkanValidatedTest {
protected:
    void SetUp() override
    {
        VulkanValidatedTest::SetUp();
        // A failed ASSERT here ends SetUp early, and gtest then skips the test body while TearDown
        // still runs.
        ASSERT_EQ(m_Runtime.Create(), VRHI_SUCCESS) << "no lavapipe device";
        ASSERT_EQ(m_Backend.Initialize(m_Runtime.Get()), VRHI_SUCCESS);
        ASSERT_EQ(m_Backend.CreateKernels(), VRHI_SUCCESS);
        m_Callbacks = MakeKernixCallbacks(&m_Backend);
        // m_Callbacks is declared before m_Context, so the callbacks the context is built from are
        // destroyed after it.
        m_Context = std::make_unique<KXProgramContext>(m_Callbacks);
        ASSERT_EQ(m_Runtime.Get()->StartRecording(), VRHI_SUCCESS);
    }

    void TearDown() override
    {
        // The release steps are skipped when the runtime holds no device.
        if (m_Runtime.Get() != nullptr) {
            m_Runtime.Get()->StopRecording();
            m_Backend.ReleaseKernels();
            m_Backend.ReleaseResources();
            m_Runtime.Release();
        }
        VulkanValidatedTest::TearDown();
    }

    KernixBackend& Backend() { return m_Backend; }
    KXProgramContext& Context() { return *m_Context; }

    KXTensor Upload(std::vector<uint64_t> shape, KXDataFormat format, const void* data)
    {
        return m_Backend.AllocateTensorWithData(shape.data(), shape.size(), format, data, "");
    }

    template <typename T>
    std::vector<T> Download(const KXTensor& tensor)
    {
        // The vector is sized from the tensor's shape, so the download has room for one value per
        // element.
        std::vector<T> values(KXElementCount(tensor.shape, tensor.dimensionCount));
        m_Backend.DownloadTensor(tensor, values.data(), values.size(), 0);
        return values;
    }

private:
    RHI::Tests::StandaloneVulkanRuntime m_Runtime;
    KernixBackend m_Backend;
    KXRuntimeCallbacks m_Callbacks;
    std::unique_ptr<KXProgramContext> m_Context;
};

} // namespace Velmar::QM::Compression::Tests
