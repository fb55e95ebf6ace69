// The way into the validation layer: the factory wraps the runtimes it makes on request, and tests
// wrap a runtime of their own (a host table's) the same way.
#pragma once

#include "Core/RHIRuntime.h"

namespace Velmar::RHI::Layers {

// Wraps inner in the validation layer, which owns inner from then on (its Release releases inner).
// On failure writes nothing and leaves inner to the caller.
ReturnCode CreateDebugLayer(RHIRuntime* inner, RHIRuntime** runtime);

} // namespace Velmar::RHI::Layers
