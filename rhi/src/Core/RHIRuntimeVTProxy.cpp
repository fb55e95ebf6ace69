/*
 * Adapts a host-supplied C function table to the runtime interface: each operation passes the
 * table's user_data first, then its own arguments, to the matching entry. An empty entry returns
 * the neutral result for VRHI_NOT_SUPPORTED. Proxies from CreateOwnedByRelease keep themselves
 * alive until operation 2 is forwarded.
 */
#include "Core/RHIRuntimeVTProxy.h"

#include "Core/NeutralResult.h"

namespace Velmar::RHI::CAPI::ConsumerBridge {

std::shared_ptr<RHIRuntimeVTProxy> RHIRuntimeVTProxy::Create(const RHIRuntimeVT& table)
{
    return std::make_shared<RHIRuntimeVTProxy>(Token{}, table);
}

RHIRuntimeVTProxy* RHIRuntimeVTProxy::CreateOwnedByRelease(const RHIRuntimeVT& table)
{
    std::shared_ptr<RHIRuntimeVTProxy> proxy = Create(table);
    // The returned raw pointer has no other owner, so this self reference alone keeps the proxy
    // alive until Forward for operation 2 moves it out.
    proxy->m_SelfReference = proxy;
    return proxy.get();
}

// Hosts leave entries they do not implement empty: those are never called.
template <int Number, class Ret, class Entry, class... Args>
Ret RHIRuntimeVTProxy::Forward(Entry entry, Args... args)
{
    if constexpr (Number == 2) {
        if (entry != nullptr) {
            entry(m_Table.user_data);
        }
        // Last statement: dropping the self reference may destroy this proxy.
        std::shared_ptr<RHIRuntimeVTProxy> self = std::move(m_SelfReference);
    } else {
        if (entry == nullptr) {
            return NeutralResult<Ret>(VRHI_NOT_SUPPORTED);
        }
        return entry(m_Table.user_data, args...);
    }
}

#define VRHI_PROXY0(num, Name, Suffix, Ret) \
    Ret RHIRuntimeVTProxy::Name() { return Forward<num, Ret>(m_Table.Suffix); }
#define VRHI_PROXYN(num, Name, Suffix, Ret, params) \
    Ret RHIRuntimeVTProxy::Name(VRHI_PARAMS(VRHI_DECL_, params)) \
    { \
        return Forward<num, Ret>(m_Table.Suffix, VRHI_PARAMS(VRHI_TOC_, params)); \
    }
// Expands the operation list into one member definition per operation; each passes its parameters
// on in order.
VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_PROXY0, VRHI_PROXYN)
#undef VRHI_PROXY0
#undef VRHI_PROXYN

} // namespace Velmar::RHI::CAPI::ConsumerBridge
