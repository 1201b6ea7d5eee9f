// SPDX-License-Identifier: GPL-3.0-or-later
// "Download List", "Add a new proxy", "Report dead proxy" and "Visit Website": what is asked, what is sent, what a
// failure leaves alone.
#include "commands_fixture.h"

#include "core/proxy_list_store.h"

#include <gmock/gmock.h>

namespace tamberly::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// With no server set in prefs.ini, requests go to this default server. Add and dead reports take
// the entry as the value of the proxy query parameter.
constexpr const char* kListUrl = "http://127.0.0.1:8642/Tamberly/update.php";
constexpr const char* kAddUrl = "http://127.0.0.1:8642/Tamberly/addproxy.php?proxy=";
constexpr const char* kDeadUrl = "http://127.0.0.1:8642/Tamberly/deadproxy.php?proxy=";

class ListServerCommandsTest : public CommandsTest {
protected:
    // A manual proxy in force and two rows with the second selected. This lets tests see the
    // download switch the proxy off, and see that a failure keeps rows and selection.
    ListServerCommandsTest() {
        platform.proxy.setting = ProxySetting::manual(*parseProxyServers("on.example:1").servers);
        showRows({"old:1", "old:2"}, 1);
    }
    // Answers the next request with result, noting the status text shown while it runs.
    void answerWith(TransferResult result) {
        // result is copied into the answer, and the status is read at the moment of the request.
        // That proves the waiting text is shown before the transfer, not after it.
        platform.transfer_.answer = [this, result](const std::string&) {
            statusDuringRequest = view.status;
            return result;
        };
    }
    // Reads the list back from the real prefs.ini through ProxyListStore, not from the view.
    std::string stored() { return ProxyListStore(settings).load(); }

    std::string statusDuringRequest;
};

// The list as the server sends it, and the rows it gives; the stored text is always the whole response.
struct ListCase {
    // Names the case in failure output.
    const char* name;
    std::string response;
    std::vector<std::string> rows;
};

TEST_F(ListServerCommandsTest, DownloadStoresTheResponseAndShowsItsEntries) {
    // Entries are split at each '*'. Text after the last '*' is dropped, two adjacent '*' give an
    // empty entry, and blanks inside an entry are kept.
    const ListCase cases[] = {
        {"two entries", "10.0.0.1:80*10.0.0.2:3128*", {"10.0.0.1:80", "10.0.0.2:3128"}},
        {"missing last separator", "10.0.0.1:80*10.0.0.2:3128", {"10.0.0.1:80"}},
        {"adjacent separators", "a**b*", {"a", "", "b"}},
        {"entries kept as sent", " spaced :8080 *x*", {" spaced :8080 ", "x"}},
    };
    // The proxy is set back to Manual on every row, so that each row proves the download switches
    // it off again.
    for (const auto& c : cases) {
        platform.transfer_.urls.clear();
        platform.proxy.setting.mode = ProxyMode::Manual;
        answerWith({true, c.response, {}});

        run(Command::DownloadList);

        EXPECT_THAT(platform.transfer_.urls, ElementsAre(kListUrl)) << c.name;
        EXPECT_EQ(statusDuringRequest, "Retreiving list, please wait ...") << c.name;
        // Off rather than restored: the download leaves the proxy switched off afterwards.
        EXPECT_EQ(platform.proxy.setting.mode, ProxyMode::Off) << c.name << ": the proxy is off, and stays off";
        EXPECT_EQ(view.status, "List downloaded from server.") << c.name;
        EXPECT_THAT(view.rows, ElementsAreArray(c.rows)) << c.name;
        EXPECT_EQ(stored(), c.response) << c.name;
    }
}

