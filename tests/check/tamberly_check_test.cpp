// SPDX-License-Identifier: GPL-3.0-or-later
// tamberly-check as a real process: its input, output lines, exit codes and progress line.
#include "core/proxy_list_store.h"
#include "core/settings.h"
#include "support/check_page_route.h"
#include "support/http_test_server.h"
#include "support/loopback_network.h"
#include "support/temp_dir.h"
#include "support/test_proxy.h"
#ifdef TAMBERLY_HAVE_LISTSERVER
#include "listserver_process.h"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Runs tamberly-check as a separate process and checks its stdout lines, standard error and exit
// code. runCheck writes the input to a file in the temp dir, spawns the program with that file as
// stdin and stdout sent to a file. Standard error goes either to a file or to a pseudo-terminal,
// and the output is split into lines of tab-separated fields. The fixture starts a target server
// that serves the check page and a portal site that serves one page for every path. Each test
// builds TestProxy instances in chosen modes and compares each line's entry and verdict columns
// with what each mode should yield.
extern char** environ;

namespace tamberly::test {
namespace {

using namespace std::chrono_literals;
using Mode = TestProxy::Mode;

// The result of one run; exitCode stays -1 when the spawn fails or the program does not exit
// normally.
struct CheckRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    // Each tab makes a new field, so "x\tworks\t12\t\t" gives the five fields "x", "works", "12",
    // "" and "".
    std::vector<std::vector<std::string>> lines; // out split into lines and tab-separated fields
};

// Runs the program with stdin from input; stderr goes to a pseudo-terminal when terminal is set.
CheckRun runCheck(const std::vector<std::string>& args, const std::string& input, const TempDir& dir,
                  bool terminal = false) {
    // The input goes to a file first, because the child opens that file as its descriptor 0.
    writeFile(dir.file("stdin"), input);
    std::vector<std::string> all = {TAMBERLY_CHECK_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers point into the strings of all, which must outlive the spawn; the list ends with
    // the null the exec interface needs.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, dir.file("stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int master = -1;
    // The slave side of a new pseudo-terminal becomes the child's stderr, so the program sees a
    // terminal there; O_NOCTTY keeps it from becoming a controlling terminal.
    if (terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(master), O_RDWR | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    CheckRun run;
    // On a failed spawn the run comes back empty, with exit code -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    if (terminal) {
        // Read the terminal while the program runs, so that it never blocks on a full buffer.
        char buffer[4096];
        ssize_t n;
        // Reads go on until read returns 0 or less, which happens once the program has closed its
        // side.
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            run.err.append(buffer, static_cast<std::size_t>(n));
        ::close(master);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(dir.file("stdout"));
    // With a terminal, err already holds what was read from it, so no stderr file exists to read.
    if (!terminal)
        run.err = readFile(dir.file("stderr"));
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The text after the last tab is pushed too, so a trailing tab yields a final empty field.
        fields.push_back(line.substr(start));
        run.lines.push_back(fields);
    }
    return run;
}

struct TamberlyCheckTest : ::testing::Test {
    ScopedUserHome home;
    TempDir dir;
    HttpTestServer target;

    TamberlyCheckTest() {
        addCheckPage(target);
        target.start();
        // A captive portal: the same page of its own for every path.
        portalSite.get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>Sign in to the hotel network</body></html>", "text/html");
        });
        portalSite.start();
    }
    std::string url() const { return target.baseUrl() + "/Tamberly/check.php"; }
    // Declared after the constructor, but still built before the constructor's body uses it.
    HttpTestServer portalSite;
    CheckRun run(std::vector<std::string> args, const std::string& input = {}, bool terminal = false) {
        return runCheck(args, input, dir, terminal);
    }
};

