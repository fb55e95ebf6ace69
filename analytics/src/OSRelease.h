// The Linux build's operating-system facts for the usage report.
#pragma once

#include <string>
#include <string_view>

namespace Velmar::QM::Voxtrel
{
inline constexpr const char* OS_RELEASE_PATH = "/etc/os-release";

// Strips space, tab, newline, vertical tab, form feed, carriage return and '"' from both ends.
std::string Trim(std::string_view text);

// "<NAME> <VERSION>" from an os-release file, the name alone without a version, empty without a
// name or without a readable file. Bytes are passed on as they are.
std::string ReadOSRelease(const std::string& path = OS_RELEASE_PATH);
} // namespace Velmar::QM::Voxtrel
