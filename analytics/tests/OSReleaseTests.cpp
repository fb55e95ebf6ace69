/*
 * Checks ReadOSRelease on temporary files and Trim on strings. Each parameter case writes its
 * contents byte for byte to a path that SetUp names after the process and TearDown removes. The
 * expected text is NAME and VERSION joined by one space, NAME alone when VERSION is absent, and
 * empty when NAME is absent or empty. Later lines replace earlier ones, and blanks and quotes are
 * trimmed from values. Non-UTF-8 and NUL bytes are passed through unchanged.
 */
#include "OSRelease.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Velmar::QM::Voxtrel;

struct OSReleaseCase
{
    const char* name;
    std::string contents;
    std::string expected;
};

// Found by gtest through argument lookup, so a failing case is shown by its name instead of its
// raw bytes.
void PrintTo(const OSReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class OSReleaseTest : public ::testing::TestWithParam<OSReleaseCase>
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. Every case in one
        // process reuses this path, which is safe because TearDown removes the file after each
        // case.
        m_Path = (std::filesystem::temp_directory_path() / ("velmar-os-release-" + std::to_string(getpid()))).string();
    }
    void TearDown() override { std::filesystem::remove(m_Path); }

    std::string m_Path;
};

TEST_P(OSReleaseTest, ReadsNameAndVersion)
{
    const OSReleaseCase& c = GetParam();
    // Binary mode keeps \r and the NUL byte exactly as given. The temporary stream is destroyed,
    // and so flushed and closed, before ReadOSRelease opens the path.
    std::ofstream(m_Path, std::ios::binary) << c.contents;
    EXPECT_EQ(ReadOSRelease(m_Path), c.expected);
}

// Each case's name becomes the suffix of its test's name, so every name must be unique and made
// only of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, OSReleaseTest,
    ::testing::Values(
        OSReleaseCase{"Quoted",
                      "PRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"
                      "VERSION=\"22.04.4 LTS (Jammy Jellyfish)\"\nID=ubuntu\n",
                      "Ubuntu 22.04.4 LTS (Jammy Jellyfish)"},
        // An unquoted value is taken whole.
        OSReleaseCase{"Unquoted", "NAME=NixOS\nVERSION=24.05\n", "NixOS 24.05"},
        OSReleaseCase{"MissingName", "PRETTY_NAME=\"Debian\"\nVERSION=\"12 (bookworm)\"\n", ""},
        OSReleaseCase{"NamePrefixAlone", "NAME=\nVERSION=\"1\"\n", ""},
        OSReleaseCase{"OneQuoteAsValue", "NAME=\"\nVERSION=\"\n", ""},
        OSReleaseCase{"SingleCharacterValues", "NAME=x\nVERSION=1\n", "x 1"},
        OSReleaseCase{"NoVersion", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux"},
        OSReleaseCase{"LaterLineWins", "NAME=\"First\"\nNAME=\"Second\"\nVERSION=\"1\"\nVERSION=\"2\"\n", "Second 2"},
        OSReleaseCase{"SurroundingBlanksTrimmed", "NAME=\" \tFedora Linux\t \"\r\nVERSION=\"  40 (Workstation)\"\r\n",
                      "Fedora Linux 40 (Workstation)"},
        OSReleaseCase{"NoFinalNewline", "NAME=\"Alpine\"\nVERSION=\"3.20\"", "Alpine 3.20"},
        // Bytes are passed on; the report replaces what is not UTF-8.
        OSReleaseCase{"NotUTF8", "NAME=\"Dis\xfftro\"\nVERSION=\"\xc3\x28\"\n", "Dis\xfftro \xc3\x28"},
        OSReleaseCase{"EmptyFile", "", ""},
        OSReleaseCase{"NulByte", std::string("NAME=\"A\0B\"\n", 11), std::string("A\0B", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OSRelease, MissingFileGivesEmptyText)
{
    EXPECT_EQ(ReadOSRelease("/nonexistent/velmar/os-release"), "");
    // A path that exists but is a directory also gives empty text.
    EXPECT_EQ(ReadOSRelease(std::filesystem::temp_directory_path().string()), "");
}

TEST(OSRelease, TrimRemovesBlanksAndQuotesAtBothEnds)
{
    // Trimming removes blanks, then one layer of double quotes, then blanks again. A quote inside
    // the text stays, and single quotes are never removed.
    struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"\"Ubuntu\"", "Ubuntu"},
        {" \t\n\v\f\r\"a \"b\" c\"\r\n\t ", "a \"b\" c"},
        {" \t\n\v\f\r\"", ""},
        {"", ""},
        {"'single'", "'single'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trim(c.text), c.expected) << c.text;
}
