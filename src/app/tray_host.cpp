// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tray_host.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QVariant>

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

namespace tamberly {

// Asks the session bus's watcher whether a host is registered.
TrayHost currentTrayHost() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // No session bus means no watcher to ask.
    if (!bus.isConnected())
        return TrayHost::XEmbed;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    // A watcher that is absent, cannot be reached or has no host registered all give XEmbed.
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool() ? TrayHost::StatusNotifierItem
                                                                                      : TrayHost::XEmbed;
}

namespace {

// The XEmbed tray's selection on the first screen has an owner.
bool xembedTrayPresent() {
    // Only an X11 application has a connection; anywhere else the answer is false.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const std::string name = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    // xcb replies are allocated for the caller to free; the atom is read first.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever made the atom: no tray
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed reply counts as no owner.
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

bool notificationAreaPresent() {
    // The X11 selection is asked only when the watcher reports no host.
    return currentTrayHost() == TrayHost::StatusNotifierItem || xembedTrayPresent();
}

} // namespace tamberly
