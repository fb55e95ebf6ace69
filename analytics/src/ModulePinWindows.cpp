#include "ModulePin.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace Velmar::QM::Voxtrel
{
void* PinOwnModule() noexcept
{
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the call takes a reference, like LoadLibrary.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PinOwnModule), &module))
        return nullptr;
    return module;
}

void UnpinOwnModule(void* pin) noexcept
{
    if (pin != nullptr)
        FreeLibrary(static_cast<HMODULE>(pin));
}
} // namespace Velmar::QM::Voxtrel
