// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/browser_lookup.h"

#include "scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace tamberly {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// A machine of its own: PATH is only bin/, the data folders are home/ and sys1/, sys2/.
class BrowserLookupTest : public ::testing::Test {
protected:
    // The fake machine has one odd part: the relative middle entry of XDG_DATA_DIRS must be
    // skipped, leaving sys1 then sys2 as the system data folders.
    void SetUp() override {
        m_env.set("HOME", m_dir.path());
        m_env.set("PATH", bin());
        m_env.set("XDG_DATA_HOME", m_dir.file("home"));
        m_env.set("XDG_DATA_DIRS", m_dir.file("sys1") + ":relative/ignored:" + m_dir.file("sys2"));
    }

    std::string bin() const { return m_dir.file("bin"); }
    // Writes a runnable script (mode 0755) into the only PATH folder and returns its full path. By
    // default the script just exits 0.
    std::string program(const std::string& name, const std::string& text = "#!/bin/sh\nexit 0\n") {
        const std::string path = bin() + "/" + name;
        writeFile(path, text);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // A fake xdg-settings that prints the answer. The answer sits inside single quotes, so it must
    // not hold one itself.
    void defaultBrowser(const std::string& answer) { program("xdg-settings", "#!/bin/sh\necho '" + answer + "'\n"); }
    // The decoys TryExec, the localized Exec[de] and the Exec of a Desktop Action group all name
    // wrong-one. Only the main group's Exec, written here with spaces around "=", may be read.
    void desktopFile(const std::string& dataDir, const std::string& id, const std::string& exec) {
        writeFile(m_dir.file(dataDir) + "/applications/" + id,
                  "[Desktop Entry]\nName=Some Browser\nTryExec=wrong-one\nExec[de]=wrong-one\nExec = " + exec +
                      "\n\n[Desktop Action new-window]\nExec=wrong-one --new-window\n");
    }

    TempDir m_dir;
    ScopedEnv m_env;
};

// The desktop file's program wins over firefox, which is also on PATH. The bare name surfer-bin is
// resolved to its full path through PATH.
TEST_F(BrowserLookupTest, DefaultBrowserComesFromItsDesktopFile) {
    defaultBrowser("surfer.desktop");
    desktopFile("home", "surfer.desktop", "surfer-bin --new-window %u");
    const std::string surfer = program("surfer-bin");
    program("firefox");
    EXPECT_EQ(BrowserLookup().findBrowser(), surfer);
}

// sys1 comes before sys2, so its quoted absolute path with %U is used. A file under XDG_DATA_HOME
// then overrides both, and its bare name resolves through PATH.
TEST_F(BrowserLookupTest, DesktopFileIsSearchedThroughTheDataFoldersInOrder) {
    defaultBrowser("surfer.desktop");
    desktopFile("sys2", "surfer.desktop", "second");
    desktopFile("sys1", "surfer.desktop", "\"" + bin() + "/first\" %U");
    const std::string first = program("first");
    program("second");
    EXPECT_EQ(BrowserLookup().findBrowser(), first);

    desktopFile("home", "surfer.desktop", "second");
    EXPECT_EQ(BrowserLookup().findBrowser(), bin() + "/second") << "the user's own desktop file comes first";
}

// In every case the default browser cannot be used, so the lookup falls back to PATH. There
// chromium is expected over epiphany, and not-a-browser is never taken.
TEST_F(BrowserLookupTest, FallsBackToTheFirstKnownBrowserOnPath) {
    const std::string chromium = program("chromium");
    program("epiphany");
    program("not-a-browser");

    struct Case {
        const char* name;
        std::optional<std::string> xdgSettings; // script body; nullopt: not installed
    } cases[] = {
        {"no xdg-settings", std::nullopt},
        {"xdg-settings fails", "#!/bin/sh\necho 'surfer.desktop'\nexit 1\n"},
        {"no desktop file", "#!/bin/sh\necho 'surfer.desktop'\n"},
        {"desktop file's program missing", "#!/bin/sh\necho 'gone.desktop'\n"},
        {"not a desktop id", "#!/bin/sh\necho '../../bin/not-a-browser.desktop'\n"},
        {"empty answer", "#!/bin/sh\n"},
    };
    // gone.desktop exists, but its gone-browser is nowhere on PATH.
    desktopFile("home", "gone.desktop", "gone-browser %u");
    for (const auto& c : cases) {
        // The fake tool is removed each round, so the nullopt case really has no xdg-settings.
        std::filesystem::remove(bin() + "/xdg-settings");
        if (c.xdgSettings)
            program("xdg-settings", *c.xdgSettings);
        EXPECT_EQ(BrowserLookup().findBrowser(), chromium) << c.name;
    }
}

// exec makes sleep the very process the lookup waits on. With a 200 ms limit the lookup gives up
// and falls back to firefox.
TEST_F(BrowserLookupTest, HangingXdgSettingsIsGivenUpOn) {
    const std::string firefox = program("firefox");
    program("xdg-settings", "#!/bin/sh\nexec /bin/sleep 60\n");
    EXPECT_EQ(BrowserLookup(std::chrono::milliseconds(200)).findBrowser(), firefox);
}

// The first start waits for this lookup before its window shows: by default the desktop gets about a second to
// name its browser, never the several a slow answer takes.
TEST_F(BrowserLookupTest, ByDefaultAnAnswerTakingSecondsIsNotWaitedFor) {
    // The answer comes after 3 s, past the default limit, so surfer-bin is ignored even though it
    // would resolve.
    const std::string firefox = program("firefox");
    program("xdg-settings", "#!/bin/sh\n/bin/sleep 3\necho surfer.desktop\n");
    desktopFile("home", "surfer.desktop", "surfer-bin %u");
    program("surfer-bin");
    EXPECT_EQ(BrowserLookup().findBrowser(), firefox);
}

TEST_F(BrowserLookupTest, NothingFoundIsTheEmptyText) {
    defaultBrowser("surfer.desktop");
    program("not-a-browser");
    // not-a-browser can run but is no known browser name, and firefox cannot run, so no candidate
    // is left.
    writeFile(bin() + "/firefox", "not runnable"); // no run permission
    EXPECT_EQ(BrowserLookup().findBrowser(), "");
}

// A backslash before $ is doubled once for the file's escaping and once for the quoting, leaving
// one $. \s splits the words, %% becomes %, and field codes such as %U are dropped. env and
// NAME=value words are skipped. A flatpak run line maps its app id to the system exports launcher,
// and without an id the result is empty.
TEST(BrowserLookupExec, ProgramOfAnExecLine) {
    const struct {
        std::string exec, program;
    } cases[] = {
        {"firefox-esr %u", "firefox-esr"},
        {"/usr/lib/chromium/chromium --flag %U", "/usr/lib/chromium/chromium"},
        {"\"/opt/My Browser/browser\" --new-window %u", "/opt/My Browser/browser"},
        {"\"/opt/cost\\\\$s/browser\"", "/opt/cost$s/browser"},
        {"browser\\s--private", "browser"},
        {"brow%%ser", "brow%ser"},
        {"%U browser", "browser"},
        {"env MOZ_ENABLE_WAYLAND=1 A=b /snap/bin/firefox %u", "/snap/bin/firefox"},
        {"/usr/bin/env GDK_BACKEND=x11 chromium", "chromium"},
        {"", ""},
        {"%u", ""},
        {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
         "org.mozilla.firefox @@u %u @@",
         "/var/lib/flatpak/exports/bin/org.mozilla.firefox"},
        {"flatpak run", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserLookup::execProgram(c.exec), c.program) << c.exec;
}

// A browser installed with Flatpak for this user starts through the launcher Flatpak exports for it.
TEST_F(BrowserLookupTest, AFlatpakBrowserStartsThroughItsExportedLauncher) {
    // The per-user launcher lives under XDG_DATA_HOME. It exists and can run, so it is preferred
    // over the system exports path execProgram gives.
    const std::string launcher = m_dir.file("home") + "/flatpak/exports/bin/org.mozilla.firefox";
    writeFile(launcher, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
    defaultBrowser("org.mozilla.firefox.desktop");
    desktopFile("home", "org.mozilla.firefox.desktop",
                "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox org.mozilla.firefox %u");
    EXPECT_EQ(BrowserLookup().findBrowser(), launcher);
}

} // namespace
} // namespace tamberly
