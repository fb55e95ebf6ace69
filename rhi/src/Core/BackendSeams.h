// Where the factory reaches the backends and the validation layer:
//   APIVulkan::CreateStandaloneVulkanCore, OpenStandaloneVulkanSession, CreateVulkanRHI
//                                          Vulkan/VulkanRHILifecycle.cpp
//   APID3D12::CreateStandaloneD3D12Core    D3D12/D3D12StandaloneGFXCore.cpp
//   APID3D12::CreateD3D12RHI               D3D12/D3D12RHILifecycle.cpp
//   Layers::CreateDebugLayer               Layers/DebugLayer.cpp
#pragma once

#include <cstdint>
#include <memory>

#include "Core/GFXCore.h"
#include "Core/RHIRuntime.h"
#include "Layers/DebugLayerEntry.h"

namespace Velmar::RHI::APIVulkan {

// Creates and initialises the standalone Vulkan device. adapterIndex is AUTO_SELECTED_ADAPTER (-1) or a
// forced index in [0, 2^32). On failure returns the failure status, writes nothing and leaves nothing
// behind; the factory then answers VRHI_NOT_SUPPORTED to this and every later standalone request.
ReturnCode CreateStandaloneVulkanCore(bool softwareDevice, int64_t adapterIndex, Integration::VulkanGFXCore** core);

// A core of its own for one runtime on the standalone device: same device, own recording state, so
// that runtimes used from different threads never share a recording or a fence.
ReturnCode OpenStandaloneVulkanSession(Integration::VulkanGFXCore* device,
                                       std::shared_ptr<Integration::VulkanGFXCore>* session);

// Creates a Vulkan runtime (not initialised) on core; the runtime keeps the core alive.
ReturnCode CreateVulkanRHI(std::shared_ptr<Integration::VulkanGFXCore> core, RHIRuntime** runtime);

} // namespace Velmar::RHI::APIVulkan

namespace Velmar::RHI::APID3D12 {

// Creates and initialises the process-wide standalone Direct3D 12 device, as CreateStandaloneVulkanCore.
ReturnCode CreateStandaloneD3D12Core(bool softwareDevice, int64_t adapterIndex, Integration::D3D12GFXCore** core);

// Creates a Direct3D 12 runtime (not initialised) on core; the runtime keeps the core alive.
ReturnCode CreateD3D12RHI(std::shared_ptr<Integration::D3D12GFXCore> core, RHIRuntime** runtime);

} // namespace Velmar::RHI::APID3D12
