// SPDX-License-Identifier: GPL-3.0-or-later
// "Show Internet Options": the system's own page where there is one, else the program's own proxy settings window over
// the proxy in force, which names the places a change is written to.
#include "app/proxy_settings_dialog.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gmock/gmock.h>

namespace tamberly::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The window's controls, found as a user finds them: there is one of each.
QLineEdit* serverEdit(QWidget* dialog) {
    return dialog->findChild<QLineEdit*>();
}
QCheckBox* useProxyBox(QWidget* dialog) {
    return dialog->findChild<QCheckBox*>();
}
QDialogButtonBox* buttons(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>();
}

ProxySetting manual(const std::string& servers) {
    // Dereferences the parse result's servers, so only server strings that parse may be passed.
    return ProxySetting::manual(*parseProxyServers(servers).servers);
}

// The constructor sets up the fake platform before open(). Every test therefore starts with no
// system settings page and a manual proxy in force, so the program's own window is what opens.
class ProxySettingsDialogTest : public WindowTest {
protected:
    ProxySettingsDialogTest() {
        platform.proxy.hasSettingsPage = false;
        platform.proxy.setting = manual("10.0.0.1:80");
        open();
    }

    // Dialogs are found as children of the main window, so a closed dialog is still counted until
    // its deferred deletion runs.
    QList<ProxySettingsDialog*> dialogsShown() const { return window->findChildren<ProxySettingsDialog*>(); }
    ProxySettingsDialog* openOne() {
        action("showProxySettings")->trigger();
        // value(0) gives nullptr when no dialog opened, which is why callers check the result. It
        // returns the first child, which is the only one left once earlier dialogs are flushed.
        return dialogsShown().value(0);
    }
    // Runs the deletions that closing a window asked for.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Each write the fake recorded, in order, turned into its description string.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const auto& change : platform.proxy.applied)
            out.push_back(FakeSystemProxy::describe(change));
        return out;
    }
};

// With a system page, triggering only counts a page opened and creates no window. Without one, the
// window's places label must list each place name it is given.
TEST_F(ProxySettingsDialogTest, OpensTheSystemsOwnPageWhereThereIsOneElseNamesWhereAChangeIsWritten) {
    platform.proxy.hasSettingsPage = true;
    action("showProxySettings")->trigger();
    EXPECT_EQ(platform.proxy.pagesOpened, 1);
    EXPECT_THAT(dialogsShown(), IsEmpty());

    platform.proxy.hasSettingsPage = false;
    platform.proxy.placeNames = {"registry.reg", "the KDE proxy setting (/home/u/.config/kioslaverc)"};
    ProxySettingsDialog* dialog = openOne();
    ASSERT_NE(dialog, nullptr);
    auto* places = dialog->findChild<QLabel*>(QStringLiteral("places"));
    ASSERT_NE(places, nullptr);
    EXPECT_TRUE(places->text().contains(QStringLiteral("registry.reg")));
    EXPECT_TRUE(places->text().contains(QStringLiteral("the KDE proxy setting (/home/u/.config/kioslaverc)")));
}

// Two triggers give two separate windows. The second reads the setting changed in between: its
// server is shown even though the mode is Off, and its box is unchecked. The first keeps the
// values it was built with.
TEST_F(ProxySettingsDialogTest, EachOpeningShowsANewWindowWithTheValuesOfNow) {
    action("showProxySettings")->trigger();
    platform.proxy.setting = manual("10.0.0.2:3128");
    platform.proxy.setting.mode = ProxyMode::Off;
    action("showProxySettings")->trigger();

    const auto shown = dialogsShown();
    ASSERT_EQ(shown.size(), 2);
    for (auto* dialog : shown) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->windowTitle(), "Internet Options");
        EXPECT_EQ(useProxyBox(dialog)->text(), "Use a proxy server");
    }
    EXPECT_EQ(serverEdit(shown[0])->text(), "10.0.0.1:80");
    EXPECT_TRUE(useProxyBox(shown[0])->isChecked());
    EXPECT_EQ(serverEdit(shown[1])->text(), "10.0.0.2:3128");
    EXPECT_FALSE(useProxyBox(shown[1])->isChecked());
}

