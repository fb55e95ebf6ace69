// A runtime made of a host's C callback table: every operation calls the host's entry with its user_data.
#pragma once

#include <memory>

#include "Core/RHIRuntime.h"

namespace Velmar::RHI::CAPI::ConsumerBridge {

class RHIRuntimeVTProxy final : public RHIRuntime {
public:
    // Shared by its users (a factory, the pipelines built from it): it lives as long as the last of them.
    // Release calls the host's entry 2 and leaves the proxy to its owners.
    static std::shared_ptr<RHIRuntimeVTProxy> Create(const RHIRuntimeVT& table);
    // Owned by the caller through the runtime contract: Release calls the host's entry 2 and frees it.
    static RHIRuntimeVTProxy* CreateOwnedByRelease(const RHIRuntimeVT& table);

    ~RHIRuntimeVTProxy() override = default;

    VELMAR_RHI_RUNTIME_OVERRIDES

    const RHIRuntimeVT& GetTable() const { return m_Table; }

private:
    struct Token {};

public:
    RHIRuntimeVTProxy(Token, const RHIRuntimeVT& table) : m_Table(table) {}

private:
    template <int Number, class Ret, class Entry, class... Args>
    Ret Forward(Entry entry, Args... args);

    RHIRuntimeVT m_Table;
    // Set only for a proxy owned by its Release.
    std::shared_ptr<RHIRuntimeVTProxy> m_SelfReference;
};

} // namespace Velmar::RHI::CAPI::ConsumerBridge