// Digits only and not empty: "300" passes, while "-" and "" do not.
bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(TamberlyCheckTest, PrintsOneLinePerEntryInInputOrder) {
    TestProxy working(Mode::Forward), slow(Mode::Slow, 300ms), refusing(Mode::Refusing), login(Mode::AskLogin);
    // A list text and lines mixed, with blanks and CRLF line ends.
    writeFile(dir.file("list.txt"), slow.entry() + "*" + refusing.entry() + "*\r\n  " + working.entry() +
                                        " \r\nnot-an-entry\n\n" + login.entry() + "\n");
    // A judge that does not answer: no anonymity grade, the tunnel is graded all the same.
    const CheckRun result = run({dir.file("list.txt"), "--url", url(), "--timeout", "2", "--judge",
                                 "http://" + refusing.entry() + "/Tamberly/judge.php", "--tunnel-host", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, ""); // not a terminal: no progress line
    // Five output lines for five entries, in the order of the input.
    ASSERT_EQ(result.lines.size(), 5u) << result.out;
    const std::vector<std::pair<std::string, std::string>> expected = {{slow.entry(), "works"},
                                                                       {refusing.entry(), "refused"},
                                                                       {working.entry(), "works"},
                                                                       {"not-an-entry", "bad entry"},
                                                                       {login.entry(), "needs password"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(result.lines[i].size(), 5u) << result.out;
        EXPECT_EQ(result.lines[i][0], expected[i].first);
        EXPECT_EQ(result.lines[i][1], expected[i].second);
        // The third column is "-" for a bad entry and a number for every other entry.
        EXPECT_TRUE(expected[i].second == "bad entry" ? result.lines[i][2] == "-" : isNumber(result.lines[i][2]))
            << result.lines[i][2];
        EXPECT_EQ(result.lines[i][3], "");
        // The test proxies answer CONNECT with 400.
        EXPECT_EQ(result.lines[i][4], expected[i].second == "works" ? "no tunnel" : "") << result.out;
    }
    // The proxy slowed by 300 ms must show a number of at least 300 in that column.
    EXPECT_GE(std::stol(result.lines[0][2]), 300);

    // --fastest: the working ones only, fastest first.
    const CheckRun fastest =
        run({"--fastest", "5", "--url", url()}, slow.entry() + "\n" + working.entry() + "\n" + refusing.entry() + "\n");
    EXPECT_EQ(fastest.exitCode, 0) << fastest.err;
    ASSERT_EQ(fastest.lines.size(), 2u) << fastest.out;
    EXPECT_EQ(fastest.lines[0][0], working.entry());
    EXPECT_EQ(fastest.lines[1][0], slow.entry());
    // "-" names stdin explicitly; "--fastest 1" keeps only the quicker of the two.
    const CheckRun one = run({"--fastest", "1", "--url", url(), "-"}, slow.entry() + "*" + working.entry() + "*");
    ASSERT_EQ(one.lines.size(), 1u) << one.out;
    EXPECT_EQ(one.lines[0][0], working.entry());
}

TEST_F(TamberlyCheckTest, ExitsWithOneWhenNothingWorksAndTwoForBadUsage) {
    TestProxy refusing(Mode::Refusing), portal(Mode::OwnPage), fake(Mode::FixedPage);
    const CheckRun none = run({"--url", url()}, refusing.entry() + "\n" + portal.entry() + "\n" + fake.entry() + "\n");
    // Exit code 1 when no entry works.
    EXPECT_EQ(none.exitCode, 1);
    ASSERT_EQ(none.lines.size(), 3u);
    EXPECT_EQ(none.lines[1][1], "wrong answer");
    EXPECT_EQ(none.lines[2][1], "wrong answer") << "the page's fixed text, without the check's token";

    // A test URL that fails gives no verdicts at all.
    const CheckRun noTarget = run({"--url", "http://" + refusing.entry() + "/Tamberly/check.php"}, portal.entry());
    EXPECT_EQ(noTarget.exitCode, 1);
    EXPECT_EQ(noTarget.out, "");
    EXPECT_NE(noTarget.err.find("does not answer"), std::string::npos) << noTarget.err;
    // The portal proxy gets exactly one request, and no verdict line is printed.
    EXPECT_EQ(portal.requests(), 1);

    // Each of these argument lists is a usage error: exit 2, the usage text on stderr and nothing
    // on stdout; this includes a judge URL that uses https.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                  {"--fastest"},
                                                                  {"--fastest", "0"},
                                                                  {"--fastest", "two"},
                                                                  {"--timeout", "-1"},
                                                                  {"--parallel", "0"},
                                                                  {"a.txt", "b.txt"},
                                                                  {"--stored", "a.txt"},
                                                                  {"--expect"},
                                                                  {"--judge", "https://list.example/judge.php"},
                                                                  {"--tunnel-host"}}) {
        const CheckRun bad = run(args);
        EXPECT_EQ(bad.exitCode, 2) << args.front();
        EXPECT_NE(bad.err.find("usage: tamberly-check"), std::string::npos);
        EXPECT_EQ(bad.out, "");
    }
    const CheckRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 matches only at the start, so the help must begin with the usage line.
    EXPECT_EQ(help.out.rfind("usage: tamberly-check", 0), 0u);
    // The version macro joins the literals around it into one string.
    EXPECT_NE(help.out.find("\ntamberly-check (Tamberly " TAMBERLY_PROJECT_VERSION "). Licence: GPL-3.0-or-later;"),
              std::string::npos)
        << help.out;
}