// The window's box and "Show current proxy" read the setting in force alike: the box is on for a manual proxy.
TEST_F(ProxySettingsDialogTest, UseProxyBoxAgreesWithShowCurrentProxy) {
    // The cases cover manual with one server, manual per scheme, manual with no server, off with a
    // server kept, off with none, and automatic with and without a script address. The box must be
    // checked exactly when the status names a current proxy or a manual proxy with no server.
    const ProxySetting settings[] = {
        manual("10.0.0.1:80"),
        manual("http=a.example:1;https=b.example:2"),
        {ProxyMode::Manual, ProxyServers{}, {}, {}},
        {ProxyMode::Off, *parseProxyServers("10.0.0.1:80").servers, {}, {}},
        {ProxyMode::Off, ProxyServers{}, {}, {}},
        {ProxyMode::Automatic, ProxyServers{}, {}, "http://wpad.example/proxy.pac"},
        {ProxyMode::Automatic, ProxyServers{}, {}, {}},
    };
    for (const auto& setting : settings) {
        platform.proxy.setting = setting;
        action("showCurrentProxy")->trigger();
        ProxySettingsDialog* dialog = openOne();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(useProxyBox(dialog)->isChecked(),
                  status().startsWith("Current proxy : ") || status() == "Manual proxy with no server set")
            << FakeSystemProxy::describe(setting) << " shows " << status().toStdString();
        // Closing the dialog and flushing deletions leaves no window behind, so the next pass's
        // openOne finds only the new one.
        dialog->close();
        flushDeletes();
    }
}

TEST_F(ProxySettingsDialogTest, OkWritesTheServerAndTheSwitchAtOnceAndCloses) {
    // QPointer turns null once the dialog is deleted, which is how the test sees that closing
    // deleted it.
    QPointer<ProxySettingsDialog> dialog = openOne();
    serverEdit(dialog)->setText("proxy.example:3128");
    useProxyBox(dialog)->setChecked(false);

    // The server change and the unchecked box must arrive as one write, described as "off
    // proxy.example:3128", and no message is shown.
    buttons(dialog)->button(QDialogButtonBox::Ok)->click();
    flushDeletes();

    EXPECT_THAT(changes(), ElementsAre("off proxy.example:3128"));
    EXPECT_TRUE(dialog.isNull()) << "deleted on close";
    EXPECT_THAT(dialogs.shown, IsEmpty());
}

TEST_F(ProxySettingsDialogTest, CancelWritesNothing) {
    QPointer<ProxySettingsDialog> dialog = openOne();
    serverEdit(dialog)->setText("changed:1");

    // The typed change is dropped, and the fake records no write at all.
    buttons(dialog)->button(QDialogButtonBox::Cancel)->click();
    flushDeletes();

    EXPECT_THAT(platform.proxy.applied, IsEmpty());
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(ProxySettingsDialogTest, AFailedWriteIsShownAndKeepsTheWindowOpen) {
    QPointer<ProxySettingsDialog> dialog = openOne();
    serverEdit(dialog)->setText("proxy.example:3128");
    // With a failure set, the write is refused. The message shown must be that text exactly, the
    // old setting stays in force, and the window stays open with its typed text.
    platform.proxy.recordFailure = "The proxy setting could not be changed: cannot write registry.reg: Read-only file "
                                   "system";

    buttons(dialog)->button(QDialogButtonBox::Ok)->click();
    flushDeletes();

    EXPECT_THAT(dialogs.messages(), ElementsAre(platform.proxy.recordFailure));
    EXPECT_EQ(platform.proxy.setting, manual("10.0.0.1:80")) << "nothing of the change is in force";
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(serverEdit(dialog)->text(), "proxy.example:3128") << "the typed text is kept for another try";
}

TEST_F(ProxySettingsDialogTest, UnreadableSettingsAreReportedInsteadOfShownBlank) {
    // A read failure opens no window. It shows one message, which prefixes the reason with "The
    // proxy settings could not be read: ", and it writes nothing.
    platform.proxy.readFailure = "cannot read registry.reg: the file is damaged";

    action("showProxySettings")->trigger();

    EXPECT_THAT(dialogsShown(), IsEmpty());
    EXPECT_THAT(dialogs.messages(),
                ElementsAre("The proxy settings could not be read: cannot read registry.reg: the file is damaged"));
    EXPECT_THAT(platform.proxy.applied, IsEmpty());
}

} // namespace
} // namespace tamberly::test
