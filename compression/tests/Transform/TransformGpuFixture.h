// TEMPORARY scratch fixture (not committed)
#pragma once
#include "Support/VulkanHarness.h"
#include "kernix/KernixBackend.h"
#include "kernix/KernixProgramContext.h"
#include <gtest/gtest.h>
#include <memory>
namespace Velmar::QM::Compression::Tests {
// Each test gets a Vulkan runtime recording commands, a backend with its kernels created on it,
// and a program context whose callbacks call into that backend; TearDown undoes them in reverse.
class TransformGpuTest : public RHI::Tests::VulkanValidatedTest {
protected:
    void SetUp() override
    {
        VulkanValidatedTest::SetUp();
        ASSERT_EQ(m_Runtime.Create(true), VRHI_SUCCESS);
        ASSERT_EQ(m_Runtime.Get()->StartRecording(), VRHI_SUCCESS);
        m_Backend = std::make_unique<KernixBackend>();
        ASSERT_EQ(m_Backend->Initialize(m_Runtime.Get()), VRHI_SUCCESS);
        ASSERT_EQ(m_Backend->CreateKernels(), VRHI_SUCCESS);
        // The context's callbacks refer to the backend object owned by m_Backend.
        m_Context = std::make_unique<KXProgramContext>(MakeKernixCallbacks(m_Backend.get()));
    }
    void TearDown() override
    {
        // A failed assertion in SetUp leaves later members unset, so each is released only if it
        // exists.
        if (m_Backend) {
            // Kernels are released before the backend's resources, and the backend is destroyed
            // before the runtime it was initialised with.
            m_Backend->ReleaseKernels();
            m_Backend->ReleaseResources();
            m_Backend.reset();
        }
        if (m_Runtime.Get()) { m_Runtime.Get()->StopRecording(); }
        m_Runtime.Release();
        VulkanValidatedTest::TearDown();
    }
    KernixBackend& Backend() { return *m_Backend; }
    KXProgramContext& Context() { return *m_Context; }
private:
    RHI::Tests::StandaloneVulkanRuntime m_Runtime;
    std::unique_ptr<KernixBackend> m_Backend;
    std::unique_ptr<KXProgramContext> m_Context;
};
}
