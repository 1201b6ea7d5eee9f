// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/proxy_entry.h"

#include "text/ascii_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tamberly {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Every refusal in parseProxyEntry goes through here: no entry, plus the reason shown to the user.
EntryParse refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}

// 1 to 65535, leading zeros allowed; 0 when the text is not such a number.
std::uint16_t portNumber(std::string_view text) {
    // Leading zeros are stripped before the length test, so "0008080" reads as 8080. An all-zero
    // text strips to empty and returns 0, the same as any other failure. Five digits cannot
    // overflow unsigned, so "70000" reaches the range test and gives 0.
    if (!allDigits(text))
        return 0;
    // find_first_not_of gives npos when every digit is '0'; min clamps it to the size, so the
    // whole text is removed.
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    if (text.empty() || text.size() > 5)
        return 0;
    unsigned value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

// There is always at least one part. Empty text gives one empty part, and separators at either end
// or side by side give empty parts ("a..b" gives "a", "", "b"). ipv4 relies on this to count
// exactly four labels, and isDnsName relies on it to refuse empty labels.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// A dotted quad without short forms or leading zeros (which some resolvers read as octal).
std::optional<std::array<std::uint8_t, 4>> ipv4(std::string_view text) {
    const auto labels = splitOn(text, '.');
    if (labels.size() != 4)
        return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view label = labels[i];
        // The length test comes before the sum, so the value cannot overflow. "0" passes, "010" is
        // refused for its leading zero, and "256" passes the length test but fails the range test
        // below.
        if (!allDigits(label) || label.size() > 3 || (label.size() > 1 && label[0] == '0'))
            return std::nullopt;
        int value = 0;
        for (const char c : label)
            value = value * 10 + (c - '0');
        if (value > 255)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

bool isHexDigit(char c) {
    return hexDigitValue(c) >= 0;
}

// The whitespace set of the C locale. In readNumericIpv4 these bytes may end the last part, as
// inet_aton allows.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::string_view kNumericHostFault =
    "a numeric IPv4 address must be written as four decimal numbers from 0 to "
    "255 without leading zeros, as in 192.0.2.1";

// Plain decimal without leading zeros, so ipv4() reads the result back as the same four bytes.
std::string ipv4Text(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

using Groups = std::array<std::uint16_t, 8>;

// Groups of 1 to 4 hex digits, "::" at most once for one or more zero groups, optionally a dotted quad as the last
// two groups; no zone index. As inet_pton reads it.
std::optional<Groups> ipv6(std::string_view text) {
    Groups groups{};
    int count = 0;
    int gap = -1; // where "::" stands, in groups
    std::size_t at = 0;
    // A leading "::" records the gap before any group. A single leading ':' can never start a
    // valid address.
    if (text.substr(0, 2) == "::") {
        gap = 0;
        at = 2;
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    while (at < text.size()) {
        // Text still left after eight groups means too many groups.
        if (count == 8)
            return std::nullopt;
        const std::size_t start = at;
        // Up to five hex digits are taken so that a five-digit group is refused by the length test
        // below instead of being split.
        while (at < text.size() && hexDigitValue(text[at]) >= 0 && at - start < 5)
            ++at;
        if (at < text.size() && text[at] == '.') {
            // The dotted tail: the rest of the text, as two groups.
            const auto quad = ipv4(text.substr(start));
            if (!quad || count > 6)
                return std::nullopt;
            groups[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>((*quad)[0] << 8 | (*quad)[1]);
            groups[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>((*quad)[2] << 8 | (*quad)[3]);
            at = text.size();
            break;
        }
        // An empty group means a third colon, as in "1:::2".
        if (at == start || at - start > 4)
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = start; i < at; ++i)
            value = value * 16 + static_cast<unsigned>(hexDigitValue(text[i]));
        groups[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(value);
        if (at == text.size())
            break;
        if (text[at] != ':')
            return std::nullopt;
        ++at;
        if (at < text.size() && text[at] == ':') {
            if (gap >= 0)
                return std::nullopt;
            // The gap is the number of groups read before "::", which is where the zero groups
            // will be inserted.
            gap = count;
            ++at;
        } else if (at == text.size()) {
            // A single trailing ':' is refused. A trailing "::" is accepted, because it is
            // consumed above and the loop then ends.
            return std::nullopt; // one ":" at the end
        }
    }
    if (gap < 0)
        return count == 8 ? std::optional<Groups>(groups) : std::nullopt;
    if (count == 8)
        return std::nullopt; // "::" must stand for at least one group
    // Move the groups after "::" to the end.
    const int tail = count - gap;
    for (int i = 0; i < tail; ++i) {
        groups[static_cast<std::size_t>(7 - i)] = groups[static_cast<std::size_t>(count - 1 - i)];
        groups[static_cast<std::size_t>(count - 1 - i)] = 0;
    }
    return groups;
}

// RFC 5952: lower-case hex without leading zeros, the longest run of two or more zero groups (the first of equal
// runs) as "::". Six zero groups followed by an address print that address dotted, as inet_ntop does.
std::string ipv6Text(const Groups& g) {
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (g[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[static_cast<std::size_t>(j)] == 0)
            ++j;
        // The strict > keeps the first of equal runs. The >= 2 makes a lone zero group print as
        // "0" rather than "::".
        if (j - i > bestLength && j - i >= 2) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestStart == 0 && bestLength == 6)
        return "::" + ipv4Text(static_cast<std::uint8_t>(g[6] >> 8), static_cast<std::uint8_t>(g[6] & 0xFF),
                               static_cast<std::uint8_t>(g[7] >> 8), static_cast<std::uint8_t>(g[7] & 0xFF));
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += "::";
            // This skips the rest of the run. Because out now ends with ':', the next group adds
            // no separator of its own.
            i += bestLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':')
            out += ':';
        const std::uint16_t v = g[static_cast<std::size_t>(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (v >> shift) & 0xF;
            // The shift == 0 test makes a zero group print "0" rather than nothing. For example,
            // 2001:db8:0:0:0:0:0:1 prints as "2001:db8::1".
            if (digit || started || shift == 0) {
                out += "0123456789abcdef"[digit];
                started = true;
            }
        }
    }
    return out;
}

// Names are limited to 253 bytes in all and 63 per label, using letters, digits and inner hyphens.
// A trailing dot gives an empty last label and is refused. labels is never empty, so back() is
// valid.
bool isDnsName(std::string_view host, const std::vector<std::string_view>& labels) {
    if (host.size() > 253)
        return false;
    for (const auto label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '-'; }))
            return false;
    }
    // A name whose last label is a number would be taken for an address.
    return !allDigits(labels.back());
}

constexpr std::string_view kSocksPrefix = "socks5://";
constexpr std::string_view kHttpPrefix = "http://";

} // namespace

std::optional<std::uint32_t> readNumericIpv4(std::string_view text) {
    // As glibc's inet_aton: each part as strtoul reads it with base 0, the parts before the last one byte each.
    std::uint32_t bytes = 0;
    int parts = 0;
    std::size_t at = 0;
    const auto current = [&] { return at < text.size() ? text[at] : '\0'; };
    while (true) {
        // Every part must start with a decimal digit, so an empty part, or a '.' at either end, is
        // refused.
        if (!isDigit(current()))
            return std::nullopt;
        int base = 10;
        // A part starting with '0' is octal, and switches to hex only when "0x" is followed by a
        // hex digit. In octal, '8' or '9' ends the part and then fails the end test; "08" is an
        // example.
        if (current() == '0') {
            base = 8;
            if (at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && isHexDigit(text[at + 2])) {
                base = 16;
                at += 2;
            }
        }
        std::uint64_t value = 0;
        while (at < text.size()) {
            const char c = text[at];
            int digit = -1;
            if (base == 16)
                digit = hexDigitValue(c);
            else if (isDigit(c) && (base == 10 || c < '8'))
                digit = c - '0';
            if (digit < 0)
                break;
            value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(base) + static_cast<unsigned>(digit),
                                            std::uint64_t{1} << 33); // past any part's limit, and no overflow
            ++at;
        }
        if (current() != '.') {
            const char end = current();
            if (end != '\0' && !isAsciiSpace(end))
                return std::nullopt;
            // The last part fills the bytes the earlier parts left.
            const std::uint64_t limit = 0xFFFFFFFFull >> (8 * parts);
            if (value > limit)
                return std::nullopt;
            return bytes | static_cast<std::uint32_t>(value);
        }
        // At most four parts are allowed, and every part before the last must fit in one byte.
        if (parts == 3 || value > 0xFF)
            return std::nullopt;
        bytes |= static_cast<std::uint32_t>(value) << (24 - 8 * parts);
        ++parts;
        ++at;
    }
}

