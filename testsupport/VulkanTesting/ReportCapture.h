// Captures the validation layer's output channel while it lives: standard output on Linux, the
// debugger output on Windows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace Velmar::RHI::Testing {

// What follows each report's message: on Linux its own end of line and the flushing one, on Windows
// the one end of line of the debugger string.
#if defined(_WIN32)
inline constexpr std::string_view REPORT_END = "\n";
#else
inline constexpr std::string_view REPORT_END = "\n\n";
#endif

class ReportCapture {
public:
#if defined(_WIN32)
    // OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text; a vectored handler sees it first
    // and lets it go on to the system's own handler.
    ReportCapture() : m_handler(AddVectoredExceptionHandler(1, &Handler)) { ms_sink = &m_text; }
    ~ReportCapture() { Stop(); }

    // Ends the capture (once) and returns everything written meanwhile.
    std::string Stop()
    {
        if (m_handler != nullptr) {
            RemoveVectoredExceptionHandler(m_handler);
            m_handler = nullptr;
            ms_sink = nullptr;
        }
        return m_text;
    }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2 && ms_sink != nullptr) {
            const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
            if (text != nullptr)
                ms_sink->append(text, strnlen(text, length));
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline thread_local std::string* ms_sink = nullptr;
    void* m_handler;
    std::string m_text;
#else
    ReportCapture() { testing::internal::CaptureStdout(); }
    ~ReportCapture() { Stop(); }

    std::string Stop()
    {
        if (m_capturing) {
            m_capturing = false;
            m_text = testing::internal::GetCapturedStdout();
        }
        return m_text;
    }

private:
    bool m_capturing = true;
    std::string m_text;
#endif

public:
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
};

} // namespace Velmar::RHI::Testing
