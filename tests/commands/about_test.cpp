// SPDX-License-Identifier: GPL-3.0-or-later
// "About Tamberly": the version, the licence and where its text is, and the list server in use when the box opens.
#include "commands_fixture.h"

#include <gmock/gmock.h>

namespace tamberly::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using AboutTest = CommandsTest;

TEST_F(AboutTest, TellsTheVersionTheLicenceAndTheListServerInUseNow) {
    run(Command::ShowAbout);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, "About Tamberly");
    const std::string& first = view.messages[0].text;
    EXPECT_EQ(first.substr(0, first.find('\n')), "Tamberly " TAMBERLY_PROJECT_VERSION);
    EXPECT_THAT(first, HasSubstr("Licence: GPL-3.0-or-later"));
    EXPECT_THAT(first, HasSubstr("NO WARRANTY"));
    // Without a copy on this system, the published text alone.
    EXPECT_THAT(first, HasSubstr("whole text: https://www.gnu.org/licenses/gpl-3.0.html\n"));
    EXPECT_THAT(first, HasSubstr("\nList server: http://127.0.0.1:8642"));

    // prefs.ini edited while the program runs, and a copy of the licence on the system: the box names both.
    editSetting("Server", "URL", "https://lists.example:8443/");
    platform.licence = "/usr/share/common-licenses/GPL-3";
    run(Command::ShowAbout);
    ASSERT_EQ(view.messages.size(), 2u);
    const std::string& second = view.messages[1].text;
    EXPECT_THAT(second, HasSubstr("whole text: /usr/share/common-licenses/GPL-3, and https://www.gnu.org/"));
    EXPECT_THAT(second, HasSubstr("\nList server: https://lists.example:8443"));
    EXPECT_THAT(second, Not(HasSubstr("127.0.0.1")));

    // A box and nothing else: no request, no status, no change of the proxy.
    EXPECT_TRUE(platform.transfer_.urls.empty());
    EXPECT_TRUE(view.statuses.empty());
    EXPECT_TRUE(platform.proxy.applied.empty());
}

} // namespace
} // namespace tamberly::test