std::string numericHostFault(std::string_view host) {
    if (ipv4(host))
        return {};
    const auto labels = splitOn(host, '.');
    if (readNumericIpv4(host) || std::all_of(labels.begin(), labels.end(), allDigits))
        return std::string(kNumericHostFault);
    return {};
}

std::string ProxyEntry::hostPort() const {
    // The brackets keep the port's colon apart from the address, as in "[2001:db8::1]:8080". This
    // is the form that splitHostPort reads back.
    const std::string shown = hostKind == HostKind::Ipv6 ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

std::string ProxyEntry::text() const {
    // HTTP entries print with no prefix, and parseProxyEntry reads an unprefixed entry as HTTP, so
    // the text parses back to the same entry.
    return (scheme == ProxyScheme::Socks5 ? std::string(kSocksPrefix) : std::string()) + hostPort();
}

HostPortSplit splitHostPort(std::string_view text) {
    HostPortSplit split;
    // The host is taken up to the first ']', and the port must follow directly after "]:". For
    // example, "[::1]:80" gives "::1" and "80". An empty port passes here and is refused by
    // portNumber later.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            split.why = "IPv6 address is missing its closing ']'";
        else if (close + 1 >= text.size() || text[close + 1] != ':')
            split.why = "proxy entry must be host:port";
        else
            split = {text.substr(1, close - 1), text.substr(close + 2), true, {}};
        return split;
    }
    // An unbracketed entry splits at its last colon. Any earlier colon means a bare IPv6 address.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        split.why = "proxy entry must be host:port";
    else if (text.substr(0, colon).find(':') != std::string_view::npos)
        split.why = "an IPv6 address must be put in brackets, as in [2001:db8::1]:8080";
    else
        split = {text.substr(0, colon), text.substr(colon + 1), false, {}};
    return split;
}

