// The runtime without a device: every operation answers at once and writes nothing.
#pragma once

#include "Core/RHIRuntime.h"

namespace Velmar::RHI::APINull {

class NullRHI final : public RHIRuntime {
public:
    VELMAR_RHI_RUNTIME_OVERRIDES
};

} // namespace Velmar::RHI::APINull
