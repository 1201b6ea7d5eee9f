// SPDX-License-Identifier: GPL-3.0-or-later
// Slow and idle connections against the list server: thousands of request heads trickled a byte at a time must not
// hold up the list, must cost little memory, and must be closed at the head deadline; at the connection cap the
// longest idle connection makes room.
#include "listserver_process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace tamberly::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kList = "/Tamberly/update.php";
// The server's deadline for a whole request head.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
// The goal for the list's 99th-percentile latency while the slow connections trickle, in ms.
constexpr double kListP99Ms = 50;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// True once the server closed the connection (or reset it); never blocks.
bool closedByServer(int fd) {
    pollfd wait{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&wait, 1, 0) <= 0)
        return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n <= 0;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Enough descriptors for the test's own connections; the server raises its own limit.
bool raiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = wanted;
    limit.rlim_max = std::max(limit.rlim_max, wanted); // raising the hard limit works for root only
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// 5,000 connections trickle a request head a byte each second, while a client fetches the list over and over.
TEST(ListServerSlowClients, TrickledHeadsNeitherHoldUpTheListNorOutliveTheirDeadline) {
    constexpr int kSlow = 5000;
    if (!raiseDescriptorLimit(kSlow + 256))
        GTEST_SKIP() << "cannot open " << kSlow << " connections here (open-file limit)";
    TempDir dir;
    const std::string db = dir.file("list.db");
    // One address opens them all here: the cap per client is the subject of a test of its own.
    ServerProcess server({"--db", db, "--max-connections-per-client", "1000000", "--allow-private-entries"});
    ASSERT_EQ(get(server, "/Tamberly/addproxy.php?proxy=10.0.0.1:80").status, 200);

    struct Slow {
        int fd;
        Clock::time_point opened;
        Clock::time_point closed{};
    };
    std::vector<Slow> slow;
    slow.reserve(kSlow);
    for (int i = 0; i < kSlow; ++i) {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0) << "connection " << i;
        slow.push_back({fd, Clock::now()});
    }

    std::atomic<bool> trickling{true};
    std::vector<double> latenciesMs;
    int wrongAnswers = 0;
    long mostResidentKiB = 0;
    std::thread fetcher([&] {
        while (trickling) {
            const auto start = Clock::now();
            const auto answer = get(server, kList);
            latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (answer.status != 200 || answer.body != "10.0.0.1:80*")
                ++wrongAnswers;
            mostResidentKiB = std::max(mostResidentKiB, residentKiB(server.pid()));
            std::this_thread::sleep_for(milliseconds(5));
        }
    });

    // One byte of the head to every open connection each second, until the server has closed them all.
    const std::string head = "GET /Tamberly/update.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(64, 'z');
    const auto giveUp = slow.back().opened + kHeadDeadline + std::chrono::seconds(20);
    int open = kSlow;
    for (std::size_t round = 0; open > 0 && Clock::now() < giveUp; ++round) {
        const auto roundEnd = Clock::now() + std::chrono::seconds(1);
        while (open > 0 && Clock::now() < roundEnd) {
            std::vector<pollfd> waits;
            std::vector<Slow*> waiting;
            for (auto& s : slow) {
                if (s.closed == Clock::time_point{}) {
                    waits.push_back({s.fd, POLLIN | POLLRDHUP, 0});
                    waiting.push_back(&s);
                }
            }
            if (::poll(waits.data(), waits.size(), 100) > 0) {
                for (std::size_t i = 0; i < waits.size(); ++i) {
                    if (waits[i].revents && closedByServer(waits[i].fd)) {
                        waiting[i]->closed = Clock::now();
                        --open;
                    }
                }
            }
        }
        for (auto& s : slow)
            if (s.closed == Clock::time_point{})
                ::send(s.fd, &head[round % head.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    trickling = false;
    fetcher.join();

    EXPECT_EQ(open, 0) << "trickling connections still open long after the head deadline";
    auto earliest = Clock::duration::max();
    auto latest = Clock::duration::zero();
    for (const auto& s : slow) {
        ::close(s.fd);
        if (s.closed == Clock::time_point{})
            continue;
        earliest = std::min(earliest, s.closed - s.opened);
        latest = std::max(latest, s.closed - s.opened);
    }
    // Opened before the server accepted it, so never closed before the deadline; a generous margin after it.
    EXPECT_GE(earliest, kHeadDeadline);
    EXPECT_LE(latest, kHeadDeadline + std::chrono::seconds(3));

    ASSERT_FALSE(latenciesMs.empty());
    EXPECT_EQ(wrongAnswers, 0);
    std::sort(latenciesMs.begin(), latenciesMs.end());
    const double p99 = latenciesMs[latenciesMs.size() * 99 / 100];
    EXPECT_LT(p99, kListP99Ms) << "99th percentile of " << latenciesMs.size() << " list fetches";
    EXPECT_GT(mostResidentKiB, 0);
    EXPECT_LT(mostResidentKiB, 200 * 1024) << "KiB resident";
    std::cout << kSlow << " trickling connections: " << latenciesMs.size() << " list fetches, p99 " << p99
              << " ms, max " << latenciesMs.back() << " ms; server resident at most " << mostResidentKiB / 1024
              << " MiB; closed " << std::chrono::duration<double>(earliest).count() << " to "
              << std::chrono::duration<double>(latest).count() << " s after opening\n";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// At the cap a new connection takes the place of the one idle the longest; a slow but timely head is answered.
TEST(ListServerSlowClients, AtTheCapTheLongestIdleConnectionMakesRoom) {
    TempDir dir;
    ServerProcess server({"--db", dir.file("list.db"), "--threads", "1", "--max-connections", "3"});
    const int oldest = connectTo(server.port());
    std::this_thread::sleep_for(milliseconds(100));
    const int second = connectTo(server.port());
    const int third = connectTo(server.port());
    ASSERT_GE(oldest, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(third, 0);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(closedByServer(oldest));

    // A request sent a byte every 20 ms, well within the deadline, on a fourth connection.
    const int timely = connectTo(server.port());
    ASSERT_GE(timely, 0);
    for (const char c : std::string("GET /Tamberly/update.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
        ASSERT_EQ(::send(timely, &c, 1, MSG_NOSIGNAL), 1);
        std::this_thread::sleep_for(milliseconds(20));
    }
    timeval patience{10, 0};
    ::setsockopt(timely, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char answer[512] = {};
    EXPECT_GT(::recv(timely, answer, sizeof answer - 1, 0), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;

    EXPECT_TRUE(closedByServer(oldest)) << "the longest idle connection made room";
    EXPECT_FALSE(closedByServer(second));
    EXPECT_FALSE(closedByServer(third));
    for (const int fd : {oldest, second, third, timely})
        ::close(fd);
    EXPECT_EQ(get(server, kList).status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A connection from a loopback address of its own (127.0.0.2, ...) that takes its answers a KiB at a time at most.
int connectNotReading(int port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int small = 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Pipelines requests for the list, each answer far larger than any socket buffer, and never reads them; returns
// once the first answer has begun to arrive, so that the server is writing answers nobody takes.
bool pipelineUnreadAnswers(int fd) {
    std::string burst;
    for (int i = 0; i < 40; ++i)
        burst += "GET /Tamberly/update.php HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(burst.size()))
        return false;
    pollfd wait{fd, POLLIN, -1};
    return ::poll(&wait, 1, -1) == 1;
}

// Whether the server has closed or reset the connection; reads nothing.
bool hungUp(int fd) {
    pollfd wait{fd, POLLRDHUP, 0};
    return ::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Clients that pipeline requests and never read their answers cannot hold every connection: an answer that has not
// moved for a second gives way at the cap like an idle connection (and a new connection waits for that rather than
// being closed unanswered), and one client is answered on a quarter of its connection share at most.
TEST(ListServerSlowClients, ClientsThatNeverReadTheirAnswersCannotHoldTheCap) {
    TempDir dir;
    const std::string db = dir.file("list.db");
    // A list of some 200 KB: forty answers are far more than the kernel holds for one connection.
    std::string entries;
    for (int i = 0; i < 10000; ++i)
        entries += "198.51.100." + std::to_string(i % 250 + 1) + ":" + std::to_string(1024 + i / 250) + "\n";
    ASSERT_EQ(runListServer({"import", "-", "--db", db}, entries).exitCode, 0);
    const std::vector<std::string> options = {
        "--db", db, "--threads", "1", "--max-connections", "20", "--max-connections-per-client", "20"};
    {
        // One client, more connections than its share of answers (5): those past it are reset, the log says so.
        ServerProcess server(options);
        std::vector<int> one;
        for (int i = 0; i < 12; ++i) {
            one.push_back(connectNotReading(server.port(), "127.0.0.2"));
            ASSERT_GE(one.back(), 0);
        }
        for (const int fd : one)
            pipelineUnreadAnswers(fd);
        int reset = 0;
        while (reset < 7) { // the connections past the share end; the others hold their unread answers
            std::vector<pollfd> waits;
            for (const int fd : one)
                if (!hungUp(fd))
                    waits.push_back({fd, POLLRDHUP, 0});
            reset = static_cast<int>(one.size() - waits.size());
            if (reset < 7) {
                ASSERT_GT(::poll(waits.data(), waits.size(), 30000), 0) << "no connection ended";
            }
        }
        EXPECT_NE(server.log().find("127.0.0.2 refused: over 5 answers under way to one client"), std::string::npos)
            << server.log();
        for (const int fd : one)
            ::close(fd);
    }

    // Four clients fill the cap with answers they never read; a client that reads its answer is still served.
    ServerProcess server(options);
    std::vector<int> stalled;
    for (int client = 2; client < 6; ++client) {
        for (int i = 0; i < 5; ++i) {
            stalled.push_back(connectNotReading(server.port(), "127.0.0." + std::to_string(client)));
            ASSERT_GE(stalled.back(), 0);
        }
    }
    for (const int fd : stalled)
        ASSERT_TRUE(pipelineUnreadAnswers(fd));
    RawClient reader(server.port());
    ASSERT_TRUE(reader.send("GET /Tamberly/index.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string answer = reader.receiveAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
    int reset = 0;
    for (const int fd : stalled) {
        reset += hungUp(fd);
        ::close(fd);
    }
    EXPECT_GE(reset, 1) << "a stalled answer made room, and its connection was reset";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

} // namespace
} // namespace tamberly::test
