/*
 * Takes and releases an extra dlopen reference on the library that holds this code, found through
 * the address of one of its own functions.
 */
#include "ModulePin.h"

#include <dlfcn.h>

namespace Velmar::QM::Voxtrel
{
void* PinOwnModule() noexcept
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinOwnModule), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

void UnpinOwnModule(void* pin) noexcept
{
    if (pin != nullptr)
        dlclose(pin);
}
} // namespace Velmar::QM::Voxtrel
