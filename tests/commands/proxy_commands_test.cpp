// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that put a proxy of the list in force or turn it off, then maybe start the browser, and the ones that
// show or edit the proxy in force.
#include "commands_fixture.h"

#include "platform/clock_random_source.h"

#include <gmock/gmock.h>

#include <set>

namespace tamberly::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Log = std::vector<std::string>;

// The two log entries a successful change leaves, in order: the apply call with the address in the
// form the system receives, then the status line with the row as the list shows it. For
// "Proxy.Example:3128" the apply entry reads "proxy.example:3128" while the status keeps the
// capitals.
Log useProxy(const std::string& entry, const std::string& normal) {
    return {"apply manual " + normal, "status Proxy changed to : " + entry};
}
// For rows already in the form that is applied, so both entries carry the same text.
Log useProxy(const std::string& entry) {
    return useProxy(entry, entry);
}
Log launched() {
    return {std::string("launch ") + kBrowser};
}
// Turning the proxy off leaves these two entries, with no address in either.
const Log switchedOff = {"apply off", "status Proxy desactivated"};
// Takes the left log by value and appends to that copy, so the cases can chain expected steps such
// as useProxy(...) + launched().
Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds nothing to CommandsTest; the tests use its log, view, platform, settings and run().
struct ProxyCommandsTest : CommandsTest {};

// Each case runs one command on a fresh log and checks the whole log, so a second apply, a missing
// launch or an extra status line fails the case. With no selection, "use and launch" takes row 0.
// The random cases pin the draw-to-row mapping for three rows: 0.0 and 0.3333 give row 0, 0.5 row
// 1, 0.99999 row 2, while 1.0 and -0.5 still land on the last and first rows. "Random, low draw"
// selects row 1 yet gets row 0, so random use ignores the selection.
TEST_F(ProxyCommandsTest, EachCommandChangesTheProxyOnceThenStartsTheBrowser) {
    // The third row has capitals, which is how the cases show the applied form differing from the
    // row's text.
    const std::vector<std::string> three = {"10.0.0.1:80", "10.0.0.2:8080", "Proxy.Example:3128"};
    const struct {
        const char* name;
        Command command;
        std::vector<std::string> rows;
        // An empty optional means no row is selected.
        std::optional<int> selected;
        // Queued for the fake random source, which hands them out in order to the random command.
        std::deque<double> draws;
        Log expected;
    } cases[] = {
        {"use and launch, nothing selected",
         Command::UseSelectedAndLaunch,
         three,
         {},
         {},
         useProxy(three[0]) + launched()},
        {"use and launch, entry 2 selected",
         Command::UseSelectedAndLaunch,
         three,
         2,
         {},
         useProxy(three[2], "proxy.example:3128") + launched()},
        {"use this proxy, entry 1 selected", Command::UseSelected, three, 1, {}, useProxy(three[1])},
        {"use the per-protocol form",
         Command::UseSelected,
         {"http=a.example:1;https=b.example:2"},
         0,
         {},
         useProxy("http=a.example:1;https=b.example:2")},
        {"random, one entry",
         Command::UseRandomAndLaunch,
         {"only.example:1"},
         {},
         {0.999},
         useProxy("only.example:1") + launched()},
        {"random, low draw", Command::UseRandomAndLaunch, three, 1, {0.0}, useProxy(three[0]) + launched()},
        {"random, middle draw", Command::UseRandomAndLaunch, three, {}, {0.5}, useProxy(three[1]) + launched()},
        {"random, just below 1/3", Command::UseRandomAndLaunch, three, {}, {0.3333}, useProxy(three[0]) + launched()},
        {"random, highest draw",
         Command::UseRandomAndLaunch,
         three,
         {},
         {0.99999},
         useProxy(three[2], "proxy.example:3128") + launched()},
        {"random, draw of 1 kept in range",
         Command::UseRandomAndLaunch,
         three,
         {},
         {1.0},
         useProxy(three[2], "proxy.example:3128") + launched()},
        {"random, negative draw kept in range",
         Command::UseRandomAndLaunch,
         three,
         {},
         {-0.5},
         useProxy(three[0]) + launched()},
        {"no proxy", Command::TurnProxyOff, three, 0, {}, switchedOff},
        {"no proxy and launch", Command::TurnProxyOffAndLaunch, three, 0, {}, switchedOff + launched()},
    };
    for (const auto& c : cases) {
        // Cleared on each pass so the comparison below sees only this case's command.
        log.clear();
        view.status = "before";
        // Puts the case's rows and selection into the fake view before the command reads them.
        showRows(c.rows, c.selected);
        platform.random_.draws = c.draws;
        run(c.command);
        EXPECT_EQ(log, c.expected) << c.name;
        // Neither the rows nor the selection may change, whichever command ran, including the
        // random ones.
        EXPECT_EQ(view.rows, c.rows) << c.name << ": the list is never changed";
        EXPECT_EQ(view.selected, c.selected) << c.name << ": nor its selection";
    }
}

