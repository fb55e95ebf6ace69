/*
 * Brings the kernel runtime's GPU fixture up and down in dependency order. SetUp creates the
 * standalone Vulkan runtime, stacks the deferred pipeline table on it when kernels compile lazily,
 * puts the faulty loopback host table above, wraps that table in the runtime proxy, opens a
 * recording, and only then builds the backend, its kernels and the program context. ReleaseAll
 * undoes this in reverse, so each layer goes while the layers below it still exist.
 */
#include "Support/KernixGpuFixture.h"

#include "Core/RHIRuntimeVTProxy.h"

namespace Velmar::QM::Compression::Tests {

void KernixGpuTest::SetUp()
{
    VulkanValidatedTest::SetUp();
    ASSERT_EQ(m_Standalone.Create(), VRHI_SUCCESS) << "the standalone Vulkan device must come up on lavapipe";
    RHI::RHIRuntime* below = m_Standalone.Get();
    if (!CompilesEveryKernel()) {
        m_Pipelines = std::make_unique<RHI::Testing::DeferredPipelineTable>(below);
        below = m_Pipelines->Runtime();
    }
    m_Host = std::make_unique<FaultyLoopbackTable>(below);
    m_Proxy = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(m_Host->table);
    ASSERT_TRUE(m_Proxy);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(m_Standalone.Get()), VRHI_SUCCESS);
    m_Backend = std::make_unique<KernixBackend>();
    ASSERT_EQ(m_Backend->Initialize(m_Proxy.get()), VRHI_SUCCESS);
    ASSERT_EQ(m_Backend->CreateKernels(), VRHI_SUCCESS);
    m_Context = std::make_unique<KXProgramContext>(MakeKernixCallbacks(m_Backend.get()));
}

void KernixGpuTest::ReleaseAll()
{
    m_Context.reset();
    if (m_Host) {
        // Cleared first, so the releases below reach the runtime instead of being refused by a
        // fault that a test left armed.
        m_Host->ClearFault();
    }
    if (m_Backend) {
        m_Backend->ReleaseKernels();
        m_Backend->ReleaseResources();
        m_Backend.reset();
    }
    if (m_Standalone.Get() != nullptr) {
        EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(m_Standalone.Get()), VRHI_SUCCESS);
    }
    // The proxy's Release would release the host's runtime: the host does that itself.
    m_Proxy.reset();
    m_Host.reset();
    m_Pipelines.reset();
    m_Standalone.Release();
}

void KernixGpuTest::TearDown()
{
    ReleaseAll();
    VulkanValidatedTest::TearDown();
}

} // namespace Velmar::QM::Compression::Tests
