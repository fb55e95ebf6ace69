/*
 * Builds the Linux OS facts for a report from the NAME and VERSION lines of an os-release file,
 * which is read again on every call.
 */
#include "AnalyticsReporter.h"
#include "OSRelease.h"

#include <fstream>

namespace Velmar::QM::Voxtrel
{
std::string Trim(std::string_view text)
{
    constexpr std::string_view TRIMMED = " \t\n\v\f\r\"";
    const size_t first = text.find_first_not_of(TRIMMED);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(TRIMMED);
    // last cannot be npos once first was found; for example, a quoted Ubuntu gives first 1 and
    // last 6, and the quotes are dropped.
    return std::string(text.substr(first, last - first + 1));
}

std::string ReadOSRelease(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return {};

    constexpr std::string_view NAME_PREFIX = "NAME=";
    constexpr std::string_view VERSION_PREFIX = "VERSION=";
    std::string name;
    std::string version;
    std::string line;
    // A later matching line overwrites an earlier one, so the last NAME= and VERSION= win;
    // VERSION_ID= does not match because the prefix includes the equals sign.
    while (std::getline(file, line))
    {
        const std::string_view view(line);
        // The whole value is trimmed, so a quoted value loses its quotes and an unquoted one keeps
        // its first character.
        if (view.starts_with(NAME_PREFIX))
            name = Trim(view.substr(NAME_PREFIX.size()));
        else if (view.starts_with(VERSION_PREFIX))
            version = Trim(view.substr(VERSION_PREFIX.size()));
    }

    if (name.empty())
        return {};
    if (version.empty())
        return name;
    return name + " " + version;
}

OSInfo AnalyticsReporter::GetOSInfo()
{
    return OSInfo{"Linux", ReadOSRelease(OS_RELEASE_PATH)};
}
} // namespace Velmar::QM::Voxtrel
