// SPDX-License-Identifier: GPL-3.0-or-later
// "Start with the session": the menu item's check follows the entry, and a refused change says why.
#include "commands_fixture.h"

namespace tamberly::test {
namespace {

using StartWithSessionTest = CommandsTest;

// Two clicks from the off state turn the entry on and then off again. After each click, the
// checked state read back from commands must follow the fake platform's entry, and the status line
// must say which way it went.
TEST_F(StartWithSessionTest, EachClickTurnsItOverAndSaysSo) {
    EXPECT_FALSE(commands.startsWithSession());
    run(Command::ToggleStartWithSession);
    EXPECT_TRUE(platform.sessionStart_.on);
    EXPECT_TRUE(commands.startsWithSession());
    EXPECT_EQ(view.status, "Tamberly will start with the session, in the notification area");
    run(Command::ToggleStartWithSession);
    EXPECT_FALSE(commands.startsWithSession());
    EXPECT_EQ(view.status, "Tamberly will no longer start with the session");
    // The fakes record every proxy change and every launch, so these empty lists show that
    // toggling touches neither.
    EXPECT_TRUE(platform.proxy.applied.empty());
    EXPECT_TRUE(platform.launcher_.launches.empty());
}

TEST_F(StartWithSessionTest, ARefusedChangeKeepsTheStateAndNamesTheReason) {
    // A failure text set on the fake makes the platform refuse the change. The state stays off,
    // and the status must carry the platform's reason word for word after a fixed prefix.
    platform.sessionStart_.failure = "/home/u/.config/autostart: Permission denied";
    run(Command::ToggleStartWithSession);
    EXPECT_FALSE(commands.startsWithSession());
    EXPECT_EQ(view.status, "Start with the session is unchanged: /home/u/.config/autostart: Permission denied");
}

} // namespace
} // namespace tamberly::test
