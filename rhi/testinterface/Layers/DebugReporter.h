// The validation layer's one output channel.
#pragma once

#include <string_view>

namespace Velmar::RHI::Layers {

inline constexpr std::string_view DEBUG_LAYER_REPORT_PREFIX = "[VELMAR RHI DEBUG LAYER]: ";

// Writes one report. `context` names the operation ("RHIRuntime::Dispatch"); it is handed along for a
// debugger but not printed. Never throws.
void ReportError(std::string_view message, const char* context) noexcept;

} // namespace Velmar::RHI::Layers
