#include "Core/RenderDocCapture.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace Velmar::RHI::RenderDoc {

GetAPIFn FindRenderDocGetAPI()
{
    // Only a RenderDoc that launched or injected into this process: the library never loads it.
    HMODULE module = GetModuleHandleA("renderdoc.dll");
    if (!module) {
        return nullptr;
    }
    return reinterpret_cast<GetAPIFn>(reinterpret_cast<void*>(GetProcAddress(module, "RENDERDOC_GetAPI")));
}

} // namespace Velmar::RHI::RenderDoc