TEST_F(TamberlyCheckTest, NoEntriesOrAnUnreadableFileIsOneLineAndExitCodeTwo) {
    ::mkdir(dir.file("folder").c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        // The texts after "cannot read" are the system's error messages for the failed read.
        std::string message; // the whole of standard error
    };
    for (const Case& c : std::vector<Case>{
             {{"--url", url()}, "", "No proxies to check.\n"},
             {{"--url", url(), "-"}, " \r\n\n*", "No proxies to check.\n"},
             {{"--stored"}, "", "No proxies to check.\n"},
             {{dir.file("missing.txt")},
              "",
              "tamberly-check: cannot read " + dir.file("missing.txt") + ": No such file or directory\n"},
             {{dir.file("folder")}, "", "tamberly-check: cannot read " + dir.file("folder") + ": Is a directory\n"},
         }) {
        const CheckRun result = run(c.args, c.input);
        EXPECT_EQ(result.exitCode, 2) << c.args.back();
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
    }
    // No case sends a single request to the target.
    EXPECT_EQ(target.requestCount(), 0u);
}

TEST_F(TamberlyCheckTest, PrintsAServersBytesWithEveryControlEscaped) {
    // A list as a hostile server could send it: terminal commands in C0, in UTF-8 C1 and as raw bytes, and marks
    // that reverse the text. Nothing of it reaches the terminal as it came.
    const std::string input = "1.2.3.4:80\x1B]0;owned\x07*1.2.3.4:80\xC2\x9B"
                              "2J*1.2.3.4:80\xC2\x9D"
                              "0;x\xC2\x9C*"
                              "1.2.3.4:80\x9B"
                              "2J*1.2.3.4:\xE2\x80\xAE"
                              "08*\xE2\x81\xA6"
                              "1.2.3.4:80\xE2\x81\xA9"
                              "*\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C:80";
    const CheckRun result = run({"--url", url(), "-"}, input);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "1.2.3.4:80\\x1B]0;owned\\x07\tbad entry\t-\t\t\n"
                          "1.2.3.4:80\\u009B2J\tbad entry\t-\t\t\n"
                          "1.2.3.4:80\\u009D0;x\\u009C\tbad entry\t-\t\t\n"
                          "1.2.3.4:80\\x9B2J\tbad entry\t-\t\t\n"
                          "1.2.3.4:\\u202E08\tbad entry\t-\t\t\n"
                          "\\u20661.2.3.4:80\\u2069\tbad entry\t-\t\t\n"
                          "\\u200E\\u200F\\u061C:80\tbad entry\t-\t\t\n");
}

TEST_F(TamberlyCheckTest, NamesUnknownHostsAndAnswersThatBreakHttp) {
    TestProxy working(Mode::Forward), flood(Mode::HeaderFlood), endless(Mode::EndlessHeaders),
        badStatus(Mode::BadStatusLine);
    // Headers without end, endless headers and a broken status line each give "wrong answer", not
    // a hang or a crash.
    std::vector<std::pair<std::string, std::string>> expected = {{working.entry(), "works"},
                                                                 {flood.entry(), "wrong answer"},
                                                                 {endless.entry(), "wrong answer"},
                                                                 {badStatus.entry(), "wrong answer"}};
    // Looked up only where no look-up can leave this machine.
    if (loopbackIsolation().empty())
        expected.push_back({"no-such-proxy.invalid:3128", "unknown host"});
    else
        std::cout << "[ NOTE ] a name that does not resolve left out: " << loopbackIsolation() << "\n";
    std::string input;
    for (const auto& [entry, verdict] : expected)
        input += entry + "\n";
    const CheckRun result = run({"--url", url(), "--timeout", "2"}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(result.lines.size(), expected.size()) << result.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.lines[i][0], expected[i].first);
        EXPECT_EQ(result.lines[i][1], expected[i].second) << expected[i].first;
    }
}

TEST_F(TamberlyCheckTest, TheCheckPageAndExpectNeedTheirTextInTheAnswer) {
    TestProxy working(Mode::Forward), portal(Mode::OwnPage);
    const std::string input = working.entry() + "\n" + portal.entry() + "\n";
    // The list server's check page by default: a list server address that leads to a portal checks nothing.
    ASSERT_EQ(Settings(home.configDir() + "/prefs.ini").setValue("Server", "URL", portalSite.baseUrl()), "");
    const CheckRun portalServer = run({}, input);
    EXPECT_EQ(portalServer.exitCode, 1);
    EXPECT_EQ(portalServer.out, "");
    EXPECT_EQ(portalServer.err, "tamberly-check: the test URL did not answer as a check page\n");
    // The program stops before it checks any proxy, so the working proxy gets no request.
    EXPECT_EQ(working.requests(), 0);

    // A page of the caller's own: any answer will do, unless --expect names a text it must hold.
    const std::string page = portalSite.baseUrl() + "/welcome";
    const CheckRun any = run({"--url", page}, input);
    EXPECT_EQ(any.exitCode, 0) << any.err;
    ASSERT_EQ(any.lines.size(), 2u) << any.out;
    EXPECT_EQ(any.lines[0][1], "works");
    // Through the proxy with its own page, the caller's page yields "wrong answer".
    EXPECT_EQ(any.lines[1][1], "wrong answer");
    // "hotel network" is in the portal site's page, so both lines are still printed.
    const CheckRun expecting = run({"--url", page, "--expect", "hotel network"}, input);
    EXPECT_EQ(expecting.exitCode, 0) << expecting.err;
    EXPECT_EQ(expecting.lines.size(), 2u) << expecting.out;
    // A text the page lacks fails the same way as the portal server did.
    const CheckRun missing = run({"--url", page, "--expect", "tamberly-check-ok"}, input);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tamberly-check: the test URL did not answer as a check page\n");
}

