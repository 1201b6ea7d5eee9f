// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its menus, layout and focus, each click reaching its command, the status line, start-up, and the
// notification-area icon from "Hide" to every way out.
#include "transfer_test_support.h"
#include "window_fixture.h"

#include "app/proxy_list_model.h"
#include "app/proxy_list_view.h"
#include "commands/check_results.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

#include <functional>

namespace tamberly::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flattens a menu's actions into their captions, with a separator as "<separator>", so a whole
// menu can be compared with one list; the expected lists below hold no "<separator>", so any
// separator added to these menus fails them.
QStringList captions(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("<separator>") : a->text());
    return out;
}

// The fake system proxy's server list in the text form the status line uses, or "" when the
// setting holds no server list, so tests can compare what is in force with a plain string.
std::string serverInForce(const FakeSystemProxy& proxy) {
    return proxy.setting.servers ? formatProxyServers(*proxy.setting.servers) : "";
}

TEST_F(WindowTest, MenuTreeCaptionsAccessKeysAndShortcut) {
    open();
    EXPECT_EQ(captions(window->menuBar()->actions()), (QStringList{"&File", "&Proxy"}));
    EXPECT_EQ(captions(child<QMenu>("fileMenu")->actions()),
              (QStringList{"&Visit Website", "&Hide", "&Start with the session", "&About Tamberly\u2026", "&Quit"}));
    EXPECT_EQ(captions(child<QMenu>("proxyMenu")->actions()),
              (QStringList{"Download &List", "&Internet Explorer", "&Random proxy and launch", "&Show current proxy",
                           "Report &dead proxy", "&Add a new proxy", "&Check proxies", "S&top checking",
                           "Use &fastest working proxy", "S&ort by last check", "&Keep me on a working proxy"}));
    EXPECT_EQ(captions(child<QMenu>("internetExplorerMenu")->actions()),
              (QStringList{"&Launch", "&No proxy", "&Use this proxy", "Show Internet &Options"}));
    EXPECT_EQ(captions(trayMenu()->actions()),
              (QStringList{"&No proxy and launch", "&Random proxy and launch", "&Quit"}));
    // The proxy menu must hold the very QAction the tray pop-up holds, so both places run one
    // command and share its state.
    EXPECT_TRUE(child<QMenu>("proxyMenu")->actions().contains(action("useRandomAndLaunch")))
        << "the pop-up's command itself, not a copy";

    // Within a menu each item has an access key of its own.
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        // Collects the menu's access keys: QKeySequence::mnemonic gives Alt plus the letter after
        // '&', and an empty sequence when a caption has no '&'. An item without one, or one that
        // repeats an earlier key in the same menu, fails.
        QSet<QKeySequence> keys;
        for (QAction* a : menu->actions()) {
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            EXPECT_FALSE(key.isEmpty()) << a->text().toStdString();
            EXPECT_FALSE(keys.contains(key)) << a->text().toStdString() << " in " << menu->objectName().toStdString();
            keys.insert(key);
        }
    }

    // Only the three toggles can be checked; nothing disabled; Ctrl+Q on "File", "Quit" and Esc on "Stop checking"
    // only.
    const QStringList toggles = {"startWithSession", "sortByCheck", "watchProxy"};
    // Covers every action in the window, not only the menus' items; actions without text show no
    // caption and are skipped.
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->text().isEmpty())
            continue;
        EXPECT_EQ(a->isCheckable(), toggles.contains(a->objectName())) << a->objectName().toStdString();
        EXPECT_TRUE(a->isEnabled());
        // The expected shortcut is chosen by object name, so a shortcut given to any action but
        // "quit" or "stopCheck" fails the check against an empty sequence.
        const QKeySequence shortcut = a->objectName() == "quit"        ? QKeySequence("Ctrl+Q")
                                      : a->objectName() == "stopCheck" ? QKeySequence("Esc")
                                                                       : QKeySequence();
        EXPECT_EQ(a->shortcut(), shortcut) << a->objectName().toStdString();
    }
}

