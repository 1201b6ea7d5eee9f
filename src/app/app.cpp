// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"

namespace tamberly {

// The window gets three callbacks: run a command, quit, and ask whether a command is checked.
// m_probe and m_commands both take m_window.post(), and m_commands also takes the watch timer and
// the probe, so they rely on the window being built.
App::App(Settings& settings, Platform& platform, TrayIcon& tray, std::function<void()> endProcess)
    : m_endProcess(std::move(endProcess)), m_window(
                                               tray, settings, [this](Command command) { m_commands.run(command); },
                                               [this] {
                                                   // A check still running is abandoned at once: quitting never waits
                                                   // for it.
                                                   m_commands.abandonCheck();
                                                   // The check is abandoned before m_endProcess, so
                                                   // ending the process is never held up by it.
                                                   m_endProcess();
                                               },
                                               [this](Command command) { return checked(command); }),
      m_probe(settings, m_window.post()),
      m_commands(m_window, platform, settings, m_window.post(), {&m_watchTimer, &m_probe}) {
    // Runs once every member has been constructed.
    m_commands.startUp();
}

// Tells the window whether a toggle command shows as checked. Any command that is not one of the
// three toggles reports false.
bool App::checked(Command command) const {
    switch (command) {
    case Command::ToggleStartWithSession:
        return m_commands.startsWithSession();
    case Command::ToggleSortByCheck:
        return m_commands.sortedByCheck();
    case Command::ToggleWatch:
        return m_commands.watching();
    default:
        return false;
    }
}

} // namespace tamberly
