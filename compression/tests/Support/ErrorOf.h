// The text of the runtime error an action throws, "" when it throws none. Header-only.
#pragma once

#include <stdexcept>
#include <string>

namespace Velmar::QM::Compression::Tests {

template <class F> std::string ErrorOf(F&& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

} // namespace Velmar::QM::Compression::Tests
