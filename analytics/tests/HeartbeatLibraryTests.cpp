#include "LocalHTTPSServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

using namespace Velmar::QM::Voxtrel::Testing;

namespace
{
using StartHeartbeat = void (*)(const char*, const char*, long);
using StopHeartbeat = void (*)();

bool IsLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}
} // namespace

// A host that unloads the library while the heartbeat runs must not pull the code from under it.
TEST_F(HTTPSServerTest, HeartbeatKeepsItsLibraryLoadedUntilStopped)
{
    const char* path = VELMAR_TEST_HEARTBEAT_PROBE;

    // Nothing else holds the module: unloaded as soon as it is closed.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    dlclose(handle);
    ASSERT_FALSE(IsLoaded(path));

    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto start = reinterpret_cast<StartHeartbeat>(dlsym(handle, "VelmarProbeStartHeartbeat"));
    ASSERT_NE(start, nullptr);
    const std::string endpoint = "https://127.0.0.1:" + std::to_string(m_Server->Port());
    start(endpoint.c_str(), m_Server->CAFile().c_str(), 300);
    ASSERT_TRUE(m_Server->WaitForRequests(1, LocalHTTPSServer::GENEROUS_WAIT));

    dlclose(handle);
    EXPECT_TRUE(IsLoaded(path));
    // The thread goes on reporting from the still mapped code.
    ASSERT_TRUE(m_Server->WaitForRequests(3, LocalHTTPSServer::GENEROUS_WAIT));

    handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto stop = reinterpret_cast<StopHeartbeat>(dlsym(handle, "VelmarProbeStopHeartbeat"));
    ASSERT_NE(stop, nullptr);
    stop();
    dlclose(handle);
    EXPECT_FALSE(IsLoaded(path)) << "stopping the heartbeat releases the library";
}
