// Setting and clearing environment variables from a test, on both platforms.
#pragma once

#include <cstdlib>

namespace Velmar::RHI::Testing {

// A null value removes the variable. On Windows an empty value removes it too (the C runtime cannot
// hold an empty variable). True on success.
inline bool SetTestEnvironment(const char* name, const char* value)
{
#if defined(_WIN32)
    return _putenv_s(name, value ? value : "") == 0;
#else
    return value ? setenv(name, value, 1) == 0 : unsetenv(name) == 0;
#endif
}

} // namespace Velmar::RHI::Testing
