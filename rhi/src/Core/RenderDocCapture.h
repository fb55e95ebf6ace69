#pragma once

#include "Core/RenderDocAPI.h"

namespace Velmar::RHI::RenderDoc {

// Process-wide binding to RenderDoc's in-application API; looked up on capture start until found.
bool LoadRenderDocAPI();
// The platform's way to RENDERDOC_GetAPI (RenderDocCaptureLinux.cpp, RenderDocCaptureWindows.cpp);
// null when RenderDoc is not there.
GetAPIFn FindRenderDocGetAPI();
bool IsRenderDocAvailable();
// The table once found, else null.
const API_1_6_0* GetRenderDocAPI();

// Shared by the Vulkan and Direct3D 12 runtimes. `device` is RenderDoc's device pointer: for Vulkan the
// dispatch pointer stored at the VkInstance, for Direct3D 12 the ID3D12Device.
void BeginRenderDocCapture(void* device, const char* title);
void EndRenderDocCapture(void* device);

} // namespace Velmar::RHI::RenderDoc