// Only a proxy address is ever put in force: an empty list, no selection or a row that is not host:port changes
// nothing, starts nothing, sends nothing and says why. "Report dead proxy" needs an entry too.
TEST_F(ProxyCommandsTest, NothingButAProxyAddressIsPutInForce) {
    // Shared by every empty-list case, including "Report dead proxy", which gets the same advice.
    const std::string emptyList = "The list is empty: fetch it first with Download List in the Proxy menu.";
    // Each case must leave exactly one log entry, its status line. Row numbers in the text count
    // from 1: selection 1 is reported as "Row 2". With no selection, "use and launch" reads row 0,
    // so an empty first row is reported as "Row 1".
    const struct {
        Command command;
        std::vector<std::string> rows;
        std::optional<int> selected;
        std::string status;
    } cases[] = {
        {Command::UseSelectedAndLaunch, {}, {}, emptyList},
        {Command::UseRandomAndLaunch, {}, {}, emptyList},
        {Command::UseSelected, {}, {}, emptyList},
        {Command::ReportDeadProxy, {}, {}, emptyList},
        {Command::UseSelected, {"a.example:1"}, {}, "Please select the proxy on the list first"},
        {Command::UseSelectedAndLaunch, {"", "a.example:1"}, {}, "Row 1 of the list is empty: nothing was changed."},
        {Command::UseSelected, {"a.example:1", ""}, 1, "Row 2 of the list is empty: nothing was changed."},
        {Command::ReportDeadProxy, {"a.example:1", ""}, 1, "Row 2 of the list is empty: nothing was reported."},
        {Command::UseSelectedAndLaunch,
         {"bare-host"},
         0,
         "\"bare-host\" is not a proxy address (proxy entry must be host:port): nothing was changed."},
        {Command::UseRandomAndLaunch,
         {"text with blanks:80"},
         {},
         "\"text with blanks:80\" is not a proxy address (proxy entry holds a blank, a control character or a "
         "character outside ASCII): nothing was changed."},
        {Command::UseSelected,
         {"host.example:80800"},
         0,
         "\"host.example:80800\" is not a proxy address (port must be a number from 1 to 65535): nothing was "
         "changed."},
        // The row's text in the status line, its controls escaped.
        {Command::UseSelected,
         {"1.2.3.4:\xE2\x80\xAE"
          "08\x1B[2J"},
         0,
         "\"1.2.3.4:\\u202E08\\x1B[2J\" is not a proxy address (proxy entry holds a blank, a control character or a "
         "character outside ASCII): nothing was changed."},
    };
    // Snapshot of the preferences file, so the end of the test can show that no refused case wrote
    // to it.
    const std::string prefsBefore = readFile(prefs);
    for (const auto& c : cases) {
        log.clear();
        showRows(c.rows, c.selected);
        run(c.command);
        // Exactly one status entry: no apply, no launch and no tell entry reach the log.
        EXPECT_EQ(log, Log{"status " + c.status}) << c.status;
    }
    // Checked once after all cases: nothing was applied, launched, fetched or asked of the user.
    EXPECT_THAT(platform.proxy.applied, IsEmpty());
    EXPECT_THAT(platform.launcher_.launches, IsEmpty());
    EXPECT_THAT(platform.transfer_.urls, IsEmpty());
    EXPECT_THAT(view.questions, IsEmpty());
    EXPECT_EQ(readFile(prefs), prefsBefore);
}

// The same selected row twice: the second click applies and launches again instead of treating the
// proxy as already in force.
TEST_F(ProxyCommandsTest, EveryClickRunsTheWholeCommandAgain) {
    showRows({"a.example:1", "b.example:2", "c.example:3"}, 2);
    run(Command::UseSelectedAndLaunch);
    run(Command::UseSelectedAndLaunch);
    EXPECT_EQ(log, useProxy("c.example:3") + launched() + useProxy("c.example:3") + launched());
}

