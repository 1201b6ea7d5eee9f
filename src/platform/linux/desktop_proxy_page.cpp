// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktop_proxy_page.h"

#include "platform/linux/desktop_session.h"
#include "platform/linux/path_search.h"

#include <cstdlib>

namespace tamberly {

// The first desktop family matched wins, in the order below, so a session that lists both GNOME
// and KDE gets GNOME Settings. A desktop that matches none leaves the command empty.
std::vector<std::string> desktopProxyPageCommand() {
    std::vector<std::string> command;
    if (currentDesktopIs("gnome") || currentDesktopIs("unity") || currentDesktopIs("budgie")) {
        command = {"gnome-control-center", "network"};
    } else if (currentDesktopIs("x-cinnamon") || currentDesktopIs("cinnamon")) {
        command = {"cinnamon-settings", "network"};
    } else if (currentDesktopIs("kde")) {
        // A KDE_SESSION_VERSION of exactly "5" picks kcmshell5; any other value, or none set,
        // picks systemsettings.
        const char* version = std::getenv("KDE_SESSION_VERSION");
        if (version && std::string(version) == "5")
            command = {"kcmshell5", "proxy"};
        else
            command = {"systemsettings", "kcm_proxy"};
    }
    // Only the program is looked up on PATH. When it is missing the whole command is dropped, so
    // callers get the same empty result as for an unknown desktop.
    if (!command.empty() && findOnPath(command.front()).empty())
        command.clear();
    return command;
}

} // namespace tamberly
