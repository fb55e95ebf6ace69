// Capturing the validation layer's reports (Support/ReportCapture.h) and splitting them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Layers/DebugReporter.h"
#include "VulkanTesting/ReportCapture.h"

namespace Velmar::RHI::Testing {

// Splits captured output into report messages, each the prefix, the message and REPORT_END;
// anything else is a test failure.
inline std::vector<std::string> SplitReports(const std::string& output)
{
    std::vector<std::string> messages;
    const std::string_view prefix = Layers::DEBUG_LAYER_REPORT_PREFIX;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find(REPORT_END, start);
        if (end == std::string::npos || output.compare(start, prefix.size(), prefix) != 0) {
            ADD_FAILURE() << "malformed report output: " << output.substr(start);
            break;
        }
        messages.push_back(output.substr(start + prefix.size(), end - start - prefix.size()));
        start = end + REPORT_END.size();
    }
    return messages;
}

template <class F> std::string CaptureOutput(F&& f)
{
    ReportCapture capture;
    f();
    return capture.Stop();
}

template <class F> std::vector<std::string> CaptureReports(F&& f)
{
    return SplitReports(CaptureOutput(std::forward<F>(f)));
}

} // namespace Velmar::RHI::Testing