TEST_F(WindowTest, LayoutControlsAndFocus) {
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Tamberly");
    // The default and least sizes are equal, so the window opens at its smallest and can only
    // grow; the maximum checks below show it can.
    EXPECT_EQ(window->centralWidget()->size(), QSize(298, 209)) << "the default size";
    EXPECT_EQ(window->centralWidget()->minimumSize(), QSize(298, 209)) << "the least size";
    EXPECT_GT(window->maximumWidth(), window->width());
    EXPECT_GT(window->maximumHeight(), window->height());
    EXPECT_FALSE(window->windowIcon().pixmap(QSize(32, 32)).isNull());

    auto* useAndLaunch = child<QPushButton>("useAndLaunch");
    // These rectangles tie together: the status line ends at y 24 (8 + 17 - 1), the list starts 8
    // below at 32, ends at 139 (32 + 108 - 1), and the button starts 13 below that at 152.
    EXPECT_EQ(statusLine()->geometry(), QRect(16, 8, 265, 17));
    EXPECT_EQ(list()->geometry(), QRect(16, 32, 265, 108));
    EXPECT_EQ(useAndLaunch->geometry(), QRect(72, 152, 145, 25));
    EXPECT_EQ(useAndLaunch->text(), "&Use and launch");
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(status().isEmpty());
    EXPECT_EQ(statusLine()->focusPolicy(), Qt::NoFocus);

    // The list has the focus first; Tab moves between it and the button only.
    EXPECT_EQ(QApplication::focusWidget(), list());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), useAndLaunch);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list());
}

// A larger window gives its room to the list; it never gets smaller than the default.
TEST_F(WindowTest, ALargerWindowGivesTheRoomToTheList) {
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Adding 200 by 150 gives a 498 by 359 central area; the status line and list widen by the
    // full 200 (265 to 465), the list alone takes the 150 in height (108 to 258), and the button
    // moves 100 right, half the extra width, and 150 down.
    window->resize(window->size() + QSize(200, 150));
    QTRY_COMPARE(window->centralWidget()->size(), QSize(498, 359));
    EXPECT_EQ(statusLine()->geometry(), QRect(16, 8, 465, 17));
    EXPECT_EQ(list()->geometry(), QRect(16, 32, 465, 258));
    EXPECT_EQ(child<QPushButton>("useAndLaunch")->geometry(), QRect(172, 302, 145, 25));

    // A resize below the least size is clamped back to 298 by 209, with the list back at its first
    // geometry.
    window->resize(100, 100);
    QTRY_COMPARE(window->centralWidget()->size(), QSize(298, 209));
    EXPECT_EQ(list()->geometry(), QRect(16, 32, 265, 108));
}

// The size is written once it has settled and when the window closes, never at each step of a drag; the next start
// opens at it. A remembered size smaller than the default, or no size at all, opens at the default.
TEST_F(WindowTest, TheWindowRemembersItsSize) {
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The frame's share is measured once so every resize below can be given as a central size,
    // which is what the settings store.
    const QSize frame = window->size() - window->centralWidget()->size();
    EXPECT_EQ(value("Window", "Width"), "") << "opening writes nothing";

    const std::string before = readFile(prefs);
    // Twenty steps 10 ms apart, each growing 5 by 3; the last is 398 by 269 (298 + 100, 209 + 60).
    // The file must stay unchanged through them all, and only after the steps stop does the
    // settled size appear.
    for (int step = 1; step <= 20; ++step) {
        window->resize(QSize(298 + 5 * step, 209 + 3 * step) + frame);
        QTest::qWait(10);
    }
    EXPECT_EQ(readFile(prefs), before) << "written while the size was still changing";
    QTRY_COMPARE(value("Window", "Width"), "398");
    EXPECT_EQ(value("Window", "Height"), "269");

    // qWait(0) lets the resize event be handled before "quit", so the size written on the way out
    // is 420 by 300 and not the earlier 398 by 269.
    window->resize(QSize(420, 300) + frame);
    QTest::qWait(0);
    action("quit")->trigger();
    EXPECT_EQ(value("Window", "Width"), "420") << "written on the way out";
    EXPECT_EQ(value("Window", "Height"), "300");

    // Each remembered pair and the size it opens at: a size under the default, a height that is
    // not a number, or nothing at all each open at 298 by 209.
    const struct {
        std::string width, height;
        QSize opens;
    } cases[] = {
        {"420", "300", QSize(420, 300)},
        {"100", "100", QSize(298, 209)},
        {"640", "x", QSize(298, 209)},
        {"", "", QSize(298, 209)},
    };
    for (const auto& c : cases) {
        setValue("Window", "Width", c.width);
        setValue("Window", "Height", c.height);
        open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->centralWidget()->size(), c.opens) << c.width << " x " << c.height;
        // Quitting right after opening changes no size, so prefs.ini must come out byte for byte
        // as it went in.
        const std::string unchanged = readFile(prefs);
        action("quit")->trigger();
        EXPECT_EQ(readFile(prefs), unchanged) << "an unchanged size is not written again";
    }
}