// Even when busy, the proxy is already switched off. The switch happens before the busy test, and
// no request is sent, so the rows stay.
TEST_F(ListServerCommandsTest, DownloadWhileATransferRunsSaysBusyAndSendsNothing) {
    platform.transfer_.isBusy = true;
    run(Command::DownloadList);
    EXPECT_EQ(view.status, "Busy");
    EXPECT_THAT(platform.transfer_.urls, IsEmpty());
    EXPECT_EQ(platform.proxy.setting.mode, ProxyMode::Off) << "the proxy is switched off first, on every click";
    EXPECT_THAT(view.rows, ElementsAre("old:1", "old:2"));
}

TEST_F(ListServerCommandsTest, CommandsDuringARequestSayBusy) {
    // The answer runs two more commands while the first request is still in progress. Both say
    // "Busy". The submission is given a Yes and an entry so that it reaches the busy test. Only
    // the first request is sent.
    platform.transfer_.answer = [this](const std::string&) {
        run(Command::DownloadList);
        view.answers = {View::Answer::Yes};
        view.typed = {"10.0.0.9:80"};
        run(Command::SubmitProxy);
        return TransferResult{true, "10.0.0.1:80*", {}};
    };
    run(Command::DownloadList);
    EXPECT_EQ(platform.transfer_.urls.size(), 1u);
    // view.statuses keeps every status in order: the waiting text, the two refusals, then the
    // result of the first download.
    EXPECT_THAT(view.statuses,
                ElementsAre("Retreiving list, please wait ...", "Busy", "Busy", "List downloaded from server."));
    EXPECT_THAT(view.rows, ElementsAre("10.0.0.1:80"));
}

// A failed request, an empty list or an answer that is no list leaves the rows and the stored list as they were.
TEST_F(ListServerCommandsTest, AFailureOrAnEmptyListChangesNothing) {
    // When the failure carries a body, the message uses only its first line, and the reason
    // follows in parentheses, as in the 403 row. A successful but empty answer or one that is not
    // a list is refused as a failure would be.
    const struct {
        TransferResult result;
        std::string status;
    } cases[] = {
        {{false, {}, "the server refused the connection"}, "List download failed: the server refused the connection"},
        {{false, {}, "the server answered 500 Internal Server Error"},
         "List download failed: the server answered 500 Internal Server Error"},
        {{false, {}, "the server answered 403 Forbidden", "entry refused\r\nmore"},
         "List download failed: entry refused (the server answered 403 Forbidden)"},
        {{true, {}, {}}, "The server sent an empty list; nothing changed."},
        {{true, "<html><body>Router login</body></html>", {}},
         "The server's answer is not a proxy list; nothing changed."},
    };
    // The whole prefs.ini file is compared byte for byte, so no write at all is allowed, not only
    // an unchanged list.
    ASSERT_EQ(ProxyListStore(settings).save("old:1*old:2*"), "");
    const std::string storedBefore = readFile(prefs);
    for (const auto& c : cases) {
        answerWith(c.result);
        run(Command::DownloadList);
        EXPECT_EQ(view.status, c.status);
        EXPECT_THAT(view.rows, ElementsAre("old:1", "old:2"));
        EXPECT_EQ(view.selected, 1);
        EXPECT_EQ(readFile(prefs), storedBefore) << c.status;
        // Failures still leave the proxy off, since it was switched off before the request.
        EXPECT_EQ(platform.proxy.setting.mode, ProxyMode::Off);
    }
}

TEST_F(ListServerCommandsTest, AListThatCannotBeSavedIsShownAndSaysSo) {
    // A plain file stands where the settings folder would be, so saving prefs.ini cannot succeed.
    writeFile(home.dir().file("blocker"), "a file where a folder should be");
    Settings blocked(home.dir().file("blocker") + "/prefs.ini");
    // Built without the timer and probe arguments; only the download path is exercised here.
    Commands blockedCommands(view, platform, blocked);
    answerWith({true, "10.0.0.1:80*", {}});
    blockedCommands.run(Command::DownloadList);
    EXPECT_THAT(view.status, HasSubstr("List downloaded from server and shown, but it could not be saved"));
    EXPECT_THAT(view.rows, ElementsAre("10.0.0.1:80"));
}

