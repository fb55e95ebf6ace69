/*
 * Declares the helper that turns a pipeline id and group counts into one runtime dispatch, using
 * three collaborators set beforehand.
 */
#pragma once

#include "Pipeline/DescriptorManager.h"
#include "Pipeline/ResourceManager.h"

namespace Velmar::Autogen {

// Turns "dispatch pipeline id with these group counts" into one RHIRuntime::Dispatch.
class WorkSubmissionHelper {
public:
    void SetRHI(RHI::RHIRuntime* rhi) { m_RHI = rhi; }
    void SetDescriptorManager(IDescriptorManager* manager) { m_DescriptorManager = manager; }
    void SetAdaptor(const IWorkSubmissionHelperAdaptor* adaptor) { m_Adaptor = adaptor; }
    IDescriptorManager* GetDescriptorManager() const { return m_DescriptorManager; }

    ReturnCode Dispatch(ComputePSOID id, const uint32_t groupCounts[3]) const;

private:
    // None of these pointers is owned; Dispatch asserts that all three were set.
    RHI::RHIRuntime* m_RHI = nullptr;
    IDescriptorManager* m_DescriptorManager = nullptr;
    const IWorkSubmissionHelperAdaptor* m_Adaptor = nullptr;
};

} // namespace Velmar::Autogen