// An empty browser path makes each launch command put its proxy change in force first and then
// tell the user, in place of the launch.
TEST_F(ProxyCommandsTest, WithoutABrowserPathTheProxyStillChangesBeforeTheMessage) {
    // Empties the browser path in the preferences.
    editSetting("Path", "IE", "");
    showRows({"a.example:1"});
    run(Command::UseSelectedAndLaunch);
    run(Command::UseRandomAndLaunch);
    run(Command::TurnProxyOffAndLaunch);
    const Log message = {"tell Cannot find internet explorer"};
    // Each command logs its change before the tell message, and the random command picks the only
    // row.
    EXPECT_EQ(log, useProxy("a.example:1") + message + useProxy("a.example:1") + message + switchedOff + message);
    // The tell messages leave the status line alone, so it still holds the last change.
    EXPECT_EQ(view.status, "Proxy desactivated");
    EXPECT_THAT(platform.launcher_.launches, IsEmpty());
}

// Wraps the real clock-seeded random source in a platform that forwards every other accessor to
// the fakes. Over 2000 random uses of a five-row list, each row must come up at least once and
// nothing outside the list. The last two runs go through the fixture's fake random source, which
// counts one reseed per use.
TEST_F(ProxyCommandsTest, RandomProxyReseedsAtEachUseAndPicksEveryEntryAndNoOther) {
    ClockRandomSource clock;
    struct ClockPlatform final : Platform {
        FakePlatform& fakes;
        RandomSource& random_;
        ClockPlatform(FakePlatform& f, RandomSource& r) : fakes(f), random_(r) {}
        SystemProxy& systemProxy() override { return fakes.proxy; }
        Launcher& launcher() override { return fakes.launcher_; }
        HttpTransfer& transfer() override { return fakes.transfer_; }
        RandomSource& random() override { return random_; }
        SessionStart& sessionStart() override { return fakes.sessionStart_; }
        std::string cacheFolder() override { return fakes.cache; }
    } withClock(platform, clock);
    // A second Commands over the same view and settings but the wrapping platform, so only the
    // random source differs from the fixture's commands.
    Commands clockCommands(view, withClock, settings);
    showRows({"a.example:1", "b.example:2", "c.example:3", "d.example:4", "e.example:5"});
    std::set<std::string> used;
    for (int i = 0; i < 2000; ++i) {
        clockCommands.run(Command::UseRandomAndLaunch);
        // Reads what the fake system proxy now holds after each run, not what the log says.
        used.insert(formatProxyServers(*platform.proxy.setting.servers));
    }
    EXPECT_EQ(used, (std::set<std::string>{"a.example:1", "b.example:2", "c.example:3", "d.example:4", "e.example:5"}));
    EXPECT_EQ(platform.launcher_.launches.size(), 2000u);

    // Back on the fixture's commands, whose fake random source counts reseeds.
    run(Command::UseRandomAndLaunch);
    run(Command::UseRandomAndLaunch);
    EXPECT_EQ(platform.random_.reseeds, 2);
}

// With every apply failing, none of the four commands launches or touches the status line; each
// one shows a single message instead, with the failure's own text.
TEST_F(ProxyCommandsTest, AFailedChangeIsToldOnceAndNothingIsStarted) {
    platform.proxy.recordFailure = "The proxy setting could not be changed: cannot write registry.reg: Read-only file "
                                   "system";
    showRows({"a.example:1"});
    view.status = "before";
    run(Command::UseSelectedAndLaunch);
    run(Command::UseRandomAndLaunch);
    run(Command::TurnProxyOffAndLaunch);
    run(Command::TurnProxyOff);
    EXPECT_THAT(platform.launcher_.launches, IsEmpty());
    EXPECT_EQ(view.status, "before");
    ASSERT_EQ(view.messages.size(), 4u);
    EXPECT_EQ(view.messages[0].text, platform.proxy.recordFailure);
    EXPECT_EQ(view.messages[0].title, "") << "the application's title";
}

// The change is in force all the same: a desktop setting that could not follow is named after the command's own text,
// and the browser starts.
TEST_F(ProxyCommandsTest, ADesktopThatCouldNotFollowIsNamedAfterTheCommandsText) {
    // The apply succeeds, but the desktop reports a setting that could not follow: its text goes
    // to the status line after the change line and before the launch.
    platform.proxy.desktopProblem = "The GNOME proxy setting (org.gnome.system.proxy) could not be changed: the key is "
                                    "locked.";
    showRows({"a.example:1"});
    run(Command::UseSelectedAndLaunch);
    EXPECT_EQ(log, useProxy("a.example:1") + Log{"status " + platform.proxy.desktopProblem} + launched());
    log.clear();
    // Turning off reports the same problem after its own two entries and does not launch.
    run(Command::TurnProxyOff);
    EXPECT_EQ(log, switchedOff + Log{"status " + platform.proxy.desktopProblem});
}

