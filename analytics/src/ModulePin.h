// Keeps the module (shared library or DLL) that holds this code loaded while a thread of it runs.
#pragma once

namespace Velmar::QM::Voxtrel
{
// One more reference on the module that holds this code, so that a host's unload cannot unmap it
// under the running thread. Null when it cannot be taken (or this code is not in a shared library).
void* PinOwnModule() noexcept;
// Gives back a reference from PinOwnModule; null does nothing.
void UnpinOwnModule(void* pin) noexcept;
} // namespace Velmar::QM::Voxtrel