// Enter or a double click on a row runs "Use and launch" on it, Delete offers to report it; Alt and a menu's access
// key open the menu, F10 the first one.
TEST_F(WindowTest, KeysReachTheMenusAndTheRows) {
    storeList("a:1*b:2*c:3*");
    setValue("Path", "IE", "/usr/bin/browser");
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Alt+P matches "&Proxy" and F10 opens the first menu, "&File"; each menu is closed again so
    // the key clicks that follow reach the list.
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(child<QMenu>("proxyMenu")->isVisible());
    child<QMenu>("proxyMenu")->close();
    QTest::keyClick(window, Qt::Key_F10);
    QTRY_VERIFY(child<QMenu>("fileMenu")->isVisible());
    child<QMenu>("fileMenu")->close();

    const auto& launches = platform.launcher_.launches;
    // Row 1 is b:2; Return puts it in force and launches, and keypad Enter, which carries the
    // keypad modifier, must do the same, launching a second time.
    select(1);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(serverInForce(platform.proxy), "b:2");
    EXPECT_EQ(launches.size(), 1u);
    QTest::keyClick(list(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(launches.size(), 2u);

    // The single click selects the third row, so the double click that follows uses and launches
    // c:3, the third launch.
    const QPoint third = list()->visualRect(list()->model()->index(2, 0)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, third);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(serverInForce(platform.proxy), "c:3");
    EXPECT_EQ(launches.size(), 3u);
    EXPECT_EQ(status(), "Proxy changed to : c:3");

    // Delete asks first; answering No must send nothing to the server and launch nothing.
    dialogs.replies = {QMessageBox::No};
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Do you want to report c:3 as dead proxy ?");
    EXPECT_THAT(platform.transfer_.urls, IsEmpty());
    EXPECT_EQ(launches.size(), 3u);
}

TEST_F(WindowTest, EventsReachTheirCommands) {
    storeList("a:1*b:2*");
    setValue("Path", "IE", "/usr/bin/browser");
    open();
    const FakeSystemProxy& proxy = platform.proxy;
    const auto& launches = platform.launcher_.launches;

    // The test selects no row before clicking, and the button still puts a:1, the first stored
    // row, in force and launches the browser stored under Path/IE.
    QTest::mouseClick(child<QPushButton>("useAndLaunch"), Qt::LeftButton);
    EXPECT_EQ(serverInForce(proxy), "a:1");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, "/usr/bin/browser");

    // The queued draw 0.75 makes the random pick land on b:2, the second of the two rows.
    platform.random_.draws = {0.75};
    action("useRandomAndLaunch")->trigger();
    EXPECT_EQ(serverInForce(proxy), "b:2");
    // Both actions launch as well, bringing the count from two to four; turning the proxy off sets
    // the mode to Off.
    action("launchBrowser")->trigger();
    action("turnProxyOffAndLaunch")->trigger();
    EXPECT_EQ(proxy.setting.mode, ProxyMode::Off);
    EXPECT_EQ(launches.size(), 4u);
    // The number of changes applied so far, so the refused "Use this proxy" below can be shown to
    // apply none.
    const std::size_t changes = proxy.applied.size();
    action("useSelected")->trigger(); // nothing selected: nothing is put in force
    EXPECT_EQ(status(), "Please select the proxy on the list first");
    EXPECT_EQ(proxy.applied.size(), changes);
    EXPECT_EQ(launches.size(), 4u);

    // The server exchange goes through the platform's HTTP client.
    platform.transfer_.answer = [](const std::string&) { return TransferResult{true, "c:3*", {}}; };
    // The answer "c:3*" replaces both stored rows with its one entry.
    action("downloadList")->trigger();
    EXPECT_EQ(rows(), (std::vector<std::string>{"c:3"}));
    dialogs.typed = {"d:4"};
    dialogs.replies = {QMessageBox::Yes};
    action("submitProxy")->trigger();
    // The download and the submission go out in that order, the typed entry carried in the query
    // of addproxy.php.
    EXPECT_THAT(platform.transfer_.urls, ElementsAre("http://127.0.0.1:8642/Tamberly/update.php",
                                                     "http://127.0.0.1:8642/Tamberly/addproxy.php?proxy=d:4"));
    // Unlike "Use this proxy", which says so in the status line, a report with nothing selected
    // says so in a message box.
    action("reportDeadProxy")->trigger();
    EXPECT_EQ(dialogs.messages().back(), "Please select the proxy on the list first");
    action("visitWebsite")->trigger();
    ASSERT_EQ(platform.launcher_.opened.size(), 1u);
    EXPECT_EQ(platform.launcher_.opened[0].url, "http://127.0.0.1:8642/Tamberly/index.php");

    // The fake's current setting is changed directly, as another program could change it, and
    // "Show current proxy" must read it back.
    platform.proxy.setting = ProxySetting::manual(*parseProxyServers("10.0.0.1:80").servers);
    action("showCurrentProxy")->trigger();
    EXPECT_EQ(status(), "Current proxy : 10.0.0.1:80");
    action("turnProxyOff")->trigger();
    EXPECT_EQ(proxy.setting.mode, ProxyMode::Off);
}

// The About box is a real message box over the window, plain text, naming the list server prefs.ini names now.
TEST_F(WindowTest, AboutShowsTheVersionLicenceAndListServerInAMessageBox) {
    open();
    // The server URL is changed after the window opened, so the About text must read prefs.ini
    // when shown, not at start-up.
    setValue("Server", "URL", "http://127.0.0.2:9000");
    action("about")->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const DialogAnswerer::Shown& box = dialogs.shown[0];
    EXPECT_EQ(box.kind, DialogAnswerer::Shown::Message);
    EXPECT_EQ(box.title, "About Tamberly");
    EXPECT_EQ(box.format, Qt::PlainText);
    // rfind at position 0 returning 0 is a starts-with test: the text must begin with the name and
    // version on a line of its own.
    EXPECT_EQ(box.text.rfind("Tamberly " TAMBERLY_PROJECT_VERSION "\n", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("Licence: GPL-3.0-or-later"), std::string::npos);
    EXPECT_NE(box.text.find("List server: http://127.0.0.2:9000"), std::string::npos);
}

// A download completes within its own command: the rows are there when the answer is, with no tick to wait for.
TEST_F(WindowTest, ADownloadsRowsArriveAsSoonAsItsAnswerDoes) {
    HttpTestServer server;
    auto gate = server.makeGate();
    // The handler blocks on the gate, holding the answer back until the watcher below has looked
    // at the window mid-request.
    server.get("/Tamberly/update.php", [gate](const httplib::Request&, httplib::Response& res) {
        gate->wait();
        res.set_content("10.0.0.1:80*10.0.0.2:3128*", "text/plain");
    });
    server.start();
    storeList("old:1*");
    setValue("Server", "URL", server.baseUrl());
    TransferPlatform real;
    // A real TransferPlatform sends the request over HTTP to the test server instead of to the
    // fake client.
    open(real);

    std::vector<std::string> rowsMeanwhile;
    QString statusMeanwhile;
    // Runs once the server has received one request, recording rows and status while the command
    // is still waiting, then opens the gate so the answer can go out.
    RequestWatcher watcher(server, 1, [&] {
        rowsMeanwhile = rows();
        statusMeanwhile = status();
        gate->open();
    });
    action("downloadList")->trigger();

    EXPECT_EQ(statusMeanwhile, "Retreiving list, please wait ...");
    EXPECT_EQ(rowsMeanwhile, (std::vector<std::string>{"old:1"}));
    // No event has run since the command returned.
    EXPECT_EQ(rows(), (std::vector<std::string>{"10.0.0.1:80", "10.0.0.2:3128"}));
    EXPECT_EQ(status(), "List downloaded from server.");
    // busy() false shows no transfer is left running once the command has returned.
    EXPECT_FALSE(real.http.busy());
}

// A long text shows whole, as plain text, wrapped between words: in two lines, the window widening as far as needed,
// or in more where the screen is too narrow. The list moves down by the lines the text takes.
TEST_F(WindowTest, TheStatusLineShowsALongTextWholeBetweenWords) {
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QFontMetrics metrics = statusLine()->fontMetrics();
    // Two lines of text take one line's height plus one line spacing; a text needing more than
    // this did not fit in two lines.
    const int twoLines = metrics.height() + metrics.lineSpacing();
    const QString longWord = "http://a-list-server-with-a-very-long-name.example.org:8642/Tamberly/update.php";
    const struct {
        QString text;
        bool inTwoLines;
    } cases[] = {
        {"Proxy not submitted: proxy entry holds a blank, a control character or a character outside ASCII (the "
         "server answered 400 Bad Request)",
         true},
        {"Proxy not submitted: <b>no</b> &amp; <img src=x> <a href='http://x'>here</a> (the server answered 400)",
         true},
        {"List download failed: " + longWord + " did not answer", true},
        {QString("The GNOME proxy setting (org.gnome.system.proxy) could not be changed: the session bus did not "
                 "answer within 3 s. ")
             .repeated(8),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The screen width is read for each case so the window's frame can be checked against it.
        const int screenWidth = window->screen()->availableGeometry().width();
        window->setStatus(c.text.toStdString());
        // Waits for the resize that a long text may cause to settle, the central widget filling
        // the window.
        QTRY_COMPARE(window->centralWidget()->width(), window->width());
        EXPECT_EQ(status(), c.text);
        EXPECT_EQ(statusLine()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(statusLine()->toolTip().isEmpty());
        const QRect line = statusLine()->geometry();
        // Wrapping in the line's width with a huge height, 1 << 20, leaves only the width to limit
        // the text, so the result shows whether any word or line would be cut.
        const QRect needed = metrics.boundingRect(QRect(0, 0, line.width(), 1 << 20), Qt::TextWordWrap, c.text);
        EXPECT_LE(needed.width(), line.width()) << "a word cut";
        EXPECT_LE(needed.height(), line.height()) << "a line cut";
        // The three first cases fit in two lines once the window widens; the last, one sentence
        // eight times, does not, so the status line takes more lines.
        EXPECT_EQ(needed.height() <= twoLines, c.inTwoLines);
        EXPECT_LE(window->frameGeometry().width(), screenWidth);
        // The list follows the status line's bottom by 8, as 32 follows 24 for one line, and keeps
        // 13 above the button however many lines the text takes.
        EXPECT_EQ(list()->geometry().top(), line.bottom() + 8);
        EXPECT_EQ(list()->geometry().bottom(), child<QPushButton>("useAndLaunch")->geometry().top() - 13);
    }

    // A short text brings the status line back to one 17-pixel line and the list back to y 32.
    window->setStatus("Busy");
    EXPECT_EQ(status(), "Busy");
    EXPECT_EQ(statusLine()->height(), 17);
    EXPECT_EQ(list()->geometry().top(), 32);
}

// A new user's first sight: an empty list says in grey where the rows come from, and the status line is empty.
TEST_F(WindowTest, AnEmptyListShowsWhereTheRowsComeFrom) {
    // The middle band of the list as painted, and whether anything but the list's background is in it.
    const auto paintsText = [this] {
        // Grabs the list as painted; the pixel at (1, 1) is taken as background, and any other
        // colour in the middle third of the rows counts as text.
        const QImage image = list()->viewport()->grab().toImage();
        const QRgb background = image.pixel(1, 1);
        for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    return true;
        return false;
    };
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The hint's own wording is pinned here, because the pixel check below sees only that
    // something was painted.
    EXPECT_STREQ(ProxyListView::kEmptyHint, "No proxies yet: Proxy \u2192 Download List");
    EXPECT_TRUE(paintsText()) << "no hint";
    EXPECT_TRUE(status().isEmpty());

    // Ten empty rows paint no text in the middle band, yet they must hide the hint; clearing the
    // rows brings it back.
    window->showEntries({"", "", "", "", "", "", "", "", "", ""});
    EXPECT_FALSE(paintsText()) << "a hint over rows, even empty ones";
    window->showEntries({});
    EXPECT_TRUE(paintsText());
}

TEST_F(WindowTest, StartUpFillsTheListFromTheStoredList) {
    // Each stored string and the rows it yields: a last entry without its closing '*' is dropped,
    // and an empty store gives no rows.
    const struct {
        std::string stored;
        std::vector<std::string> rows;
    } cases[] = {
        {"10.0.0.1:80*10.0.0.2:3128*", {"10.0.0.1:80", "10.0.0.2:3128"}},
        {"10.0.0.1:80*10.0.0.2:3128", {"10.0.0.1:80"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        storeList(c.stored);
        open();
        EXPECT_EQ(rows(), c.rows) << c.stored;
        EXPECT_TRUE(status().isEmpty());
    }
    EXPECT_THAT(dialogs.shown, IsEmpty());
}

// With no stored browser the fake's found path is looked up once and written under Path/IE.
TEST_F(WindowTest, FirstStartWithoutSettingsOpensEmptyAndStoresTheBrowser) {
    platform.launcher_.found = "/usr/bin/firefox-esr";
    open();
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_EQ(value("Path", "IE"), "/usr/bin/firefox-esr");
    EXPECT_EQ(platform.launcher_.lookups, 1);
}

// A stored path is kept even where it names no browser, and no lookup is made.
TEST_F(WindowTest, StartUpLeavesAStoredBrowserPathAlone) {
    setValue("Path", "IE", "/nowhere/missing-browser");
    platform.launcher_.found = "/usr/bin/firefox-esr";
    open();
    EXPECT_EQ(value("Path", "IE"), "/nowhere/missing-browser");
    EXPECT_EQ(platform.launcher_.lookups, 0);
}

// The fake finds nothing, so Path/IE stays empty and no dialog says so.
TEST_F(WindowTest, NoBrowserFoundLeavesTheSettingEmpty) {
    open();
    EXPECT_EQ(value("Path", "IE"), "");
    EXPECT_EQ(platform.launcher_.lookups, 1);
    EXPECT_THAT(dialogs.shown, IsEmpty());
}

TEST_F(WindowTest, HideAddsOneIconAndTheIconDispatchesOnMessageNumbers) {
    storeList("a:1*b:2*");
    open();
    window->show();
    window->setStatus("kept");
    action("hideToTray")->trigger();
    // Hide adds the icon, visible, with the tooltip ":-)", and hides the window.
    ASSERT_NE(tray->icon(), nullptr);
    EXPECT_TRUE(tray->icon()->isVisible());
    EXPECT_EQ(tray->icon()->toolTip(), ":-)");
    EXPECT_FALSE(window->isVisible());

    // Every message but a double click (0x203) and a right-button release (0x205) is ignored.
    for (int message : {0x200, 0x201, 0x202, 0x204, 0x206, 0x207, 0x208, 0x209}) {
        // These message numbers must neither bring the window back nor open the pop-up.
        window->trayActivated(message);
        EXPECT_FALSE(window->isVisible()) << message;
        EXPECT_FALSE(trayMenu()->isVisible()) << message;
    }
    // 0x205 opens the pop-up; it is hidden again so the next check starts with it closed.
    window->trayActivated(0x205);
    EXPECT_TRUE(trayMenu()->isVisible());
    trayMenu()->hide();

    // 0x203 brings the window back with its status and rows as they were, and the icon stays.
    window->trayActivated(0x203);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(tray->icon()->isVisible());
    EXPECT_EQ(status(), "kept");
    EXPECT_EQ(rows(), (std::vector<std::string>{"a:1", "b:2"}));

    // Hiding a second time must reuse the one icon, not add another.
    action("hideToTray")->trigger();
    EXPECT_EQ(tray->icons().size(), 1);
    EXPECT_FALSE(window->isVisible());
}

// An XEmbed tray passes double clicks on, so a single click does nothing there. A StatusNotifierItem host reports any
// click only as an activation: that must bring the window back, or "Hide" would strand it.
TEST_F(WindowTest, IconActivationsMapOntoMessageNumbersAfterTheKindOfHost) {
    // What an activation should do, checked against the window's visibility and the pop-up's.
    enum Outcome { Nothing, Restores, PopsUp };
    const struct {
        TrayHost host;
        QSystemTrayIcon::ActivationReason reason;
        Outcome outcome;
    } cases[] = {
        {TrayHost::XEmbed, QSystemTrayIcon::Trigger, Nothing},
        {TrayHost::XEmbed, QSystemTrayIcon::DoubleClick, Restores},
        {TrayHost::XEmbed, QSystemTrayIcon::Context, PopsUp},
        {TrayHost::XEmbed, QSystemTrayIcon::MiddleClick, Nothing},
        {TrayHost::StatusNotifierItem, QSystemTrayIcon::Trigger, Restores},
        {TrayHost::StatusNotifierItem, QSystemTrayIcon::DoubleClick, Restores},
        {TrayHost::StatusNotifierItem, QSystemTrayIcon::Context, PopsUp},
        {TrayHost::StatusNotifierItem, QSystemTrayIcon::MiddleClick, Nothing},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.host == TrayHost::XEmbed ? "XEmbed" : "StatusNotifierItem") +
                                 " reason " + std::to_string(static_cast<int>(c.reason));
        // The kind of host is set before open() so the new window is built for it.
        trayHost = c.host;
        open();
        window->show();
        action("hideToTray")->trigger();
        ASSERT_FALSE(window->isVisible()) << name;

        // Emits the icon's activated signal directly, as the host would on a click.
        QMetaObject::invokeMethod(tray->icon(), "activated", Q_ARG(QSystemTrayIcon::ActivationReason, c.reason));

        EXPECT_EQ(window->isVisible(), c.outcome == Restores) << name;
        EXPECT_EQ(trayMenu()->isVisible(), c.outcome == PopsUp) << name;
        EXPECT_TRUE(tray->icon()->isVisible()) << name;
        trayMenu()->hide();
    }
}

// A StatusNotifierItem host shows the icon's menu itself, where it chooses: it gets the pop-up's three commands.
// An XEmbed tray gets none, so a right click opens the program's own pop-up once, at the pointer.
TEST_F(WindowTest, TheHostGetsThePopupCommandsOnlyWhereItShowsTheMenu) {
    open();
    action("hideToTray")->trigger();
    // The default host is XEmbed, and there the icon carries no menu of its own.
    EXPECT_EQ(tray->icon()->contextMenu(), nullptr);

    trayHost = TrayHost::StatusNotifierItem;
    open();
    action("hideToTray")->trigger();
    QMenu* hostMenu = tray->icon()->contextMenu();
    ASSERT_NE(hostMenu, nullptr);
    // The host's menu holds the pop-up's own QAction objects, so each item runs the pop-up's
    // command.
    EXPECT_EQ(hostMenu->actions(), trayMenu()->actions());
    EXPECT_EQ(captions(hostMenu->actions()),
              QStringList({"&No proxy and launch", "&Random proxy and launch", "&Quit"}));

    // Quitting from the host's menu must end the program once and hide the icon.
    ends = 0;
    hostMenu->actions().last()->trigger();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(tray->icon()->isVisible());
}

// With no notification area Hide adds no icon and minimises the window.
TEST_F(WindowTest, WithoutANotificationAreaHideMinimises) {
    trayAvailable = false;
    open();
    window->show();
    action("hideToTray")->trigger();
    EXPECT_EQ(tray->icon(), nullptr);
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(WindowTest, StartWithTheSessionIsCheckedAsTheEntryIsWhenTheMenuOpens) {
    open();
    QMenu* file = child<QMenu>("fileMenu");
    QAction* session = action("startWithSession");
    for (const bool on : {true, false, true}) {
        // Changed behind the program's back, as the desktop's startup settings do.
        platform.sessionStart_.on = on;
        // The menu refreshes the check mark from the platform each time it is about to show, so
        // changes made elsewhere appear.
        emit file->aboutToShow();
        EXPECT_EQ(session->isChecked(), on);
    }
    // The last loop left the entry on, so triggering turns it off and says so in the status line.
    session->trigger();
    EXPECT_FALSE(platform.sessionStart_.on);
    EXPECT_EQ(status(), "Tamberly will no longer start with the session");
}

TEST_F(WindowTest, AHiddenStartShowsOnlyTheIconOnceANotificationAreaIsThere) {
    for (const bool atStart : {true, false}) {
        trayAvailable = atStart;
        open();
        // The 60-second bound is far longer than this test waits, so the window must not be shown
        // for lack of an area.
        window->startHidden(std::chrono::seconds(60));
        if (!atStart) {
            // The session's panel comes later: nothing is shown meanwhile, and the program goes on.
            QTest::qWait(700);
            EXPECT_EQ(tray->icon(), nullptr);
            EXPECT_FALSE(window->isVisible());
            tray->availableNow = true;
        }
        QTRY_VERIFY(tray->icon() != nullptr);
        EXPECT_TRUE(tray->icon()->isVisible());
        EXPECT_FALSE(window->isVisible()) << "tray at start: " << atStart;
        EXPECT_EQ(ends, 0);
    }
}

// With a 300 ms bound and no area ever, the window appears, minimised, and the program does not
// end.
TEST_F(WindowTest, AHiddenStartThatNeverFindsANotificationAreaShowsTheWindowMinimised) {
    trayAvailable = false;
    open();
    window->startHidden(std::chrono::milliseconds(300));
    QTRY_VERIFY(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(tray->icon(), nullptr);
    EXPECT_EQ(ends, 0);
}

TEST_F(WindowTest, EveryWayOutRemovesTheIconOnceAndEnds) {
    // Four ways out: the Quit item, Ctrl+Q, the pop-up's Quit and closing the window.
    const std::function<void()> ways[] = {
        [this] { action("quit")->trigger(); },
        [this] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); },
        [this] { action("quitFromTray")->trigger(); },
        [this] { window->close(); },
    };
    int n = 0;
    for (const auto& way : ways) {
        ends = 0;
        open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        action("hideToTray")->trigger();
        // Hides to the icon and brings the window back before each way out, so the icon exists and
        // the window is visible when it is used.
        window->trayActivated(0x203);
        way();
        EXPECT_EQ(ends, 1) << "way " << n;
        // Each way out must end once and remove the icon once.
        EXPECT_EQ(tray->removals, 1) << "way " << n;
        EXPECT_FALSE(tray->icon()->isVisible()) << "way " << n;
        ++n;
    }
}

} // namespace
} // namespace tamberly::test

namespace tamberly::test {
namespace {

TEST_F(WindowTest, TheListSortedByTheLastCheckActsOnTheEntryTheUserSees) {
    // The check results live in this cache directory; c:3 at 100 ms and b:2 at 200 ms are kept,
    // and a:1 has none.
    platform.cache = home.dir().file("cache/tamberly");
    storeList("a:1*b:2*c:3*");
    CheckResults(platform.cache + "/check-results.txt")
        .replace({{"b:2", true, 200, Anonymity::Unknown, Tunnel::Unknown, "200 ms", 1},
                  {"c:3", true, 100, Anonymity::Unknown, Tunnel::Unknown, "100 ms", 1}});
    setValue("Window", "SortByCheck", "1");
    open();
    // Sorted by last check: c:3 at 100 ms, then b:2, with the unchecked a:1 last.
    EXPECT_THAT(rows(), ElementsAre("c:3", "b:2", "a:1"));
    const auto mark = [this](int row) {
        return list()->model()->index(row, 0).data(ProxyListModel::MarkRole).toString().toStdString();
    };
    EXPECT_EQ(mark(0), "100 ms") << "the kept marks at start-up, beside their rows";
    EXPECT_EQ(mark(2), "");
    // The menu's aboutToShow syncs the toggle's check mark with the stored "SortByCheck".
    emit child<QMenu>("proxyMenu")->aboutToShow();
    EXPECT_TRUE(action("sortByCheck")->isChecked());

    // Row 0 of the sorted list is c:3, and "Use this proxy" must act on that, not on the stored
    // first entry a:1.
    select(0);
    action("useSelected")->trigger();
    EXPECT_EQ(serverInForce(platform.proxy), "c:3");

    // Back to the stored order: the selected entry stays selected.
    select(2);
    action("sortByCheck")->trigger();
    EXPECT_THAT(rows(), ElementsAre("a:1", "b:2", "c:3"));
    EXPECT_EQ(list()->currentIndex().row(), 0);
    action("useSelected")->trigger();
    EXPECT_EQ(serverInForce(platform.proxy), "a:1");
    // Turning sorting off is stored as "0".
    EXPECT_EQ(value("Window", "SortByCheck"), "0");
}

TEST_F(WindowTest, WatchingShowsItsProxyInTheIconsToolTip) {
    // The probe has no test page to reach here: it says so, and the tip still names the proxy watched.
    storeList("a:1*");
    setValue("Server", "URL", "http://127.0.0.1:9");
    open();
    select(0);
    action("useSelected")->trigger();
    // With watching off the window sets no tip of its own.
    EXPECT_TRUE(tray->toolTip.isEmpty()) << "with watching off the tip stays the icon's own";
    // Turning watching on is stored, and the tip names the proxy in force.
    action("watchProxy")->trigger();
    EXPECT_EQ(value("Watch", "Enabled"), "1");
    EXPECT_EQ(tray->toolTip, "Tamberly: a:1");
    // Waits up to 10 s for the probe to report; the proxy in force must not change.
    QTRY_VERIFY_WITH_TIMEOUT(status().contains("no switch"), 10000);
    EXPECT_EQ(serverInForce(platform.proxy), "a:1");
    // Turning watching off clears the tip again.
    action("watchProxy")->trigger();
    EXPECT_TRUE(tray->toolTip.isEmpty());
}

} // namespace
} // namespace tamberly::test
