#include "D3D12/D3D12PIX.h"

#include <array>

namespace Velmar::RHI::APID3D12 {

namespace {

// Only the application's own directory and the system directory: never the working directory or PATH,
// where someone else could plant a library of that name.
void* LoadPIXLibrary()
{
    return LoadLibraryExW(L"WinPixEventRuntime.dll", nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* FindPIXEntryPoint(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::wstring TemporaryDirectory()
{
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) {
        return std::wstring();
    }
    return std::wstring(path.data(), length);
}

} // namespace

const PIXRuntime::Platform& GetSystemPIXPlatform()
{
    static const PIXRuntime::Platform platform{&LoadPIXLibrary, &FindPIXEntryPoint, &TemporaryDirectory};
    return platform;
}

} // namespace Velmar::RHI::APID3D12
