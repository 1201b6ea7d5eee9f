// SPDX-License-Identifier: GPL-3.0-or-later
#include "entry.h"

#include "core/proxy_entry.h"
#include "ip_address.h"
#include "text/ascii_text.h"

#include <array>
#include <cstdint>

namespace tamberly {
namespace {

// A refusal carries no stored form, only the reason.
EntryCheck refuse(std::string reason) {
    return {false, {}, std::move(reason)};
}

} // namespace

EntryCheck checkEntry(std::string_view raw) {
    // The length limit is tested on the raw bytes before any parsing, so an overlong entry is
    // refused whatever it holds.
    if (raw.size() > kMaxEntryLength)
        return refuse("proxy entry is longer than 255 characters");
    // The list holds plain host:port only; these two would otherwise be told as faults of the host.
    if (const auto scheme = raw.find("://"); scheme != std::string_view::npos)
        return refuse("a proxy entry is host:port without a scheme such as http:// or socks5://");
    if (raw.find('*') != std::string_view::npos)
        return refuse("a proxy entry cannot hold \"*\", which ends an entry in the list");
    // The stored form comes from the parsed entry's hostPort, so checkEntry builds no form of its
    // own. Parse faults pass through with their own reason.
    const EntryParse parsed = parseProxyEntry(raw);
    if (!parsed.entry)
        return refuse(parsed.why);
    return {true, parsed.entry->hostPort(), {}};
}

namespace {

enum class Scope {
    Never, // no proxy at all
    Local, // the user's own machine or network: only a LAN's list
    Check, // no proxy out there: a check refuses it, the list takes it (documentation examples and the like)
};

// name is the phrase that starts each message, as in "a multicast address cannot be a proxy".
struct ReservedRange {
    const char* range;
    const char* name;
    Scope scope;
    int carried = -1;      // where an IPv4 address it carries starts, in bytes
    bool inverted = false; // the carried address with every bit flipped (Teredo's client)
};

// The first range that holds an address decides.
const ReservedRange kReserved[] = {
    {"0.0.0.0/8", "an unspecified address (0.0.0.0/8)", Scope::Never},
    {"255.255.255.255/32", "a broadcast address", Scope::Never},
    {"224.0.0.0/4", "a multicast address", Scope::Never},
    {"240.0.0.0/4", "a reserved address (240.0.0.0/4)", Scope::Never},
    {"127.0.0.0/8", "a loopback address", Scope::Local},
    {"169.254.0.0/16", "a link-local address", Scope::Local},
    {"10.0.0.0/8", "a private address", Scope::Local},
    {"172.16.0.0/12", "a private address", Scope::Local},
    {"192.168.0.0/16", "a private address", Scope::Local},
    {"100.64.0.0/10", "a shared address (100.64.0.0/10)", Scope::Local},
    {"192.0.0.0/24", "a reserved address (192.0.0.0/24)", Scope::Check},
    {"192.0.2.0/24", "a reserved address (192.0.2.0/24)", Scope::Check},
    {"198.18.0.0/15", "a reserved address (198.18.0.0/15)", Scope::Check},
    {"198.51.100.0/24", "a reserved address (198.51.100.0/24)", Scope::Check},
    {"203.0.113.0/24", "a reserved address (203.0.113.0/24)", Scope::Check},
    {"::/128", "an unspecified address (::)", Scope::Never},
    {"::1/128", "a loopback address", Scope::Local},
    {"ff00::/8", "a multicast address", Scope::Never},
    {"fe80::/10", "a link-local address", Scope::Local},
    {"fec0::/10", "a site-local address (fec0::/10)", Scope::Local},
    {"fc00::/7", "a private address (fc00::/7)", Scope::Local},
    {"64:ff9b:1::/48", "a local-use NAT64 address (64:ff9b:1::/48)", Scope::Local},
    {"::/96", "an IPv4-compatible address (::/96)", Scope::Check, 12},
    {"64:ff9b::/96", "a NAT64 address (64:ff9b::/96)", Scope::Check, 12},
    {"2002::/16", "a 6to4 address (2002::/16)", Scope::Check, 2},
    {"2001::/32", "a Teredo address (2001::/32)", Scope::Check, 12, true},
    {"100::/64", "a reserved address (100::/64)", Scope::Check},
    {"2001:db8::/32", "a reserved address (2001:db8::/32)", Scope::Check},
    {"2001::/23", "a reserved address (2001::/23)", Scope::Check},
};

// scope means nothing while name is empty.
struct Judgement {
    std::string name; // empty: nothing against the address
    Scope scope = Scope::Never;
};

// Each range string is parsed again on every call, and a string that does not parse is passed
// over. For a carrier range, the four bytes at carried (bit-flipped for Teredo) go into the first
// four bytes of a fresh address, which this same table then judges. For example, in 2002:7f00:1::
// bytes 2 to 5 are 7f 00 00 01.
Judgement judge(const IpAddress& address) {
    for (const auto& reserved : kReserved) {
        const auto range = parseIpRange(reserved.range);
        if (!range || !range->contains(address))
            continue;
        if (reserved.carried >= 0) {
            IpAddress inner;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto byte = address.bytes[static_cast<std::size_t>(reserved.carried) + i];
                inner.bytes[i] = reserved.inverted ? static_cast<std::uint8_t>(~byte) : byte;
            }
            // Only a carried Never or Local fault replaces the carrier's own judgement, and it
            // brings its own scope. A carried Check range or a clean carried address leaves the
            // carrier's Check scope, so a check still refuses the carrier.
            const Judgement carried = judge(inner);
            if (!carried.name.empty() && carried.scope != Scope::Check)
                return {std::string(reserved.name) + " for " + inner.text() + ", " + carried.name, carried.scope};
        }
        return {reserved.name, reserved.scope};
    }
    return {};
}

// The names hosts files and resolvers give the machine itself.
bool isOwnMachineName(const std::string& host) {
    static const char* const names[] = {
        "localhost", "localhost.localdomain", "localhost6", "localhost6.localdomain6", "ip6-localhost", "ip6-loopback"};
    for (const char* name : names)
        if (host == name)
            return true;
    // The size test needs at least one character before ".localhost", so the bare ten-character
    // suffix does not match. Callers pass the host already in lower case.
    return host.size() > 10 && host.ends_with(".localhost");
}

} // namespace