// Each launch's environment comes from the setting in force when it starts, read again at each
// launch. Switching the mode back to Manual outside the commands gives the "on" environment for
// the earlier a.example:1 servers. A read failure gives an empty change, leaving the inherited
// environment.
TEST_F(ProxyCommandsTest, TheStartedBrowserGetsTheProxyItWasStartedFor) {
    showRows({"a.example:1"});
    run(Command::UseSelectedAndLaunch);
    run(Command::TurnProxyOffAndLaunch);
    run(Command::LaunchBrowser); // the proxy in force: off
    platform.proxy.setting.mode = ProxyMode::Manual;
    run(Command::LaunchBrowser); // on again, changed by the desktop's own settings
    platform.proxy.readFailure = "the session bus does not answer";
    run(Command::LaunchBrowser); // unknown: the environment stays as inherited

    const auto& launches = platform.launcher_.launches;
    ASSERT_EQ(launches.size(), 5u);
    // Both expected environments are built with the same proxyEnvironment function the launches
    // are checked against.
    const EnvironmentChange on = proxyEnvironment(ProxySetting::manual(*parseProxyServers("a.example:1").servers));
    const EnvironmentChange off = proxyEnvironment(ProxySetting::off());
    EXPECT_EQ(launches[0].environment, on);
    EXPECT_EQ(launches[1].environment, off);
    EXPECT_EQ(launches[2].environment, off);
    EXPECT_EQ(launches[3].environment, on);
    EXPECT_EQ(launches[4].environment, EnvironmentChange{});
    // Every launch runs the configured browser with no arguments, whatever its environment.
    for (const auto& launch : launches) {
        EXPECT_EQ(launch.program, kBrowser);
        EXPECT_THAT(launch.arguments, IsEmpty());
    }
}

// The status line after each command, from each setting the system may hold: it says what is in force, and "Show
// current proxy" run next says the same.
TEST_F(ProxyCommandsTest, TheStatusLineTellsTheTruthAfterEachCommandFromEachSetting) {
    // Dereferences the parse result with no check, so it is only given text that parses.
    const auto servers = [](const std::string& text) { return *parseProxyServers(text).servers; };
    // Each setting the system may hold, with what "Show current proxy" says for it. Off keeps its
    // servers yet says deactivated. Automatic with no script but with servers says "detection".
    // Manual with no server has its own line.
    const struct {
        const char* name;
        ProxySetting setting;
        std::string shown; // by "Show current proxy"
    } settings[] = {
        {"manual", {ProxyMode::Manual, servers("10.0.0.1:80"), {}, {}}, "Current proxy : 10.0.0.1:80"},
        {"manual per protocol",
         {ProxyMode::Manual, servers("http=a.example:1;https=[::1]:8080"), {}, {}},
         "Current proxy : http=a.example:1;https=[::1]:8080"},
        {"none", {ProxyMode::Off, servers("10.0.0.1:80"), {}, {}}, "Proxy desactivated"},
        {"automatic with a script",
         {ProxyMode::Automatic, ProxyServers{}, {}, "http://wpad.example/proxy.pac"},
         "Automatic proxy configuration: http://wpad.example/proxy.pac"},
        {"automatic by detection",
         {ProxyMode::Automatic, servers("10.0.0.1:80"), {}, {}},
         "Automatic proxy configuration: detection"},
        {"manual with no server", {ProxyMode::Manual, ProxyServers{}, {}, {}}, "Manual proxy with no server set"},
    };
    const std::string on = "Proxy changed to : b.example:2";
    // An empty status means the setting's own text is expected. "Launch browser" leaves the status
    // at "before", and its empty shownAfter means the setting it left in force is shown
    // afterwards.
    const struct {
        Command command;
        std::string status; // empty: the setting's own text
        std::string shownAfter;
    } commands[] = {
        {Command::ShowCurrentProxy, {}, {}},
        {Command::UseSelected, on, "Current proxy : b.example:2"},
        {Command::UseSelectedAndLaunch, on, "Current proxy : b.example:2"},
        {Command::UseRandomAndLaunch, on, "Current proxy : b.example:2"},
        {Command::TurnProxyOff, "Proxy desactivated", "Proxy desactivated"},
        {Command::TurnProxyOffAndLaunch, "Proxy desactivated", "Proxy desactivated"},
        {Command::LaunchBrowser, "before", {}},
    };
    // One row, selected, so every "use" command puts b.example:2 in force, whichever setting it
    // starts from.
    showRows({"b.example:2"}, 0);
    for (const auto& s : settings) {
        for (const auto& c : commands) {
            // Names the setting and the command's enum value, since the same expectation runs for
            // every pair.
            SCOPED_TRACE(std::string(s.name) + ", command " + std::to_string(static_cast<int>(c.command)));
            // Reset before each command, because the previous command may have changed the fake's
            // setting.
            platform.proxy.setting = s.setting;
            view.status = "before";
            run(c.command);
            EXPECT_EQ(view.status, c.status.empty() ? s.shown : c.status);
            run(Command::ShowCurrentProxy);
            EXPECT_EQ(view.status, c.shownAfter.empty() ? s.shown : c.shownAfter);
        }
    }
    // Across all pairs, no message box was shown; every result went to the status line.
    EXPECT_THAT(view.messages, IsEmpty());

    // A read failure is reported on the status line with its cause, still with no message box.
    platform.proxy.readFailure = "cannot read registry.reg: Permission denied";
    run(Command::ShowCurrentProxy);
    EXPECT_EQ(view.status, "Cannot read the proxy setting: cannot read registry.reg: Permission denied");
    EXPECT_THAT(view.messages, IsEmpty());
}

