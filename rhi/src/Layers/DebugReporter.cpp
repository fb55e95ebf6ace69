#include "Layers/DebugReporter.h"

#include <string>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <iostream>
#endif

namespace Velmar::RHI::Layers {

void ReportError(std::string_view message, const char* context) noexcept
{
    (void)context;
    try {
        std::string line;
        line.reserve(DEBUG_LAYER_REPORT_PREFIX.size() + message.size() + 1);
        line.append(DEBUG_LAYER_REPORT_PREFIX).append(message).push_back('\n');
#ifdef _WIN32
        OutputDebugStringA(line.c_str());
        // Without a debugger a break would end the process; the layer only ever reports.
        if (IsDebuggerPresent())
            DebugBreak();
#else
        // Hosts' log scrapers expect the report followed by an empty line.
        std::cout << line << std::endl;
#endif
    } catch (...) {
        // A report that cannot be built (out of memory) is dropped: the call it concerns still goes on.
    }
}

} // namespace Velmar::RHI::Layers