std::string addressFault(const IpAddress& address, bool allowPrivate, AddressUse use) {
    const Judgement found = judge(address);
    if (found.name.empty())
        return {};
    // Never is refused whatever allowPrivate says, and Local only without allowPrivate. Check is
    // refused only when a check is about to connect and allowPrivate is off, so the list still
    // takes documentation addresses.
    switch (found.scope) {
    case Scope::Never:
        return found.name + " cannot be a proxy";
    case Scope::Local:
        return allowPrivate ? std::string()
                            : found.name + " points into the user's own machine or network, and this list serves "
                                           "the public";
    case Scope::Check:
        return use == AddressUse::Check && !allowPrivate ? found.name + ", which no proxy out there has"
                                                         : std::string();
    }
    return {};
}

std::string listPolicyFault(const std::string& entry, bool allowPrivate) {
    // The entry is taken to be in stored form, so a split fault is not looked at. A host that is
    // no IP address is judged only against the machine's own names, with no lookup.
    const HostPortSplit split = splitHostPort(entry);
    const std::string host(split.host);
    if (const auto address = parseIpAddress(host))
        return addressFault(*address, allowPrivate, AddressUse::List);
    if (isOwnMachineName(lowerAscii(host)) && !allowPrivate)
        return "the name " + host + " points into the user's own machine or network, and this list serves the public";
    return {};
}

EntryCheck checkSubmission(std::string_view raw, bool allowPrivate) {
    // Policy is judged on the stored form, not on the raw text.
    EntryCheck check = checkEntry(raw);
    if (!check.ok)
        return check;
    if (std::string fault = listPolicyFault(check.entry, allowPrivate); !fault.empty())
        return refuse(std::move(fault));
    return check;
}

std::string refusedForGood(const std::string& entry) {
    const HostPortSplit split = splitHostPort(entry);
    // A split fault or a bracketed host gives no reason here; only an unbracketed host goes on to
    // numericHostFault.
    if (!split.why.empty() || split.bracketed)
        return {};
    return numericHostFault(split.host);
}

bool isStoredForm(const std::string& entry) {
    // A row that differs from its own stored form fails. For example, Example.org:80 gives
    // example.org:80, which is not equal to the row.
    const EntryCheck check = checkEntry(entry);
    return check.ok && check.entry == entry;
}

std::vector<ImportPiece> splitImportText(std::string_view text) {
    // A leading UTF-8 byte order mark is dropped before splitting.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());

    std::vector<ImportPiece> pieces;
    std::string current;
    int line = 1;
    int pieceLine = 1;
    // Closes the current piece and keeps it only if something besides blanks and tabs is left,
    // then starts counting the next piece from the present line.
    auto finish = [&] {
        if (const std::string_view piece = trim(current, " \t"); !piece.empty())
            pieces.push_back({std::string(piece), pieceLine});
        current.clear();
        pieceLine = line;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*' || c == '\r' || c == '\n') {
            // A CR LF pair ends one line, not two.
            if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
                ++line;
            finish();
        } else {
            // The line is taken at a piece's first byte, blanks included. A piece never crosses a
            // line end, so that is the line the piece is on.
            if (current.empty())
                pieceLine = line;
            current += c;
        }
    }
    // Ends a last piece that no separator follows.
    finish();
    return pieces;
}

} // namespace tamberly
