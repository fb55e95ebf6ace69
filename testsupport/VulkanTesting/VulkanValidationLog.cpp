/*
 * Sets up, once per process, a layer settings file that sends the Khronos validation layer's
 * errors and warnings to a log named after the running test, and reads that log back for fixtures.
 * PrepareVulkanValidationLog copies the settings from VK_LAYER_SETTINGS_PATH or the built-in
 * defaults, swaps in its own log_filename line, empties the log and re-points the variable at the
 * copy. VulkanValidatedTest notes the log size in SetUp and fails in TearDown when bytes appear
 * past it.
 */
#include "VulkanTesting/VulkanValidationLog.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Velmar::RHI::Tests {

namespace {

namespace fs = std::filesystem;

constexpr const char* LOG_FILENAME_KEY = "khronos_validation.log_filename";
constexpr const char* DEFAULT_SETTINGS = "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                         "khronos_validation.report_flags = error,warn\n";

std::string CurrentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a test the name is "process"; slashes and spaces become underscores, so
    // "Harnesses/MyTest" with "Works/Standalone" gives "Harnesses_MyTest.Works_Standalone".
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "process";
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ' ') {
            c = '_';
        }
    }
    return name;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The loader unloads the driver and the layer with the last instance; what they never freed then has
// no module left to name it, and LeakSanitizer's suppressions cannot match. Keep them mapped.
void KeepVulkanLibrariesLoaded()
{
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
        dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    }
}

} // namespace

const std::string& PrepareVulkanValidationLog()
{
    // The static runs the lambda only on the first call, so the files are written and the variable
    // set once; later calls return the same path.
    static const std::string logPath = [] {
        KeepVulkanLibrariesLoaded();
        const char* dirEnv = std::getenv("VELMAR_VK_VALIDATION_LOG_DIR");
        const fs::path dir = dirEnv && *dirEnv ? fs::path(dirEnv) : fs::path(::testing::TempDir());
        fs::create_directories(dir);
        const std::string name = CurrentTestName();
        const fs::path log = dir / (name + ".log");
        const fs::path settings = dir / (name + ".vk_layer_settings.txt");

        const char* template_ = std::getenv("VK_LAYER_SETTINGS_PATH");
        std::string source = template_ && *template_ ? ReadFile(template_) : DEFAULT_SETTINGS;
        std::istringstream lines(source);
        std::ostringstream out;
        for (std::string line; std::getline(lines, line);) {
            // A match at position 0 means the line starts with the key; dropping such lines leaves
            // only the log_filename appended below.
            if (line.rfind(LOG_FILENAME_KEY, 0) != 0) {
                out << line << '\n';
            }
        }
        out << LOG_FILENAME_KEY << " = " << log.string() << '\n';
        std::ofstream(settings, std::ios::trunc) << out.str();
        // A log left by an earlier run must not fail this one.
        std::ofstream(log, std::ios::trunc);
        // Overwrite is 1 so the template path is replaced and the layer reads the copy.
        setenv("VK_LAYER_SETTINGS_PATH", settings.c_str(), 1);
        return log.string();
    }();
    return logPath;
}

std::string ReadVulkanValidationLog(std::uintmax_t offset)
{
    const std::string content = ReadFile(PrepareVulkanValidationLog());
    // An offset at or past the end, when the log has not grown, yields an empty string.
    return offset < content.size() ? content.substr(offset) : std::string();
}

void VulkanValidatedTest::SetUp()
{
    std::error_code error;
    const auto size = fs::file_size(PrepareVulkanValidationLog(), error);
    // When the size cannot be read, checking starts from byte 0.
    m_logStart = error ? 0 : size;
}

void VulkanValidatedTest::ExpectNoValidationMessages()
{
    const std::string messages = ReadVulkanValidationLog(m_logStart);
    EXPECT_TRUE(messages.empty()) << "Vulkan validation reported (" << PrepareVulkanValidationLog() << "):\n"
                                  << messages;
}

std::string VulkanValidatedTest::TakeValidationMessages()
{
    std::string messages = ReadVulkanValidationLog(m_logStart);
    // Moving the offset by the bytes returned keeps these messages out of later checks and
    // TearDown.
    m_logStart += messages.size();
    return messages;
}

void VulkanValidatedTest::TearDown()
{
    ExpectNoValidationMessages();
}

} // namespace Velmar::RHI::Tests
