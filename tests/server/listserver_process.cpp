// SPDX-License-Identifier: GPL-3.0-or-later
#include "listserver_process.h"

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
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to each spawn, so every child gets the test program's own environment.
extern char** environ;

namespace tamberly::test {
namespace {

// Guards against a child that never answers; a hung test is worse than a failed one.
constexpr int kGuardMs = 60000;

// Builds a path in the system temp folder from the process id, a per-process counter and the
// purpose, as in tamberly-listserver-4242-3-out. The atomic counter keeps names from concurrent
// calls and from several servers apart. Nothing is created here.
std::string scratchFile(const char* what) {
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("tamberly-listserver-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + what))
        .string();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The pointers point into the strings of args, so args must stay alive and unchanged until the
// spawn call. The trailing null ends the list, as posix_spawn requires.
std::vector<char*> argumentVector(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Turns a waitpid status into a shell-style code: a normal exit gives its code, a signal gives 128
// plus its number (SIGKILL, 9, gives 137), anything else -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child's end; one that outlives the guard is killed, so a wrong behaviour fails instead of hanging.
int waitFor(pid_t pid) {
    int status = 0;
    // Polls every 10 ms instead of blocking so the guard can be counted: waited grows by 10 each
    // round, so SIGKILL goes out once, after about 60 s. The loop then keeps polling until the
    // killed child is reaped.
    for (int waited = 0;; waited += 10) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return exitCodeOf(status);
        // EINTR only means a signal interrupted the call, so the loop retries; any other error
        // gives -1.
        if (done < 0 && errno != EINTR)
            return -1;
        if (waited == kGuardMs)
            kill(pid, SIGKILL);
        usleep(10000);
    }
}

} // namespace

const char* listServerPath() {
    return TAMBERLY_LISTSERVER_PATH;
}

RunResult runListServer(const std::vector<std::string>& args, const std::string& input) {
    // Files, not pipes: the child is waited for before anything is read, so a pipe filling up with
    // output would block it until the guard ends it.
    const std::string inPath = scratchFile("in");
    const std::string outPath = scratchFile("out");
    const std::string errPath = scratchFile("err");
    {
        // The scope closes the stream, so the input is on disk before the child opens it.
        std::ofstream in(inPath, std::ios::binary);
        in << input;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptors 0, 1 and 2 are opened from the three files; the output files are
    // created or truncated with owner-only permissions.
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{listServerPath()};
    all.insert(all.end(), args.begin(), args.end());
    auto argv = argumentVector(all);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is used as given, without a PATH search, and it is
    // also argv[0].
    const int rc = posix_spawn(&pid, listServerPath(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start tamberly-listserver");
    RunResult result;
    // Outputs are read only after the child has ended, so they are complete; the scratch files are
    // then deleted.
    result.exitCode = waitFor(pid);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& wrapper)
    : m_logPath(scratchFile("log")) {
    // O_CLOEXEC keeps both pipe ends out of the exec'd program. The dup2 onto descriptor 1 makes a
    // copy without that flag, so the child keeps only the write end, as its standard output.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    // A file, not a pipe: nobody drains the access log while the test runs.
    posix_spawn_file_actions_addopen(&actions, 2, m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Port 0 lets the system pick a free port, which the server reports in its first line.
    std::vector<std::string> all{listServerPath(), "serve", "--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    // A server on PostgreSQL needs the reporters' key; the test program's servers share one, as a cluster's must.
    const auto db = std::find(args.begin(), args.end(), "--db");
    // Only a PostgreSQL connection string whose arguments carry no --reporter-secret gets the
    // shared one; db[1] is the value after --db.
    if (db != args.end() && db + 1 != args.end() && db[1].rfind("postgresql://", 0) == 0 &&
        std::find(args.begin(), args.end(), "--reporter-secret") == args.end()) {
        struct SharedSecret {
            std::string path = scratchFile("reporter-secret");
            ~SharedSecret() { std::remove(path.c_str()); }
        };
        // A function-local static, created on first use: every such server in the test program
        // gets the same path, and its destructor removes the file when the program exits.
        static const SharedSecret shared;
        all.insert(all.end(), {"--reporter-secret", shared.path});
    }
    // The wrapper goes in front only after the server's arguments are complete, so its command
    // becomes argv[0] and posix_spawnp looks it up on PATH. With no wrapper, the server's own path
    // is used.
    all.insert(all.begin(), wrapper.begin(), wrapper.end());
    auto argv = argumentVector(all);
    const int rc = posix_spawnp(&m_pid, all.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or a read would never see end of file
    // after the child exits, and a server that dies before printing would hang until the guard.
    close(pipeEnds[1]);
    m_stdout = pipeEnds[0];
    if (rc != 0) {
        close(m_stdout);
        throw std::runtime_error("cannot start tamberly-listserver");
    }

    // Reads until a newline arrives; one read may bring part of a line or more than a line. A poll
    // timeout, a read error or end of file kills the child and throws with its exit code and its
    // log.
    while (m_firstLine.find('\n') == std::string::npos) {
        pollfd wait{m_stdout, POLLIN, 0};
        char buffer[256];
        const ssize_t n = poll(&wait, 1, kGuardMs) == 1 ? read(m_stdout, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            const int code = stop(SIGKILL);
            throw std::runtime_error("tamberly-listserver did not start (exit " + std::to_string(code) + "): " + log());
        }
        m_firstLine.append(buffer, static_cast<std::size_t>(n));
    }
    // Keeps only the first line; anything read past the newline is dropped.
    m_firstLine.erase(m_firstLine.find('\n'));
    // The port is taken from after the last colon, so "listening on [::1]:8080" also gives 8080.
    // With no colon the port stays 0.
    const auto colon = m_firstLine.rfind(':');
    m_port = colon == std::string::npos ? 0 : std::atoi(m_firstLine.c_str() + colon + 1);
}

ServerProcess::~ServerProcess() {
    // stop sets m_pid to -1, so a server that was already stopped is not signalled again here.
    if (m_pid > 0)
        stop(SIGKILL);
    std::remove(m_logPath.c_str());
}

int ServerProcess::stop(int signal) {
    // An already stopped server returns -1 and is not signalled; otherwise this waits for the end,
    // under the guard, and closes the pipe.
    if (m_pid <= 0)
        return -1;
    kill(m_pid, signal);
    const int code = waitFor(m_pid);
    m_pid = -1;
    if (m_stdout >= 0)
        close(m_stdout);
    m_stdout = -1;
    return code;
}

std::string ServerProcess::log() const {
    return slurp(m_logPath);
}

httplib::Client ServerProcess::client() const {
    httplib::Client client("127.0.0.1", m_port);
    // Targets are sent as the tests write them, so they can hold any percent-escape.
    client.set_url_encode(false);
    return client;
}

RawClient::RawClient(int port) {
    // SOCK_CLOEXEC keeps the socket out of servers spawned later, whose copy would hold the
    // connection open.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A failed socket call and a failed connect both end up here; the socket is closed before the
    // throw, because the destructor never runs when a constructor throws.
    if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (m_socket >= 0)
            ::close(m_socket);
        throw std::runtime_error("cannot connect to the list server");
    }
    timeval patience{30, 0}; // only a hang reaches it
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
}

RawClient::~RawClient() {
    ::close(m_socket);
}

bool RawClient::send(const std::string& data) {
    // Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of SIGPIPE, which would end the test program. m_sent counts
    // bytes over all calls, including the bytes a failing call sent before it failed.
    for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t n = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
        m_sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string RawClient::receiveAll() {
    std::string data;
    char buffer[4096];
    // Ends when recv returns 0 (the server closed) or fails, and a failure includes the 30 s
    // receive timeout. A server that never closes therefore yields what had arrived by then.
    for (ssize_t n; (n = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0;)
        data.append(buffer, static_cast<std::size_t>(n));
    return data;
}

bool RawClient::closedByServer() {
    // A timeout of 0 means this never waits. If the socket is readable but no byte can be peeked,
    // the peer has closed (recv gives 0) or reset the connection (an error). Data waiting counts
    // as still open, and MSG_PEEK leaves that byte for a later receive.
    pollfd wait{m_socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&wait, 1, 0) <= 0)
        return false;
    char byte;
    return ::recv(m_socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

Answer get(const ServerProcess& server, const std::string& target) {
    // A fresh connection each call. When the request fails, status stays -1 and the other fields
    // stay empty.
    auto client = server.client();
    Answer answer;
    if (auto result = client.Get(target)) {
        answer.status = result->status;
        answer.body = result->body;
        answer.contentType = result->get_header_value("Content-Type");
    }
    return answer;
}

} // namespace tamberly::test
