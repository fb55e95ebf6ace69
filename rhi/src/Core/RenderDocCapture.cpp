#include "Core/RenderDocCapture.h"

#include <iostream>

namespace Velmar::RHI::RenderDoc {

namespace {

API_1_6_0* ms_api = nullptr;

void WriteLine(const char* line)
{
    std::cout << line << std::endl;
}

} // namespace

bool LoadRenderDocAPI()
{
    if (ms_api) {
        return true;
    }
    GetAPIFn getAPI = FindRenderDocGetAPI();
    if (!getAPI) {
        return false;
    }
    void* api = nullptr;
    if (getAPI(API_VERSION_1_6_0, &api) != 1 || !api) {
        return false;
    }
    ms_api = static_cast<API_1_6_0*>(api);
    return true;
}

bool IsRenderDocAvailable()
{
    return LoadRenderDocAPI();
}

const API_1_6_0* GetRenderDocAPI()
{
    return ms_api;
}

void BeginRenderDocCapture(void* device, const char* title)
{
    if (!IsRenderDocAvailable()) {
        return;
    }
    ms_api->StartFrameCapture(device, nullptr);
    ms_api->SetCaptureTitle(title ? title : "");
    // RenderDoc cannot capture an instance that it did not hook when it was created: claim only what runs.
    if (ms_api->IsFrameCapturing()) {
        WriteLine("RenderDoc capture started.");
    }
}

void EndRenderDocCapture(void* device)
{
    if (!ms_api) {
        return;
    }
    if (ms_api->IsFrameCapturing()) {
        ms_api->EndFrameCapture(device, nullptr);
        WriteLine("RenderDoc capture ended.");
    } else {
        WriteLine("RenderDoc capture was not started but EndCapture was requested.");
    }
}

} // namespace Velmar::RHI::RenderDoc
