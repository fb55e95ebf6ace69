// Stand-in until the validation layer lands: a request for it wraps nothing.
#include "Core/BackendSeams.h"

namespace Velmar::RHI::Layers {

ReturnCode CreateDebugLayer(RHIRuntime* inner, RHIRuntime** runtime)
{
    *runtime = inner;
    return VRHI_SUCCESS;
}

} // namespace Velmar::RHI::Layers