EntryParse parseProxyEntry(std::string_view text) {
    if (text.empty())
        return refuse("empty proxy entry");
    // If char is signed, bytes of 0x80 and above are negative and fail c <= ' '. If char is
    // unsigned, they exceed '~'. Either way they are refused.
    for (const char c : text)
        if (c <= ' ' || c > '~')
            return refuse("proxy entry holds a blank, a control character or a character outside ASCII");

    ProxyEntry entry;
    if (startsWithNoCase(text, kHttpPrefix)) {
        text.remove_prefix(kHttpPrefix.size());
    } else if (startsWithNoCase(text, kSocksPrefix)) {
        text.remove_prefix(kSocksPrefix.size());
        entry.scheme = ProxyScheme::Socks5;
    }

    const HostPortSplit split = splitHostPort(text);
    if (!split.why.empty())
        return refuse(split.why);
    if (split.bracketed) {
        const auto groups = ipv6(split.host);
        if (!groups)
            return refuse("IPv6 address is not valid");
        const Groups& g = *groups;
        // An address of the form ::ffff:a.b.c.d is stored as the dotted quad a.b.c.d.
        if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF) {
            // An IPv4-mapped address is that IPv4 address: one proxy, one row.
            entry.hostKind = ProxyEntry::HostKind::Ipv4;
            entry.host = ipv4Text(static_cast<std::uint8_t>(g[6] >> 8), static_cast<std::uint8_t>(g[6] & 0xFF),
                                  static_cast<std::uint8_t>(g[7] >> 8), static_cast<std::uint8_t>(g[7] & 0xFF));
        } else {
            entry.hostKind = ProxyEntry::HostKind::Ipv6;
            entry.host = ipv6Text(g);
        }
    } else {
        const std::string_view host = split.host;
        if (host.empty())
            return refuse("host is missing");
        // A host the system reads as a number is one, whatever it looks like (0x7f000001, 127.1, 0177.0.0.1): only
        // the dotted quad is taken, so that every reader agrees on the address and the rules below can judge it.
        if (std::string fault = numericHostFault(host); !fault.empty())
            return refuse(std::move(fault));
        const auto labels = splitOn(host, '.');
        if (ipv4(host)) {
            entry.hostKind = ProxyEntry::HostKind::Ipv4;
        } else if (!isDnsName(host, labels)) {
            return refuse("host name is not valid");
        }
        // Host names are case-blind: one proxy, one form.
        entry.host = lowerAscii(host);
    }
    // A malformed port and port 0 both give 0 and share one message.
    entry.port = portNumber(split.port);
    if (entry.port == 0)
        return refuse("port must be a number from 1 to 65535");
    return {std::move(entry), {}};
}

