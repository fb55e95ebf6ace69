#include "Core/RenderDocCapture.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace Velmar::RHI::RenderDoc {

namespace {

// Runtimes on different threads may start captures at once: one looks RenderDoc up at a time, and
// the table it finds is published whole.
std::mutex ms_loadMutex;
std::atomic<API_1_6_0*> ms_api{nullptr};

void WriteLine(const char* line)
{
    std::cout << line << std::endl;
}

} // namespace

bool LoadRenderDocAPI()
{
    if (ms_api.load(std::memory_order_acquire)) {
        return true;
    }
    const std::lock_guard<std::mutex> lock(ms_loadMutex);
    if (ms_api.load(std::memory_order_acquire)) {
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
    ms_api.store(static_cast<API_1_6_0*>(api), std::memory_order_release);
    return true;
}

bool IsRenderDocAvailable()
{
    return LoadRenderDocAPI();
}

const API_1_6_0* GetRenderDocAPI()
{
    return ms_api.load(std::memory_order_acquire);
}

void BeginRenderDocCapture(void* device, const char* title)
{
    if (!IsRenderDocAvailable()) {
        return;
    }
    API_1_6_0* api = ms_api.load(std::memory_order_acquire);
    api->StartFrameCapture(device, nullptr);
    api->SetCaptureTitle(title ? title : "");
    // RenderDoc cannot capture an instance that it did not hook when it was created: claim only what runs.
    if (api->IsFrameCapturing()) {
        WriteLine("RenderDoc capture started.");
    }
}

void EndRenderDocCapture(void* device)
{
    API_1_6_0* api = ms_api.load(std::memory_order_acquire);
    if (!api) {
        return;
    }
    if (api->IsFrameCapturing()) {
        api->EndFrameCapture(device, nullptr);
        WriteLine("RenderDoc capture ended.");
    } else {
        WriteLine("RenderDoc capture was not started but EndCapture was requested.");
    }
}

} // namespace Velmar::RHI::RenderDoc
