#include "D3D12/D3D12PIX.h"

namespace Velmar::RHI::APID3D12 {

namespace {

// No PIX event runtime exists for this platform.
void* LoadNothing()
{
    return nullptr;
}

void* FindNothing(void*, const char*)
{
    return nullptr;
}

std::wstring TemporaryDirectory()
{
    return L"/tmp/";
}

} // namespace

const PIXRuntime::Platform& GetSystemPIXPlatform()
{
    static const PIXRuntime::Platform platform{&LoadNothing, &FindNothing, &TemporaryDirectory};
    return platform;
}

} // namespace Velmar::RHI::APID3D12
