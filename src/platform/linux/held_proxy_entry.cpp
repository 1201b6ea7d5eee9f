// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/held_proxy_entry.h"

#include <string>

namespace tamberly {

// Turns a desktop's host and port into a proxy entry: it builds the entry as held, with "[::1]"
// stripped to "::1", then returns the entry rules' normalised form when they accept its host and
// port.
ProxyEntry heldProxyEntry(std::string_view host, long port, ProxyScheme scheme) {
    // Some write an IPv6 address in its brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    ProxyEntry held;
    held.scheme = scheme;
    held.hostKind = host.find(':') != std::string_view::npos ? ProxyEntry::HostKind::Ipv6 : ProxyEntry::HostKind::Name;
    held.host = std::string(host);
    // Port 70000 or -1 becomes 0.
    held.port = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    // Rejected text keeps the held entry.
    if (EntryParse parsed = parseProxyEntry(held.hostPort()); parsed.entry) {
        parsed.entry->scheme = scheme;
        return *parsed.entry;
    }
    return held;
}

} // namespace tamberly
