/*
 * Runs a throwaway HTTPS server for tests on 127.0.0.1. The constructor makes a temporary
 * directory, creates two CAs and a server certificate with openssl, and then starts a Python
 * script that serves with that certificate. A reader thread parses the script's standard output
 * line by line: a "PORT n" line sets the port the constructor waits for, and each JSON line
 * becomes a ReceivedRequest. The port, the request list and the closed flag are shared with the
 * test thread under m_Mutex, and m_Changed wakes whoever waits on them. RefusingPort holds a
 * loopback port that is bound but never listens.
 */
#include "LocalHTTPSServer.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace Velmar::QM::Voxtrel::Testing
{
namespace
{
// Runs a program with its output discarded; returns its exit status (-1 when it could not run).
int Run(const std::vector<std::string>& args)
{
    // argv points into args, which must outlive the spawn, and posix_spawn needs the list to end
    // in a null.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and errors go to /dev/null, so openssl's messages do not reach the test output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH, so args[0] must name the
    // program's location.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Retried on EINTR, so a signal does not lose the child's status.
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal counts as -1, the same as one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

LocalHTTPSServer::LocalHTTPSServer()
{
    // mkdtemp replaces the trailing XXXXXX in place and creates a directory only this user can
    // enter.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmar-https-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    m_TempDir = pattern;
    // The cleanup below is needed because a constructor that throws never runs the destructor.
    try
    {
        MakeCertificates();
        StartServer();
    }
    catch (...)
    {
        // Each resource is released only if StartServer got far enough to create it.
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
        // The reader ends when the server's output closes, which happens once the server has been
        // stopped above.
        if (m_Reader.joinable())
            m_Reader.join();
        if (m_OutputFd >= 0)
            close(m_OutputFd);
        if (m_LifelineFd >= 0)
            close(m_LifelineFd);
        std::error_code ignored;
        std::filesystem::remove_all(m_TempDir, ignored);
        throw;
    }
}

LocalHTTPSServer::~LocalHTTPSServer()
{
    // Stopped before the reader is joined, because the reader returns only after the server's end
    // of the output pipe closes.
    kill(m_Pid, SIGTERM);
    while (waitpid(m_Pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    if (m_Reader.joinable())
        m_Reader.join();
    close(m_OutputFd);
    close(m_LifelineFd);
    std::error_code ignored;
    std::filesystem::remove_all(m_TempDir, ignored);
}

std::string LocalHTTPSServer::URL(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_Port) + std::string(path);
}

void LocalHTTPSServer::MakeCertificates()
{
    const std::string dir = m_TempDir + "/";
    const std::string config = VELMAR_TEST_CERTIFICATES_CONFIG;

    const std::string openssl = VELMAR_TEST_OPENSSL;
    // Each CA is self-signed with a P-256 key, lasts two days and uses the config's ca_ext
    // section; the returned path is its certificate.
    auto makeCA = [&](const std::string& name, const std::string& subject) {
        const int status = Run({openssl, "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-keyout", dir + name + ".key", "-out", dir + name + ".pem", "-days", "2",
                                "-config", config, "-extensions", "ca_ext", "-subj", subject});
        if (status != 0)
            throw std::runtime_error("openssl could not make the CA " + name);
        return dir + name + ".pem";
    };
    m_CAFile = makeCA("ca", "/CN=Velmar Test CA");
    // A second CA that signs nothing, so verifying against it fails for this server.
    m_OtherCAFile = makeCA("other-ca", "/CN=Velmar Unrelated CA");

    m_ServerKey = dir + "server.key";
    m_ServerCert = dir + "server.pem";
    if (Run({openssl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             m_ServerKey, "-out", dir + "server.csr", "-config", config, "-subj", "/CN=127.0.0.1"}) != 0 ||
        Run({openssl, "x509", "-req", "-in", dir + "server.csr", "-CA", m_CAFile, "-CAkey", dir + "ca.key", "-set_serial",
             "2", "-days", "2", "-out", m_ServerCert, "-extfile", config, "-extensions", "server_ext"}) != 0)
        throw std::runtime_error("openssl could not make the server certificate");
}

void LocalHTTPSServer::StartServer()
{
    int fds[2];
    int lifeline[2];
    // O_CLOEXEC keeps these descriptors out of the child except where dup2 maps them, because
    // duplicated descriptors lose the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(lifeline, O_CLOEXEC) != 0)
    {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> args = {VELMAR_TEST_PYTHON3, VELMAR_TEST_HTTPS_SERVER_SCRIPT, "--cert", m_ServerCert, "--key",
                                     m_ServerKey};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
    const int spawned = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copies of the child's ends, so the reader sees end of output when the
    // server exits, and the server sees end of input once m_LifelineFd closes.
    close(fds[1]);
    close(lifeline[0]);
    m_OutputFd = fds[0];
    m_LifelineFd = lifeline[1];
    if (spawned != 0)
    {
        // Reset so the constructor's cleanup neither signals nor waits on a process that never
        // started; the pipe ends are already stored for it to close.
        m_Pid = -1;
        throw std::runtime_error("cannot start the HTTPS server script");
    }

    // Started only after the output descriptor is stored, since the thread reads it at once.
    m_Reader = std::thread([this] { ReadOutput(); });
    std::unique_lock lock(m_Mutex);
    // Wakes on a port or on closed output; closed output with no port, or no news within
    // GENEROUS_WAIT, throws, and the constructor's cleanup then stops the server and joins the
    // reader.
    if (!m_Changed.wait_for(lock, GENEROUS_WAIT, [this] { return m_Port != 0 || m_OutputClosed; }) || m_Port == 0)
        throw std::runtime_error("the HTTPS server did not report its port");
}

void LocalHTTPSServer::ReadOutput()
{
    std::string pending;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = read(m_OutputFd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t newline;
        // A read may end mid-line, so only complete lines leave pending, and the rest waits for
        // the next read.
        while ((newline = pending.find('\n')) != std::string::npos)
        {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            // Each line is handled under the lock, so WaitForRequests and Requests never see a
            // half-added record.
            std::lock_guard lock(m_Mutex);
            // rfind from position 0 checks only the prefix; "PORT 8443" sets m_Port to 8443.
            if (line.rfind("PORT ", 0) == 0)
            {
                m_Port = static_cast<uint16_t>(std::stoi(line.substr(5)));
            }
            else
            {
                // The non-throwing parse marks bad JSON as discarded, and such lines are skipped
                // without waking anyone.
                const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
                if (record.is_discarded())
                    continue;
                m_Requests.push_back(ParseRequestRecord(record));
            }
            m_Changed.notify_all();
        }
    }
    // Set under the lock, so a wait in StartServer for a port that never came ends at once.
    std::lock_guard lock(m_Mutex);
    m_OutputClosed = true;
    m_Changed.notify_all();
}

bool LocalHTTPSServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_Mutex);
    // Returns true at once when enough requests have already arrived; a count of 0 is always met.
    return m_Changed.wait_for(lock, timeout, [&] { return m_Requests.size() >= count; });
}

std::vector<ReceivedRequest> LocalHTTPSServer::Requests() const
{
    std::lock_guard lock(m_Mutex);
    // A copy, so callers can read it while the reader keeps appending.
    return m_Requests;
}

RefusingPort::RefusingPort()
{
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then
    // reports.
    m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_Socket < 0 || bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot reserve a port");
    m_Port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    // Closing frees the port, so another socket may take it afterwards.
    close(m_Socket);
}
} // namespace Velmar::QM::Voxtrel::Testing
