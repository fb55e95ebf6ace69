// A stand-in "renderdoc.dll" for the Windows capture binding's tests: RENDERDOC_GetAPI hands out a
// table whose capture entries only keep what they were told.
#include "Core/RenderDocAPI.h"

#include <string>

using namespace Velmar::RHI::RenderDoc;

namespace {

bool g_capturing = false;
void* g_device = nullptr;
std::string g_title;

API_1_6_0 MakeTable()
{
    API_1_6_0 table{};
    table.StartFrameCapture = [](void* device, void*) {
        g_capturing = true;
        g_device = device;
    };
    table.IsFrameCapturing = []() -> uint32_t { return g_capturing ? 1 : 0; };
    table.EndFrameCapture = [](void* device, void*) -> uint32_t {
        g_capturing = false;
        g_device = device;
        return 1;
    };
    table.SetCaptureTitle = [](const char* title) { g_title = title; };
    return table;
}

API_1_6_0 g_table = MakeTable();

} // namespace

extern "C" __declspec(dllexport) int RENDERDOC_GetAPI(int version, void** api)
{
    if (version != API_VERSION_1_6_0 || api == nullptr)
        return 0;
    *api = &g_table;
    return 1;
}

extern "C" __declspec(dllexport) const char* FakeRenderDocTitle()
{
    return g_title.c_str();
}

extern "C" __declspec(dllexport) void* FakeRenderDocDevice()
{
    return g_device;
}