// A trailing '/' on the server URL is not doubled before Tamberly/, and a path such as /mirror is
// kept. Each command uses the server stored at the moment it runs.
TEST_F(ListServerCommandsTest, EachRequestGoesToTheServerNamedInTheSettingsThen) {
    answerWith({true, "a*", {}});
    editSetting("Server", "URL", "http://lists.example:9000/");
    run(Command::DownloadList);
    editSetting("Server", "URL", "https://other.example/mirror");
    run(Command::DownloadList);
    view.typed = {"10.0.0.1:80"};
    view.answers = {View::Answer::Yes};
    run(Command::SubmitProxy);
    run(Command::VisitWebsite);
    EXPECT_THAT(platform.transfer_.urls, ElementsAre("http://lists.example:9000/Tamberly/update.php",
                                                     "https://other.example/mirror/Tamberly/update.php",
                                                     "https://other.example/mirror/Tamberly/addproxy.php?proxy="
                                                     "10.0.0.1:80"));
    // The visit goes through the launcher, not a transfer, so it is not among the requested URLs.
    ASSERT_EQ(platform.launcher_.opened.size(), 1u);
    EXPECT_EQ(platform.launcher_.opened[0].url, "https://other.example/mirror/Tamberly/index.php");
}

TEST_F(ListServerCommandsTest, AddSendsTheTypedEntryAfterYes) {
    view.typed = {"10.0.0.1:80"};
    view.answers = {View::Answer::Yes};
    run(Command::SubmitProxy);
    ASSERT_EQ(view.prompts.size(), 1u);
    EXPECT_EQ(view.prompts[0].text, "Enter the proxy address (ip:port) ex:127.0.0.1:80");
    EXPECT_EQ(view.prompts[0].title, "Add a proxy");
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0].text, "Do you want to send 10.0.0.1:80 as new proxy ?");
    EXPECT_EQ(view.questions[0].title, "New Proxy");
    EXPECT_THAT(platform.transfer_.urls, ElementsAre(std::string(kAddUrl) + "10.0.0.1:80"));
    EXPECT_EQ(view.status, "Thanks, Proxy Submitted !");
    EXPECT_THAT(platform.proxy.applied, IsEmpty()) << "a submission never touches the proxy";
}

// The entry reported is the text of the selected row, here row 0, "old:1".
TEST_F(ListServerCommandsTest, DeadReportsTheSelectedRowAfterYes) {
    view.selected = 0;
    view.answers = {View::Answer::Yes};
    run(Command::ReportDeadProxy);
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0].text, "Do you want to report old:1 as dead proxy ?");
    EXPECT_EQ(view.questions[0].title, "Dead Proxy");
    EXPECT_THAT(platform.transfer_.urls, ElementsAre(std::string(kDeadUrl) + "old:1"));
    EXPECT_EQ(view.status, "Proxy desactivated !");
    EXPECT_THAT(view.rows, ElementsAre("old:1", "old:2")) << "the reported entry stays in the list";
    EXPECT_THAT(platform.proxy.applied, IsEmpty());
}

// A blank, "&" or "=" in the entry must not split the query or add a parameter to it.
TEST_F(ListServerCommandsTest, EntriesAreEncodedInTheQuery) {
    // In the query, a blank becomes %20, '&' becomes %26 and '=' becomes %3D. The same row text is
    // used for both commands, so both URLs end alike.
    showRows({"a b&c=d"}, 0);
    view.typed = {"a b&c=d"};
    view.answers = {View::Answer::Yes, View::Answer::Yes};
    run(Command::SubmitProxy);
    run(Command::ReportDeadProxy);
    EXPECT_EQ(view.questions[0].text, "Do you want to send a b&c=d as new proxy ?") << "shown as typed";
    EXPECT_THAT(platform.transfer_.urls,
                ElementsAre(std::string(kAddUrl) + "a%20b%26c%3Dd", std::string(kDeadUrl) + "a%20b%26c%3Dd"));
}