// "Use this proxy", then "No proxy" from the menu or the pop-up: the status line no longer names the proxy.
TEST_F(ProxyCommandsTest, NoProxyAfterUseThisProxyIsWhatTheStatusLineSays) {
    showRows({"127.0.0.1:3128"}, 0);
    // Both off commands in turn, each after the proxy was put in force, must replace the "changed
    // to" line and leave the mode Off.
    for (const Command off : {Command::TurnProxyOff, Command::TurnProxyOffAndLaunch}) {
        run(Command::UseSelected);
        EXPECT_EQ(view.status, "Proxy changed to : 127.0.0.1:3128");
        run(off);
        EXPECT_EQ(view.status, "Proxy desactivated");
        EXPECT_EQ(platform.proxy.setting.mode, ProxyMode::Off);
    }
    // Putting the proxy in force again after the loop is shown by "Show current proxy" with its
    // address.
    run(Command::UseSelected);
    run(Command::ShowCurrentProxy);
    EXPECT_EQ(view.status, "Current proxy : 127.0.0.1:3128");
}

// While the system has a settings page, each command opens it again and no editor appears. Without
// a page, the program's own editor opens, filled from the setting in force.
TEST_F(ProxyCommandsTest, ProxySettingsOpenTheSystemsPageElseTheProgramsOwnWindow) {
    run(Command::ShowProxySettings);
    run(Command::ShowProxySettings);
    EXPECT_EQ(platform.proxy.pagesOpened, 2);
    EXPECT_FALSE(view.editor);

    platform.proxy.hasSettingsPage = false;
    platform.proxy.setting = ProxySetting::manual(*parseProxyServers("a.example:1").servers);
    run(Command::ShowProxySettings);
    ASSERT_TRUE(view.editor);
    EXPECT_EQ(view.editor->server, "a.example:1");
    EXPECT_TRUE(view.editor->on);
    EXPECT_EQ(view.editor->places, platform.proxy.placeNames);

    // The editor's save callback returns an error text, or an empty string once the setting was
    // applied.
    const auto save = view.editor->save;
    // Both refusals come back as text, and the check below shows neither one applied anything.
    EXPECT_EQ(save("bare-host", true), "\"bare-host\" is not a proxy address (proxy entry must be host:port).");
    EXPECT_EQ(save("", true), "Enter a proxy server (host:port) to use one.");
    EXPECT_THAT(platform.proxy.applied, IsEmpty()) << "nothing is written for what cannot be saved";
    // Blanks around the address are dropped before it is applied. Saving with the proxy off still
    // passes on the typed server, as "apply off c.example:3" shows, or an empty one.
    EXPECT_EQ(save(" b.example:2 ", true), "");
    EXPECT_EQ(save("c.example:3", false), "");
    EXPECT_EQ(save("", false), "");
    // Only requires these three entries to be present; their order and any other entries are not
    // checked.
    EXPECT_THAT(log, ::testing::IsSupersetOf({"apply manual b.example:2", "apply off c.example:3", "apply off "}));

    platform.proxy.recordFailure = "The proxy setting could not be changed: cannot write registry.reg";
    // A failing apply comes back as save's result, unchanged.
    EXPECT_EQ(save("d.example:4", true), platform.proxy.recordFailure) << "the window stays open and says why";

    platform.proxy.readFailure = "cannot read registry.reg";
    // Cleared so the check below sees whether a new editor opened.
    view.editor.reset();
    run(Command::ShowProxySettings);
    EXPECT_FALSE(view.editor) << "blank fields would let OK wipe settings that were merely unreadable";
    EXPECT_EQ(view.messages.back().text, "The proxy settings could not be read: cannot read registry.reg");
}

} // namespace
} // namespace tamberly::test
