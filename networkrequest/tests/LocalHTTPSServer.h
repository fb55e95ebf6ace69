// A real HTTPS server on 127.0.0.1 for the request and report tests: its own CA and certificate,
// made with openssl in a temporary directory, served by local_https_server.py.
#pragma once

#include "NetworkRequest.h"
#include "RequestTestCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Velmar::QM::Voxtrel::Testing
{
class LocalHTTPSServer
{
public:
    // Throws std::runtime_error when the certificates or the server cannot be made.
    LocalHTTPSServer();
    ~LocalHTTPSServer();
    LocalHTTPSServer(const LocalHTTPSServer&) = delete;
    LocalHTTPSServer& operator=(const LocalHTTPSServer&) = delete;

    uint16_t Port() const { return m_Port; }
    std::string URL(std::string_view path) const;
    const std::string& CAFile() const { return m_CAFile; }        // the CA that signed the server
    const std::string& OtherCAFile() const { return m_OtherCAFile; } // a CA the server has nothing to do with
    const std::string& TempDir() const { return m_TempDir; }

    // Waits until at least count requests have arrived; false when the timeout passes first.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout);
    std::vector<ReceivedRequest> Requests() const;

    static constexpr std::chrono::milliseconds GENEROUS_WAIT{30000};

private:
    void MakeCertificates();
    void StartServer();
    void ReadOutput();

    std::string m_TempDir;
    std::string m_CAFile;
    std::string m_OtherCAFile;
    std::string m_ServerCert;
    std::string m_ServerKey;
    pid_t m_Pid = -1;
    int m_OutputFd = -1;
    int m_LifelineFd = -1; // the server's standard input: it exits when this closes, even if the test dies
    uint16_t m_Port = 0;
    std::thread m_Reader;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_OutputClosed = false;
    std::vector<ReceivedRequest> m_Requests;
};

class HTTPSServerTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Server = std::make_unique<LocalHTTPSServer>(); }
    void TearDown() override { m_Server.reset(); }

    std::unique_ptr<LocalHTTPSServer> m_Server;
};

// A 127.0.0.1 port that refuses connections for as long as the object lives (bound, never listening).
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    uint16_t Port() const { return m_Port; }

private:
    int m_Socket = -1;
    uint16_t m_Port = 0;
};
} // namespace Velmar::QM::Voxtrel::Testing