TEST_F(TamberlyCheckTest, StoredReadsTheListAndTestUrlFromTheSettings) {
    TestProxy working(Mode::Forward), refusing(Mode::Refusing);
    const std::string ini = home.configDir() + "/prefs.ini";
    Settings settings(ini);
    ASSERT_EQ(ProxyListStore(settings).save(working.entry() + "*" + refusing.entry() + "*"), "");
    ASSERT_EQ(settings.setValue("Check", "URL", url()), "");
    // With --stored, stdin is ignored; only the two stored entries get lines.
    const CheckRun result = run({"--stored"}, "ignored:1\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(result.lines.size(), 2u) << result.out;
    EXPECT_EQ(result.lines[0][0], working.entry());
    EXPECT_EQ(result.lines[0][1], "works");
    EXPECT_EQ(result.lines[1][1], "refused");
}

#ifdef TAMBERLY_HAVE_LISTSERVER
// Graded against the real list server's judge, from its address in prefs.ini; the proxies connect out from
// addresses of their own, so the judge tells them from the user at 127.0.0.1.
TEST_F(TamberlyCheckTest, GradesWorkingEntriesWithTheListServersJudge) {
    ServerProcess server({"--db", dir.file("list.db")});
    Settings settings(home.configDir() + "/prefs.ini");
    // The list server's address goes into prefs.ini, where the program takes its judge from.
    ASSERT_EQ(settings.setValue("Server", "URL", "http://127.0.0.1:" + std::to_string(server.port())), "");
    TestProxy transparent(Mode::Transparent), anonymous(Mode::Anonymous), elite(Mode::Elite), refusing(Mode::Refusing);
    const std::string input =
        transparent.entry() + "\n" + anonymous.entry() + "\n" + elite.entry() + "\n" + refusing.entry() + "\n";
    const CheckRun graded = run({}, input);
    EXPECT_EQ(graded.exitCode, 0) << graded.err;
    ASSERT_EQ(graded.lines.size(), 4u) << graded.out;
    const std::vector<std::vector<std::string>> expected = {{"works", "transparent", "no tunnel"},
                                                            {"works", "anonymous", "tunnel"},
                                                            {"works", "elite", "tunnel"},
                                                            {"refused", "", ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(graded.lines[i].size(), 5u) << graded.out;
        // Only the verdict, grade and tunnel columns are compared.
        EXPECT_EQ((std::vector<std::string>{graded.lines[i][1], graded.lines[i][3], graded.lines[i][4]}), expected[i])
            << graded.out;
    }
    // With grading, the elite proxy gets three requests in all.
    EXPECT_EQ(elite.requests(), 3);

    // Without grades: one request per entry, the two columns empty.
    const CheckRun plain = run({"--no-grades"}, elite.entry() + "\n");
    ASSERT_EQ(plain.lines.size(), 1u) << plain.out;
    // The time column is compared with itself, so any value passes.
    EXPECT_EQ(plain.lines[0], (std::vector<std::string>{elite.entry(), "works", plain.lines[0][2], "", ""}));
    // --no-grades adds only one request to the count of three.
    EXPECT_EQ(elite.requests(), 4);
}
#endif

TEST_F(TamberlyCheckTest, ShowsProgressOnATerminalOnly) {
    TestProxy working(Mode::Forward);
    const CheckRun result = run({"--url", url()}, working.entry() + "\n", true);
    EXPECT_EQ(result.exitCode, 0);
    // On a terminal, stderr carries the progress text; on a file it stays empty, as the first test
    // checks.
    EXPECT_NE(result.err.find("Checking 1 of 1: 1 work"), std::string::npos) << result.err;
    EXPECT_EQ(result.lines.size(), 1u);
}

} // namespace
} // namespace tamberly::test