ServersParse parseProxyServers(std::string_view text) {
    // A text without '=' is one proxy. A SOCKS entry fills only the socks slot; any other entry
    // fills http, https and ftp with the same entry.
    if (text.find('=') == std::string_view::npos) {
        EntryParse parsed = parseProxyEntry(text);
        if (!parsed.entry)
            return {std::nullopt, std::move(parsed.why)};
        ProxyServers servers;
        if (parsed.entry->scheme == ProxyScheme::Socks5)
            servers.socks = parsed.entry;
        else
            servers.http = servers.https = servers.ftp = parsed.entry;
        return {servers, {}};
    }
    ProxyServers servers;
    for (const std::string_view rawPart : splitOn(text, ';')) {
        // Empty parts, as in "a;;b" or a trailing ';', are skipped.
        const std::string_view part = trim(rawPart, " \t");
        if (part.empty())
            continue;
        const auto equals = part.find('=');
        if (equals == std::string_view::npos)
            return {std::nullopt, "a plain proxy is mixed with per-protocol ones"};
        // Protocol names are matched regardless of case, so "HTTP=" fills the http slot.
        const std::string protocol = lowerAscii(trim(part.substr(0, equals), " \t"));
        std::optional<ProxyEntry>* slot = protocol == "http"    ? &servers.http
                                          : protocol == "https" ? &servers.https
                                          : protocol == "ftp"   ? &servers.ftp
                                          : protocol == "socks" ? &servers.socks
                                                                : nullptr;
        if (!slot)
            continue; // protocols no desktop has a setting for (gopher, ...)
        const std::string_view value = trim(part.substr(equals + 1), " \t");
        // "http=" with nothing after it leaves that slot as it was.
        if (value.empty())
            continue;
        EntryParse parsed = parseProxyEntry(value);
        if (!parsed.entry)
            return {std::nullopt, protocol + ": " + parsed.why};
        parsed.entry->scheme = slot == &servers.socks ? ProxyScheme::Socks5 : ProxyScheme::Http;
        *slot = std::move(parsed.entry);
    }
    if (servers.empty())
        return {std::nullopt, "no protocol has a proxy"};
    return {servers, {}};
}

std::string formatProxyServers(const ProxyServers& servers) {
    const auto sameProxy = [](const std::optional<ProxyEntry>& a, const std::optional<ProxyEntry>& b) {
        // Proxies are compared by hostPort alone, so the scheme does not count. parseProxyServers
        // sets the scheme from each slot anyway.
        return a.has_value() == b.has_value() && (!a || a->hostPort() == b->hostPort());
    };
    // The plain form is used only when http, https and ftp hold the same proxy and there is no
    // socks proxy, which is exactly what the no-'=' branch of parseProxyServers rebuilds. For
    // example, http and https both a:80 with no ftp gives "http=a:80;https=a:80".
    if (servers.http && sameProxy(servers.http, servers.https) && sameProxy(servers.http, servers.ftp) &&
        !servers.socks)
        return servers.http->hostPort();
    std::string out;
    const std::pair<const char*, const std::optional<ProxyEntry>*> parts[] = {
        {"http", &servers.http}, {"https", &servers.https}, {"ftp", &servers.ftp}, {"socks", &servers.socks}};
    for (const auto& [name, proxy] : parts) {
        if (!*proxy)
            continue;
        if (!out.empty())
            out += ';';
        out += std::string(name) + "=" + (*proxy)->hostPort();
    }
    return out;
}

bool isProxyAddress(std::string_view row) {
    // True for any text that parseProxyServers accepts, whether as a plain entry or in the
    // per-protocol form.
    return parseProxyServers(row).servers.has_value();
}

} // namespace tamberly
