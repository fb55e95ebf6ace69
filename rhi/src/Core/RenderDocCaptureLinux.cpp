#include "Core/RenderDocCapture.h"

#include <dlfcn.h>

namespace Velmar::RHI::RenderDoc {

GetAPIFn FindRenderDocGetAPI()
{
    // Loading it here (not only attaching) is what lets a process opt in without being launched by
    // RenderDoc. The handle stays open for the life of the process.
    void* library = dlopen("librenderdoc.so", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        return nullptr;
    }
    return reinterpret_cast<GetAPIFn>(dlsym(library, "RENDERDOC_GetAPI"));
}

} // namespace Velmar::RHI::RenderDoc