TEST_F(ListServerCommandsTest, EndsSilentlyWithoutAnEntryOrAYes) {
    view.status = "before";
    // The three typed values are consumed one per SubmitProxy: nullopt is a cancelled prompt and
    // "" an empty entry, and neither asks the question. The two No answers go to the third
    // submission and to the dead report.
    view.typed = {std::nullopt, "", "10.0.0.1:80"};
    view.answers = {View::Answer::No, View::Answer::No};
    run(Command::SubmitProxy); // cancelled
    run(Command::SubmitProxy); // confirmed empty
    EXPECT_THAT(view.questions, IsEmpty());
    run(Command::SubmitProxy); // No
    view.selected = 0;
    run(Command::ReportDeadProxy); // No
    // Only the two commands that got an entry asked; neither sent anything or wrote a status.
    EXPECT_EQ(view.questions.size(), 2u);
    EXPECT_THAT(platform.transfer_.urls, IsEmpty());
    EXPECT_EQ(view.status, "before");
}

// With nothing selected, a message box appears before any question, and the status is untouched.
TEST_F(ListServerCommandsTest, DeadWithoutASelectionAsksForOne) {
    view.selected.reset();
    view.status = "before";
    run(Command::ReportDeadProxy);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "Please select the proxy on the list first");
    EXPECT_EQ(view.messages[0].title, "") << "the application's title";
    EXPECT_THAT(view.questions, IsEmpty());
    EXPECT_THAT(platform.transfer_.urls, IsEmpty());
    EXPECT_EQ(view.status, "before");
}

// Both questions were answered Yes before each command found the transfer busy.
TEST_F(ListServerCommandsTest, WhileATransferRunsBothSayBusyAfterTheQuestion) {
    platform.transfer_.isBusy = true;
    view.typed = {"10.0.0.1:80"};
    view.answers = {View::Answer::Yes, View::Answer::Yes};
    view.selected = 0;
    run(Command::SubmitProxy);
    EXPECT_EQ(view.status, "Busy");
    view.status = "before";
    run(Command::ReportDeadProxy);
    EXPECT_EQ(view.status, "Busy");
    EXPECT_EQ(view.questions.size(), 2u) << "the question comes before the test for a running transfer";
    EXPECT_THAT(platform.transfer_.urls, IsEmpty());
}

// Each failure text names which command failed, followed by the server's reason.
TEST_F(ListServerCommandsTest, AFailedRequestIsNeverReportedAsDone) {
    answerWith({false, {}, "the server answered 500 Internal Server Error"});
    view.typed = {"10.0.0.1:80"};
    view.answers = {View::Answer::Yes, View::Answer::Yes};
    view.selected = 0;
    run(Command::SubmitProxy);
    EXPECT_EQ(view.status, "Proxy not submitted: the server answered 500 Internal Server Error");
    run(Command::ReportDeadProxy);
    EXPECT_EQ(view.status, "Dead proxy not reported: the server answered 500 Internal Server Error");
}

// Every visit opens index.php once in the stored browser. Its environment is built from the proxy
// setting in force, here the manual on.example:1.
TEST_F(ListServerCommandsTest, EachVisitOpensThePageOnceInTheStoredBrowserWithTheProxyInForce) {
    run(Command::VisitWebsite);
    run(Command::VisitWebsite);
    const auto& opened = platform.launcher_.opened;
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url, "http://127.0.0.1:8642/Tamberly/index.php");
    EXPECT_EQ(opened[0].browser, kBrowser);
    EXPECT_EQ(opened[0].environment, proxyEnvironment(platform.proxy.setting));
    EXPECT_THAT(view.messages, IsEmpty());
    EXPECT_THAT(platform.proxy.applied, IsEmpty()) << "a visit leaves the proxy as it is";

    // A launch failure is shown in a message with the launcher's error text.
    platform.launcher_.result = LaunchError::FileNotFound;
    run(Command::VisitWebsite);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "The web page could not be opened: File not found");
}

} // namespace
} // namespace tamberly::test
