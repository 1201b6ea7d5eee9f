// SPDX-License-Identifier: GPL-3.0-or-later
// The server's own checks of proxies (--verify), against real proxies of the test's own on 127.0.0.1.

#include "listserver_process.h"
#include "net/check_page.h"
#include "postgres_server.h"
#include "proxy_verifier.h"

#include "support/temp_dir.h"
#include "support/test_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tamberly::test {
namespace {

const std::string kList = "/Tamberly/update.php";
const std::string kPage = "/Tamberly/index.php";

// The entry is appended unescaped, so bracketed IPv6 literals and host names reach the server as
// written.
std::string add(const std::string& entry) {
    return "/Tamberly/addproxy.php?proxy=" + entry;
}

std::string dead(const std::string& entry) {
    return "/Tamberly/deadproxy.php?proxy=" + entry;
}

// Whether the condition holds within the time; checked every 50 ms.
bool becomes(const std::function<bool()>& wanted, std::chrono::seconds within) {
    // Polls until the condition holds; with a zero duration this makes a single check after the
    // loop.
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (wanted())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline, so a condition that turned true during the final 50 ms
    // sleep still counts.
    return wanted();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A port on 127.0.0.1 that listens and never accepts: a connection to it stays queued, so the test can tell
// whether anything ever connected.
class Tripwire {
public:
    // Binding with a zero port (the value-initialised address) lets the kernel pick a free one,
    // which getsockname reads back; accept is never called, so a connection stays in the backlog
    // of 16.
    Tripwire() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(m_socket, 16) != 0)
            throw std::runtime_error("the tripwire could not listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
    }
    ~Tripwire() { ::close(m_socket); }
    Tripwire(const Tripwire&) = delete;
    Tripwire& operator=(const Tripwire&) = delete;
    int port() const { return m_port; }
    // A queued, unaccepted connection makes the listening socket readable; the zero timeout keeps
    // this from blocking.
    bool touched() const {
        pollfd wait{m_socket, POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A proxy that answers every request with the check page's answer itself (the token echoed), a second later (so
// that a check lasts long enough for another server to look for due checks meanwhile), and notes when each request
// came: two checks of one entry in one round would come within moments of each other.
class StampingProxy {
public:
    // Same free-port setup as the tripwire; the accepting thread starts only after m_port is
    // known.
    StampingProxy() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(m_socket, 64) != 0)
            throw std::runtime_error("the stamping proxy could not listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket makes accept4 fail, which ends serve; joining m_thread
    // first means m_answering no longer grows while its threads are joined.
    ~StampingProxy() {
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        for (auto& answering : m_answering)
            answering.join();
        ::close(m_socket);
    }
    StampingProxy(const StampingProxy&) = delete;
    StampingProxy& operator=(const StampingProxy&) = delete;
    std::string entry() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Returns a copy under the lock, since answering threads append stamps concurrently.
    std::vector<std::chrono::steady_clock::time_point> stamps() const {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

private:
    void serve() {
        // One thread per accepted connection; the loop ends when accept4 fails, as it does after
        // the destructor's shutdown.
        for (int client; (client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_answering.emplace_back([this, client] { answer(client); });
    }
    // Reads until the head's blank line arrives or the peer closes or errors, so a partial head is
    // still answered.
    void answer(int client) {
        std::string head;
        char buffer[4096];
        for (ssize_t n;
             head.find("\r\n\r\n") == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
            head.append(buffer, static_cast<std::size_t>(n));
        {
            std::lock_guard lock(m_mutex);
            // Stamped when the head arrives, before the one-second delay, so the stamps mark when
            // each check request came.
            m_stamps.push_back(std::chrono::steady_clock::now());
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::size_t at = head.find("token=");
        const std::string page =
            checkPageAnswer(at == std::string::npos ? "" : head.substr(at + 6, head.find_first_of(" &", at) - at - 6));
        // Content-Length plus Connection: close lets the checker read exactly the page and then
        // see the connection end.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                                   "\r\nConnection: close\r\n\r\n" + page;
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::vector<std::thread> m_answering; // only the accepting thread adds, and it has ended when they are joined
    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_stamps;
};

// A name server on a loopback address of its own that takes every query and never answers; port 53 needs root.
class SilentNameServer {
public:
    SilentNameServer() {
        std::random_device seed;
        for (int attempt = 0; attempt < 32 && m_socket < 0; ++attempt) {
            m_address = "127.53." + std::to_string(seed() % 256) + "." + std::to_string(1 + seed() % 254);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            ::inet_pton(AF_INET, m_address.c_str(), &address.sin_addr);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_socket = fd;
                break;
            }
            // Built before close so that strerror reports the errno of the failed socket or bind
            // call.
            m_why = std::string("cannot hold UDP port 53 on ") + m_address + ": " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            if (errno != EADDRINUSE)
                break;
        }
    }
    ~SilentNameServer() {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    bool listening() const { return m_socket >= 0; }
    const std::string& why() const { return m_why; }
    const std::string& address() const { return m_address; }
    // Nothing ever reads the socket, so once a query arrives it stays readable and this keeps
    // returning true.
    bool asked() const {
        pollfd wait{m_socket, POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }

private:
    int m_socket = -1;
    std::string m_address;
    std::string m_why;
};

enum class Backend { Sqlite, Postgres };

// Googletest's hook for printing parameter values in failure messages, found by argument-dependent
// lookup in this namespace.
void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

class VerifyTest : public ::testing::TestWithParam<Backend> {
protected:
    // For PostgreSQL m_db becomes a connection URI to a new empty database, so each test starts
    // clean; for SQLite it stays a file in the test's own folder. A failed ASSERT here ends the
    // test before its body runs.
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            auto& postgres = PostgresServer::shared();
            ASSERT_EQ(postgres.error(), "");
            m_db = postgres.createDatabase();
            ASSERT_FALSE(m_db.empty());
        }
    }
    /// A checking server for loopback proxies, with the arguments added.
    std::unique_ptr<ServerProcess> server(std::vector<std::string> args = {}) const {
        // The caller's arguments come first; private entries must be allowed because every test
        // proxy lives on 127.0.0.1.
        args.insert(args.end(), {"--db", m_db, "--verify", "--allow-private-entries"});
        return std::make_unique<ServerProcess>(args);
    }
    // The withdrawn command prints one entry per line, tab, then the reason, which the tests
    // search for.
    std::string withdrawn() const { return runListServer({"withdrawn", "--db", m_db, "--allow-private-entries"}).out; }

    // Declared before m_db so the folder exists when m_db's initializer asks it for a file path.
    TempDir m_dir;
    std::string m_db = m_dir.file("list.db");
};

TEST_P(VerifyTest, PublishesAWorkingProxyOnlyAfterItsCheckAndNeverADeadOne) {
    TestProxy working(TestProxy::Mode::Forward);
    TestProxy refusing(TestProxy::Mode::Refusing);
    TestProxy portal(TestProxy::Mode::OwnPage);
    TestProxy fake(TestProxy::Mode::FixedPage); // the check page's text for every request, nothing forwarded
    const auto listServer = server();
    for (const auto* proxy : {&refusing, &fake, &working, &portal})
        EXPECT_EQ(get(*listServer, add(proxy->entry())).status, 200);

    // Sticky across polls: a failing entry that is published even once fails the test, even if it
    // is withdrawn again by the time the working entry stands alone.
    bool deadSeen = false;
    EXPECT_TRUE(becomes(
        [&] {
            const std::string list = get(*listServer, kList).body;
            deadSeen = deadSeen || contains(list, refusing.entry()) || contains(list, portal.entry()) ||
                       contains(list, fake.entry());
            // A published entry is followed by "*", so the list equals exactly the working entry
            // only when nothing else is on it.
            return list == working.entry() + "*";
        },
        std::chrono::seconds(15)));
    EXPECT_FALSE(deadSeen);
    EXPECT_GE(working.requests(), 1);
    // The first request through the proxy is an absolute-form GET of the server's own check page,
    // on the server's own port.
    EXPECT_EQ(working.requestLines().front().rfind(
                  "GET http://127.0.0.1:" + std::to_string(listServer->port()) + "/Tamberly/check.php?token=", 0),
              0u)
        << "the check fetches the server's own test page through the proxy, with a token";

    std::string gone;
    EXPECT_TRUE(becomes(
        [&] {
            gone = withdrawn();
            return contains(gone, refusing.entry()) && contains(gone, portal.entry()) && contains(gone, fake.entry());
        },
        std::chrono::seconds(15)));
    EXPECT_TRUE(contains(gone, refusing.entry() + "\tfailed its check: refused")) << gone;
    EXPECT_TRUE(contains(gone, portal.entry() + "\tfailed its check: wrong answer")) << gone;
    EXPECT_TRUE(contains(gone, fake.entry() + "\tfailed its check: wrong answer")) << gone;
    // The status page shows the last check's result; "works, " marks a passed check.
    EXPECT_TRUE(
        becomes([&] { return contains(get(*listServer, kPage).body, "<td>works, "); }, std::chrono::seconds(3)));
    // Submitting a listed entry again must not put it back through the waiting state.
    EXPECT_EQ(get(*listServer, add(working.entry())).status, 200);
    EXPECT_EQ(get(*listServer, kList).body, working.entry() + "*") << "sent again: stays listed";
}

TEST_P(VerifyTest, RechecksWithdrawAnEntryAfterThreeFailuresInARow) {
    auto proxy = std::make_unique<TestProxy>(TestProxy::Mode::Forward);
    const std::string entry = proxy->entry();
    // A two-second recheck interval lets three failed checks happen within the waiting times
    // below.
    const auto listServer = server({"--recheck", "2s"});
    ASSERT_EQ(get(*listServer, add(entry)).status, 200);
    ASSERT_TRUE(becomes([&] { return get(*listServer, kList).body == entry + "*"; }, std::chrono::seconds(10)));
    proxy.reset(); // the proxy dies: its port refuses connections now

    // A failed check shows on the page while the entry is still listed; the third one withdraws it.
    EXPECT_TRUE(becomes(
        [&] {
            // Both conditions in one poll: the failure must show on the page while the entry is
            // still on the list, so a single failure does not withdraw it.
            return contains(get(*listServer, kPage).body, "failed (refused)") &&
                   get(*listServer, kList).body == entry + "*";
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(becomes([&] { return get(*listServer, kList).body.empty(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(contains(withdrawn(), entry + "\tfailed its check: refused"));
    EXPECT_TRUE(contains(listServer->log(), "withdrew " + entry + ": refused"));
}

TEST_P(VerifyTest, ADeadReportAsksForACheckThatWithdrawsOnlyADeadEntry) {
    TestProxy working(TestProxy::Mode::Forward);
    auto dying = std::make_unique<TestProxy>(TestProxy::Mode::Forward);
    const std::string dyingEntry = dying->entry();
    // Without --recheck the server rechecks only hourly, so any check in this test comes from the
    // dead reports.
    const auto listServer = server(); // re-checks only every hour: what follows is the reports' doing
    ASSERT_EQ(get(*listServer, add(working.entry())).status, 200);
    ASSERT_EQ(get(*listServer, add(dyingEntry)).status, 200);
    ASSERT_TRUE(becomes(
        [&] {
            const std::string list = get(*listServer, kList).body;
            return contains(list, working.entry() + "*") && contains(list, dyingEntry + "*");
        },
        std::chrono::seconds(10)));
    dying.reset();
    // Taken after the dying proxy is gone, so a later increase can only come from a check prompted
    // by the report.
    const int checksBefore = working.requests();

    EXPECT_EQ(get(*listServer, dead(working.entry())).status, 200);
    EXPECT_EQ(get(*listServer, dead(dyingEntry)).status, 200);
    // A report for an entry that is not on the list gets 404.
    EXPECT_EQ(get(*listServer, dead("127.0.0.1:1")).status, 404);
    EXPECT_TRUE(
        becomes([&] { return get(*listServer, kList).body == working.entry() + "*"; }, std::chrono::seconds(10)))
        << "one report, one failed check: withdrawn";
    EXPECT_TRUE(becomes([&] { return working.requests() > checksBefore; }, std::chrono::seconds(10)))
        << "the working entry was checked again";
    // Gives the report-triggered check of the working entry time to finish; had it failed, the
    // entry would be gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(get(*listServer, kList).body, working.entry() + "*") << "and passed: it stays";
}

TEST_P(VerifyTest, ModerationStillDecidesAndWaitingEntriesAreCapped) {
    TestProxy working(TestProxy::Mode::Forward);
    {
        const auto moderated = server({"--moderate"});
        ASSERT_EQ(get(*moderated, add(working.entry())).status, 200);
        // Seeing a request at the proxy shows the check ran; the half second lets it finish before
        // the list is read.
        EXPECT_TRUE(becomes([&] { return working.requests() > 0; }, std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(get(*moderated, kList).body, "") << "a working entry still waits for approval";
        EXPECT_EQ(runListServer({"pending", "--db", m_db}).out, working.entry() + "\n");
        ASSERT_EQ(runListServer({"approve", working.entry(), "--db", m_db}).exitCode, 0);
        EXPECT_TRUE(
            becomes([&] { return get(*moderated, kList).body == working.entry() + "*"; }, std::chrono::seconds(3)));
    }
    // Entries waiting for their check count against --max-pending: one that never answers holds the only place.
    TestProxy silent(TestProxy::Mode::Silent);
    // With one waiting place, the silent proxy's pending check fills it, so the next submission
    // gets 503 until that check times out and frees it.
    const auto capped = server({"--max-pending", "1"});
    ASSERT_EQ(get(*capped, add(silent.entry())).status, 200);
    // This address is only ever refused or waiting here; nothing has to answer on it.
    const auto full = get(*capped, add("127.0.0.2:8080"));
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.body, "too many proxies are waiting for their check; try again later");
    EXPECT_TRUE(becomes([&] { return contains(withdrawn(), silent.entry() + "\tfailed its check: timed out"); },
                        std::chrono::seconds(10)))
        << "5 s at most";
    EXPECT_EQ(get(*capped, add("127.0.0.2:8080")).status, 200) << "the place is free again";
}

// Names the instances by backend, e.g. Backends/VerifyTest.SomeTest/SQLite, rather than by index.
INSTANTIATE_TEST_SUITE_P(Backends, VerifyTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL"; });

TEST(VerifyRules, RefusesPrivateEntriesAndNeverConnectsToANameThatLeadsToOne) {
    TempDir dir;
    Tripwire tripwire;
    // The server's resolver reads a hosts file of the test's own: the name leads to the tripwire, on loopback.
    const std::string hosts = dir.file("hosts");
    // The names lead to IPv4 and IPv6 loopback, where only the tripwire listens.
    std::ofstream(hosts) << "127.0.0.1 trap.example.test\n::1 trap6.example.test\n";
    // A user namespace mapped to root plus a mount namespace lets the hosts file be bind-mounted
    // over /etc/hosts without real root; $0 is the hosts path, and "$@" runs whatever arguments
    // follow it.
    const std::vector<std::string> wrapper = {
        "unshare", "--map-root-user", "--mount", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts};
    // The public address only has to be given: no check here may fetch it.
    ServerProcess listServer({"--db", dir.file("list.db"), "--verify", "--public-url", "http://127.0.0.1:9"}, wrapper);

    // Literal loopback, private, link-local, IPv4-mapped loopback and the localhost name are all
    // refused at submission with 400.
    for (const std::string entry :
         {"127.0.0.1:8080", "10.1.2.3:8080", "169.254.1.1:80", "[::1]:8080", "[::ffff:127.0.0.1]:80", "localhost:3128"})
        EXPECT_EQ(get(listServer, add(entry)).status, 400) << entry;

    const std::string trap = "trap.example.test:" + std::to_string(tripwire.port());
    const std::string trap6 = "trap6.example.test:" + std::to_string(tripwire.port());
    // Names are not resolved at submission; the refusal comes only when the check resolves them.
    EXPECT_EQ(get(listServer, add(trap)).status, 200) << "a name passes at submission";
    EXPECT_EQ(get(listServer, add(trap6)).status, 200);
    std::string gone;
    EXPECT_TRUE(becomes(
        [&] {
            gone = runListServer({"withdrawn", "--db", dir.file("list.db")}).out;
            return contains(gone, trap + "\t") && contains(gone, trap6 + "\t");
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(contains(gone, trap + "\tfailed its check: not checked: trap.example.test resolves to 127.0.0.1, a "
                                      "loopback address"))
        << gone;
    EXPECT_TRUE(contains(gone, trap6 + "\tfailed its check: not checked: trap6.example.test resolves to ::1")) << gone;
    EXPECT_EQ(get(listServer, kList).body, "");
    // The tripwire's port is what both names lead to, so any connection attempt would show up in
    // its backlog.
    EXPECT_FALSE(tripwire.touched()) << "nothing connected to the address the name leads to";
}

TEST(VerifyRules, ANameWhoseNameServerNeverAnswersHoldsUpNoOtherEntry) {
    SilentNameServer nameServer;
    if (!nameServer.listening())
        GTEST_SKIP() << nameServer.why();
    // These files are the bind-mount targets below, so they must exist.
    if (::access("/etc/resolv.conf", F_OK) != 0 || ::access("/etc/nsswitch.conf", F_OK) != 0)
        GTEST_SKIP() << "no /etc/resolv.conf or /etc/nsswitch.conf to stand in for";
    // std::system returns nonzero when unshare is missing or the mount namespace is not permitted;
    // unlike the hosts test, no user namespace is made here.
    if (std::system("unshare --mount true") != 0)
        GTEST_SKIP() << "cannot make a private mount namespace (unshare --mount)";
    TempDir dir;
    // The server's resolver asks the silent name server alone, each query for 30 s, far past the name's deadline.
    const std::string resolvConf = dir.file("resolv.conf");
    // Thirty seconds per query and five attempts keep the lookup hanging far longer than the test
    // waits.
    std::ofstream(resolvConf) << "nameserver " << nameServer.address() << "\noptions timeout:30 attempts:5\n";
    const std::string nsswitch = dir.file("nsswitch.conf");
    // Lookups try the hosts file, then DNS, so the unknown name reaches the silent server.
    std::ofstream(nsswitch) << "passwd: files\ngroup: files\nhosts: files dns\n";
    // $0 is resolv.conf and $1 nsswitch.conf; shift drops $1 so that "$@" is just the command to
    // run.
    const std::vector<std::string> wrapper = {
        "unshare",
        "--mount",
        "sh",
        "-c",
        "mount --bind \"$0\" /etc/resolv.conf && mount --bind \"$1\" /etc/nsswitch.conf && shift && exec \"$@\"",
        resolvConf,
        nsswitch};
    ServerProcess listServer({"--db", dir.file("list.db"), "--verify", "--allow-private-entries"}, wrapper);

    TestProxy working(TestProxy::Mode::Forward);
    // Submitted before the working proxy, so a round that waited on names one by one would hold
    // the working entry up.
    const std::string stalled = "stalled.example.test:8080";
    ASSERT_EQ(get(listServer, add(stalled)).status, 200);
    ASSERT_EQ(get(listServer, add(working.entry())).status, 200);
    // Bounded well below one unanswered query (30 s), which a round that waits for every name would wait out.
    EXPECT_TRUE(becomes([&] { return get(listServer, kList).body == working.entry() + "*"; }, std::chrono::seconds(25)))
        << get(listServer, kList).body;
    std::string gone;
    EXPECT_TRUE(becomes(
        [&] {
            gone = runListServer({"withdrawn", "--db", dir.file("list.db"), "--allow-private-entries"}).out;
            return contains(gone, stalled + "\t");
        },
        std::chrono::seconds(25)));
    // The name gets its own 5 s deadline, independent of the resolver's settings.
    EXPECT_TRUE(
        contains(gone, stalled + "\tfailed its check: the name stalled.example.test does not resolve within 5 s"))
        << gone;
    EXPECT_EQ(get(listServer, kList).body, working.entry() + "*");
    EXPECT_TRUE(nameServer.asked()) << "the name server was asked, and never answered";
}

// The address rule of the checks, on literals (nothing is resolved or connected to): a check may connect only to
// an address a proxy out there can have, and the pinned target is the address judged, with the entry's port.
TEST(VerifyRules, PinsOnlyAddressesAProxyOutThereCanHave) {
    struct Case {
        std::string entry;
        std::string target; // empty: refused
    };
    // Only the public IPv4 and IPv6 literals pass; the rest cover loopback, private, link-local,
    // shared, multicast, reserved, unspecified, documentation and benchmarking ranges, the IPv6
    // counterparts, forms that embed an IPv4 address, and a host name.
    const Case cases[] = {
        {"8.8.8.8:3128", "8.8.8.8:3128"},
        {"[2a00:1450:4001:80b::200e]:8080", "[2a00:1450:4001:80b::200e]:8080"},
        {"127.0.0.1:80", ""},
        {"10.0.0.1:80", ""},
        {"172.16.5.4:80", ""},
        {"192.168.1.1:80", ""},
        {"169.254.169.254:80", ""},
        {"100.64.0.1:80", ""},
        {"224.0.0.1:80", ""},
        {"240.0.0.1:80", ""},
        {"0.0.0.0:80", ""},
        {"192.0.2.1:80", ""},
        {"198.18.0.1:80", ""},
        {"[::1]:80", ""},
        {"[fe80::1]:80", ""},
        {"[fd00::1]:80", ""},
        {"[fec0::1]:80", ""},
        {"[ff02::1]:80", ""},
        {"[::7f00:1]:80", ""},       // IPv4-compatible 127.0.0.1
        {"[64:ff9b::a00:1]:80", ""}, // NAT64 of 10.0.0.1
        {"[2002:7f00:1::1]:80", ""}, // 6to4 of 127.0.0.1
        {"[2001:0:4136::1]:80", ""}, // Teredo
        {"[2001:db8::1]:80", ""},
        {"localhost:80", ""},
    };
    for (const auto& c : cases) {
        // The second argument is whether private entries are allowed; false here, true in the
        // checks after the loop.
        const PinnedEntry pinned = pinEntry(c.entry, false);
        EXPECT_EQ(pinned.target, c.target) << c.entry;
        // A refusal reason is given exactly when no target is pinned.
        EXPECT_EQ(pinned.refusal.empty(), !c.target.empty()) << c.entry << ": " << pinned.refusal;
    }
    EXPECT_EQ(pinEntry("127.0.0.1:80", true).target, "127.0.0.1:80") << "a LAN's list checks its own addresses";
    EXPECT_EQ(pinEntry("[fd00::1]:80", true).target, "[fd00::1]:80");
    // Even with private entries allowed, the unspecified address is refused.
    EXPECT_EQ(pinEntry("0.0.0.0:80", true).target, "") << "never an address that is no proxy";
}

TEST(VerifyRules, AnUnreachableCheckPageBlamesNoProxy) {
    TempDir dir;
    TestProxy working(TestProxy::Mode::Forward);
    // Used only for its port, which refuses connections, as the public address of the check page.
    TestProxy nowhere(TestProxy::Mode::Refusing); // the public address given, where nothing answers
    ServerProcess listServer({"--db", dir.file("list.db"), "--verify", "--allow-private-entries", "--public-url",
                              "http://127.0.0.1:" + std::to_string(nowhere.port())});
    ASSERT_EQ(get(listServer, add(working.entry())).status, 200);
    EXPECT_TRUE(becomes([&] { return contains(listServer.log(), "no proxy checked: the check page is out of reach"); },
                        std::chrono::seconds(10)))
        << listServer.log();
    // The entry stays waiting rather than failing, since the fault lay with the check page.
    EXPECT_EQ(runListServer({"pending", "--db", dir.file("list.db"), "--allow-private-entries"}).out,
              working.entry() + "\n")
        << "still waiting for a check";
    EXPECT_EQ(runListServer({"withdrawn", "--db", dir.file("list.db"), "--allow-private-entries"}).out, "");
    // No check request reached the proxy at all while the page was out of reach.
    EXPECT_EQ(working.requests(), 0);
}

TEST(VerifyRules, RefusesToStartWhereProxiesCouldNotReachIt) {
    TempDir dir;
    const std::string db = dir.file("list.db");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"serve", "--verify", "--listen", "127.0.0.1:0"},
         "--verify needs --public-url here: the server listens on 127.0.0.1, a loopback address"},
        {{"serve", "--verify", "--listen", "[::1]:0"}, "the server listens on ::1, a loopback address"},
        {{"serve", "--verify", "--allow-private-entries", "--listen", "0.0.0.0:0"},
         "the server listens on 0.0.0.0, an unspecified address (0.0.0.0/8), and each proxy"},
        {{"serve", "--recheck", "1h"}, "--recheck applies only with --verify"},
        {{"serve", "--verify", "--public-url", "ftp://example.org"}, "--public-url wants the server's address"},
        {{"serve", "--verify", "--recheck", "0"}, "--recheck wants a time"},
        {{"serve", "--verify", "--checks-at-once", "0"}, "--checks-at-once wants a number"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        // A real database is given, so only the listed problem stands in the way of starting.
        args.insert(args.end(), {"--db", db});
        const auto result = runListServer(args);
        // Each case must fail to start and name its problem on standard error.
        EXPECT_NE(result.exitCode, 0) << c.message;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    }
}

TEST(VerifyCluster, TwoServersOnOnePostgresDatabaseCheckEachDueEntryOncePerRound) {
    auto& postgres = PostgresServer::shared();
    ASSERT_EQ(postgres.error(), "");
    const std::string db = postgres.createDatabase();
    std::vector<std::unique_ptr<StampingProxy>> proxies;
    std::string list;
    // Six proxies, each written as entry followed by "*", are imported through standard input.
    for (int i = 0; i < 6; ++i) {
        proxies.push_back(std::make_unique<StampingProxy>());
        list += proxies.back()->entry() + "*";
    }
    ASSERT_EQ(runListServer({"import", "-", "--db", db, "--allow-private-entries"}, list).exitCode, 0);

    const std::vector<std::string> args = {"--db", db, "--verify", "--allow-private-entries", "--recheck", "2s"};
    ServerProcess first(args);
    ServerProcess second(args);
    // With one-second answers and a two-second recheck, seven seconds leaves room for at least two
    // rounds.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    // Either server's page shows every entry's last check, whichever server made it.
    for (const auto* server : {&first, &second}) {
        const std::string page = get(*server, kPage).body;
        for (const auto& proxy : proxies)
            EXPECT_TRUE(contains(page, "<tr><td>" + proxy->entry() + "</td><td>")) << page;
        std::size_t works = 0;
        // Counts every passed-check cell; each entry must show exactly one, whichever server
        // checked it.
        for (auto at = page.find("<td>works, "); at != std::string::npos; at = page.find("<td>works, ", at + 1))
            ++works;
        EXPECT_EQ(works, proxies.size()) << page;
    }
    // Both servers stop before stamps are read, so no further check adds stamps meanwhile.
    first.stop(SIGTERM);
    second.stop(SIGTERM);
    // Rounds come about 3 s apart (a second's answer, then 2 s; whole seconds, so never less than 2 s); two servers
    // taking the same due check would send its two requests within moments.
    for (const auto& proxy : proxies) {
        // Stamps 800 ms or more apart rule out both servers taking the same due check, which would
        // send two requests within moments; genuine rounds come about 3 s apart.
        const auto stamps = proxy->stamps();
        EXPECT_GE(stamps.size(), 2u) << proxy->entry();
        for (std::size_t i = 1; i < stamps.size(); ++i)
            EXPECT_GE(stamps[i] - stamps[i - 1], std::chrono::milliseconds(800)) << proxy->entry() << " check " << i;
    }
}

} // namespace
} // namespace tamberly::test
