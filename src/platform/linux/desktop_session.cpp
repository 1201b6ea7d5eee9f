// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktop_session.h"

#include "text/ascii_text.h"

#include <algorithm>
#include <cstdlib>

namespace tamberly {

// An unset XDG_CURRENT_DESKTOP is treated as an empty value. Each name is lower-cased, so "KDE"
// and "kde" match alike.
std::vector<std::string> currentDesktops() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::vector<std::string> desktops;
    for (const std::string_view name : splitList(value ? value : "", ':'))
        desktops.push_back(lowerAscii(name));
    return desktops;
}

// Reads the environment again on every call and compares exactly, so desktop must already be lower
// case to match.
bool currentDesktopIs(std::string_view desktop) {
    const auto desktops = currentDesktops();
    return std::find(desktops.begin(), desktops.end(), desktop) != desktops.end();
}

} // namespace tamberly
