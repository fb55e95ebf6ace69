// The Windows build's facts for the usage report, and the heartbeat's hold on its DLL.
#include "AnalyticsReporter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <regex>
#include <string>

using namespace Velmar::QM::Voxtrel;

TEST(WindowsOSInfo, NamesWindowsWithTheUncappedVersion)
{
    const OSInfo os = AnalyticsReporter::GetOSInfo();
    EXPECT_EQ(os.name, "Windows");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(os.version, parts, std::regex(R"((\d+)\.(\d+)\.(\d+))"))) << os.version;
    // A program without a compatibility manifest is told 6.2 by GetVersionEx whatever runs it.
    EXPECT_GE(std::stoul(parts[1].str()), 6u);
    EXPECT_GT(std::stoul(parts[3].str()), 0u);

    const nlohmann::json report = nlohmann::json::parse(AnalyticsReporter::BuildReport(AnalyticsCommonData{}, "Using", {}));
    EXPECT_EQ(report.at("CommonData").at("OS"), "Windows");
    EXPECT_EQ(report.at("CommonData").at("OSVersion"), os.version);
}

namespace
{
using StartHeartbeat = void (*)(const char*, const char*, long);
using StopHeartbeat = void (*)();

bool IsLoaded(const char* name)
{
    return GetModuleHandleA(name) != nullptr;
}
} // namespace

// A host that unloads the DLL while the heartbeat runs must not pull the code from under it.
TEST(WindowsHeartbeat, KeepsItsDLLLoadedUntilStopped)
{
    const char* name = VELMAR_TEST_HEARTBEAT_PROBE;

    // Nothing else holds the module: unloaded as soon as it is freed.
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr) << GetLastError();
    FreeLibrary(module);
    ASSERT_FALSE(IsLoaded(name));

    module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr);
    auto start = reinterpret_cast<StartHeartbeat>(reinterpret_cast<void*>(GetProcAddress(module, "VelmarProbeStartHeartbeat")));
    ASSERT_NE(start, nullptr);
    // No endpoint: the thread runs and waits, sending nothing.
    start("", "", 200);
    FreeLibrary(module);
    EXPECT_TRUE(IsLoaded(name));
    Sleep(500); // a few periods of the thread, in the still mapped code

    // The host's own reference for the call, so the module stays while stop runs in it.
    module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr);
    auto stop = reinterpret_cast<StopHeartbeat>(reinterpret_cast<void*>(GetProcAddress(module, "VelmarProbeStopHeartbeat")));
    ASSERT_NE(stop, nullptr);
    stop();
    FreeLibrary(module);
    EXPECT_FALSE(IsLoaded(name)) << "stopping the heartbeat releases the DLL";
}
