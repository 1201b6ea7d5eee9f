// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry: what the session reads at log-in, written and removed by "Start with the session".
#include "platform/linux/autostart_entry.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace tamberly {
namespace {

using test::readFile;
using test::ScopedUserHome;
using test::writeFile;

// Returns the whole "Exec=" line without its newline, or empty if there is none. The search needs
// a newline before the key, so a key on the file's very first line is not found.
std::string execLine(const std::string& text) {
    const auto start = text.find("\nExec=");
    if (start == std::string::npos)
        return {};
    // The search starts at start + 1 to skip the newline that began the match. If no newline
    // follows, end is npos, the length comes out huge, and substr takes the rest of the text.
    const auto end = text.find('\n', start + 1);
    return text.substr(start + 1, end - start - 1);
}

// The entry is looked for under the scoped home's config folder. It starts out off because nothing
// has written the file yet.
TEST(AutostartEntryTest, TurnedOnAndOffInTheUsersAutostartFolder) {
    const ScopedUserHome home;
    const std::string path = AutostartEntry::defaultPath();
    EXPECT_EQ(path, home.dir().path() + "/config/autostart/org.tamberly.Tamberly.desktop");
    AutostartEntry entry(path, "/usr/bin/tamberly");
    EXPECT_FALSE(entry.enabled());

    // setEnabled reports success as empty text and failure as a message. The later tests rely on
    // that when they check for a non-empty answer.
    ASSERT_EQ(entry.setEnabled(true), "");
    EXPECT_TRUE(entry.enabled());
    const std::string text = readFile(path);
    // The session starts the program with --hidden, so a log-in start shows no window.
    EXPECT_EQ(execLine(text), "Exec=/usr/bin/tamberly --hidden");
    for (const char* key : {"X-GNOME-Autostart-Delay=", "X-KDE-autostart-after=panel", "X-LXQt-Need-Tray=true"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // Validated by the desktop's own tool where the machine has it.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
        // std::system gives the raw wait status, so the macros must decode it. The validator
        // writes to stderr, where its complaints show in the test log.
        const int status = std::system(("desktop-file-validate '" + path + "' >&2").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    }

    ASSERT_EQ(entry.setEnabled(false), "");
    EXPECT_FALSE(entry.enabled());
    struct stat st {};
    // stat failing shows the file was removed, not merely marked off inside.
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(entry.setEnabled(false), "") << "an entry that is gone already is no failure";
}

TEST(AutostartEntryTest, AnEntryTheDesktopTurnedOffCountsAsOff) {
    const ScopedUserHome home;
    const std::string path = AutostartEntry::defaultPath();
    AutostartEntry entry(path, "/usr/bin/tamberly");
    // Each line, appended to an otherwise complete entry, turns it off in the desktop's own way.
    // setEnabled(true) must then drop that line by rewriting the whole file, not by editing it.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        writeFile(path, AutostartEntry::entryText("/usr/bin/tamberly") + line + "\n");
        EXPECT_FALSE(entry.enabled()) << line;
        ASSERT_EQ(entry.setEnabled(true), "");
        EXPECT_TRUE(entry.enabled()) << "turning it on again writes the entry whole";
    }
}

TEST(AutostartEntryTest, ProgramPathsAreQuotedAsTheDesktopEntryRulesSay) {
    struct Case {
        std::string program;
        std::string exec; // as written in the file; empty: refused
    };
    const Case cases[] = {
        {"/opt/Tamberly/bin/tamberly", "/opt/Tamberly/bin/tamberly"},
        {"/home/a b/tamberly", R"("/home/a b/tamberly")"},
        {"/home/$USER/tamberly", R"("/home/\\$USER/tamberly")"},
        {"/home/a\"b/tamberly", R"("/home/a\\"b/tamberly")"},
        {"/home/a\\b/tamberly", R"("/home/a\\\\b/tamberly")"},
        {"/home/100%/tamberly", "/home/100%%/tamberly"},
        {"/home/a\nb/tamberly", ""},
    };
    for (const Case& c : cases) {
        const std::string text = AutostartEntry::entryText(c.program);
        // An empty expected exec marks a program path that entryText refuses by returning empty
        // text.
        if (c.exec.empty())
            EXPECT_EQ(text, "") << c.program;
        else
            EXPECT_EQ(execLine(text), "Exec=" + c.exec + " --hidden") << c.program;
    }
}

TEST(AutostartEntryTest, FailuresAreNamedAndChangeNothing) {
    const ScopedUserHome home;
    // A file where the autostart folder should be.
    writeFile(home.dir().path() + "/config/autostart", "not a folder");
    AutostartEntry entry(AutostartEntry::defaultPath(), "/usr/bin/tamberly");
    EXPECT_NE(entry.setEnabled(true), "");
    EXPECT_FALSE(entry.enabled());

    // A newline in the program path makes entryText refuse, so setEnabled fails before touching
    // the file.
    AutostartEntry unwritable(home.dir().file("entry.desktop"), "/home/a\nb/tamberly");
    EXPECT_NE(unwritable.setEnabled(true).find("cannot be written"), std::string::npos);
    EXPECT_FALSE(unwritable.enabled());
}

} // namespace
} // namespace tamberly
