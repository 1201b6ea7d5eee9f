// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/check_grades.h"

#include "text/ascii_text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tamberly {
namespace {

// The first line's prefix, blank included: formatJudgeAnswer writes it before the client address,
// and parseJudgeAnswer refuses any text that does not begin with exactly this.
constexpr std::string_view kJudgeTag = "tamberly-judge ";

// The header's name as compared: lower case, "_" as "-", without a CGI-style "http-" prefix.
std::string canonicalName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name)
        out.push_back(c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    // The prefix is tested after lowering and mapping, so "HTTP_X_REAL_IP" and "Http-X-Real-Ip"
    // both become "x-real-ip". Only ASCII A to Z are lowered; other bytes pass unchanged.
    if (out.rfind("http-", 0) == 0)
        out.erase(0, 5);
    return out;
}

using Address = std::array<unsigned char, 16>;

// An IPv4 address as its IPv4-mapped IPv6 form, so that "::ffff:1.2.3.4" and "1.2.3.4" are the same.
std::optional<Address> parseIpv4(std::string_view text) {
    Address out{};
    out[10] = out[11] = 0xff;
    for (int part = 0; part < 4; ++part) {
        // Parts 0 to 2 end at the next dot, and a missing dot fails. The fourth part takes all
        // that is left, so "1.2.3.4.5" fails the digit test on "4.5".
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        const std::string_view digits = text.substr(0, dot);
        // At most three decimal digits keep stoi in range. Leading zeros are read as decimal, so
        // "010" is 10.
        if (dot == std::string_view::npos || digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const int value = std::stoi(std::string(digits));
        if (value > 255)
            return std::nullopt;
        out[12 + part] = static_cast<unsigned char>(value);
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return out;
}

// The 16-bit groups of one side of an IPv6 address ("2001:db8", or "ffff:1.2.3.4" at the end); false when malformed.
bool ipv6Groups(std::string_view text, bool last, std::vector<unsigned>& groups) {
    // An empty side comes from "::" at the start or end, as in "::1", and adds no groups.
    if (text.empty())
        return true;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && last && group.find('.') != std::string_view::npos) {
            const auto v4 = parseIpv4(group);
            if (!v4)
                return false;
            groups.push_back(unsigned((*v4)[12]) << 8 | (*v4)[13]);
            groups.push_back(unsigned((*v4)[14]) << 8 | (*v4)[15]);
            return true;
        }
        // An empty group means a stray colon, as in a trailing "1:". More than four hex digits
        // would not fit in 16 bits.
        if (group.empty() || group.size() > 4)
            return false;
        unsigned value = 0;
        for (const char c : group) {
            const int digit = hexDigitValue(c);
            if (digit < 0)
                return false;
            value = value << 4 | unsigned(digit);
        }
        groups.push_back(value);
        if (colon == std::string_view::npos)
            return true;
        text.remove_prefix(colon + 1);
    }
}

// An IPv4 or IPv6 address in any of its spellings (upper or lower case, leading zeros, "::" or not).
std::optional<Address> parseAddress(std::string_view text) {
    // Text without a colon can only be IPv4, which comes back in its mapped form.
    if (text.find(':') == std::string_view::npos)
        return parseIpv4(text);
    const std::size_t gap = text.find("::");
    std::vector<unsigned> head, tail;
    // Without "::", all eight groups must be written. With it, only one "::" may appear and at
    // most seven groups, since it stands for at least one zero group.
    if (gap == std::string_view::npos) {
        if (!ipv6Groups(text, true, head) || head.size() != 8)
            return std::nullopt;
    } else if (text.find("::", gap + 1) != std::string_view::npos || !ipv6Groups(text.substr(0, gap), false, head) ||
               !ipv6Groups(text.substr(gap + 2), true, tail) || head.size() + tail.size() > 7) {
        return std::nullopt;
    }
    // Zeros fill the gap before the tail: "2001:db8::1" gives head 0x2001, 0xdb8, then five zeros,
    // then tail 1, eight groups in all.
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
    Address out{};
    // Each group is stored high byte first.
    for (std::size_t i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<unsigned char>(head[i] >> 8);
        out[2 * i + 1] = static_cast<unsigned char>(head[i] & 0xff);
    }
    return out;
}

// Whether text names the address anywhere, however it is spelt: in a list, in brackets, with a port.
bool mentionsAddress(std::string_view text, const Address& address) {
    // A word is a run of hex digits, dots and colons. Brackets, commas, blanks and "=" split it,
    // so "[::1]:80" yields the words "::1" and ":80".
    const auto partOfAddress = [](char c) { return hexDigitValue(c) >= 0 || c == '.' || c == ':'; };
    std::size_t at = 0;
    while (at < text.size()) {
        if (!partOfAddress(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && partOfAddress(text[end]))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        // The scan resumes after the word whether or not it matched, so each word is tried once.
        at = end;
        // A word that is no address gives nothing, which never equals an address.
        if (parseAddress(word) == address)
            return true;
        // "1.2.3.4:8080": an IPv4 address with its port.
        const std::size_t colon = word.find(':');
        // Exactly one colon is required, so an IPv6 word such as "::1" is not cut at its first
        // colon.
        if (colon != std::string_view::npos && word.find(':', colon + 1) == std::string_view::npos &&
            parseIpv4(word.substr(0, colon)) == address)
            return true;
    }
    return false;
}

} // namespace

// Unknown leaves the switch and gets the empty text, as does any value not named in it.
const char* anonymityText(Anonymity anonymity) {
    switch (anonymity) {
    case Anonymity::Transparent:
        return "transparent";
    case Anonymity::Anonymous:
        return "anonymous";
    case Anonymity::Elite:
        return "elite";
    case Anonymity::Unknown:
        break;
    }
    return "";
}

// Tunnel::Unknown, like any value not named, gives the empty text.
const char* tunnelText(Tunnel tunnel) {
    switch (tunnel) {
    case Tunnel::Yes:
        return "tunnel";
    case Tunnel::No:
        return "no tunnel";
    case Tunnel::Unknown:
        break;
    }
    return "";
}

// Writes the form that parseJudgeAnswer reads: headers in their order, names as given. Values come
// back with blanks, tabs and CRs trimmed from their ends.
std::string formatJudgeAnswer(const JudgeAnswer& answer) {
    std::string text(kJudgeTag);
    text += answer.clientAddress;
    text += '\n';
    for (const auto& [name, value] : answer.headers) {
        text += name;
        text += ": ";
        text += value;
        text += '\n';
    }
    return text;
}

bool parseJudgeAnswer(std::string_view text, JudgeAnswer& answer) {
    // The answer is cleared first, so nothing of an earlier answer remains. After a false return
    // it may still hold what was read before the bad line.
    answer = {};
    if (text.substr(0, kJudgeTag.size()) != kJudgeTag)
        return false;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without "\n" is still read, and a trailing "\n" leaves the text empty and
        // ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Drops the CR of CRLF line ends.
        line = trim(line, "\r");
        if (first) {
            answer.clientAddress = std::string(trim(line.substr(kJudgeTag.size()), " \t\r"));
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        // A non-blank line with no colon, or with an empty name, means the page is not the
        // judge's, and the whole answer is refused.
        if (colon == std::string_view::npos || colon == 0)
            return false;
        // The name is kept as sent, untrimmed; the value loses its outer blanks.
        answer.headers.emplace_back(std::string(line.substr(0, colon)),
                                    std::string(trim(line.substr(colon + 1), " \t\r")));
    }
    // A tag with no address after it is no answer.
    return !answer.clientAddress.empty();
}

bool isProxyHeader(std::string_view name) {
    // The names are stored in canonical form, so each lookup compares the sent name's
    // canonicalName against them.
    static constexpr std::array<std::string_view, 22> kNames = {
        "via",
        "x-via",
        "forwarded",
        "forwarded-for",
        "x-forwarded",
        "x-forwarded-for",
        "x-forwarded-host",
        "x-forwarded-server",
        "x-forwarded-proto",
        "x-real-ip",
        "client-ip",
        "x-client-ip",
        "x-proxy-id",
        "proxy-client-ip",
        "wl-proxy-client-ip",
        "x-proxyuser-ip",
        "x-originating-ip",
        "x-cluster-client-ip",
        "x-bluecoat-via",
        "proxy-connection",
        "x-coming-from",
        "coming-from",
    };
    const std::string canonical = canonicalName(name);
    return std::find(kNames.begin(), kNames.end(), canonical) != kNames.end();
}

Anonymity gradeAnonymity(const JudgeAnswer& seen, const std::vector<std::string>& ownAddresses) {
    // Every own address is looked for before any proxy header. A proxy that both leaks the address
    // and adds Via is therefore graded Transparent, not Anonymous.
    for (const std::string& own : ownAddresses) {
        // Blanks and brackets are trimmed, so "[::1]" reads as ::1. An entry that is no address is
        // skipped rather than failing the grade.
        const auto address = parseAddress(trim(own, " \t[]"));
        if (!address)
            continue;
        // The judge saw one of the user's own addresses as the client.
        if (mentionsAddress(seen.clientAddress, *address))
            return Anonymity::Transparent;
        // Host names the judge, as the check wrote it: a judge on the user's own machine is no proxy's doing.
        for (const auto& header : seen.headers)
            if (!equalsIgnoringCase(header.first, "Host") && mentionsAddress(header.second, *address))
                return Anonymity::Transparent;
    }
    // Reached only when no own address appears: any header on isProxyHeader's list gives the proxy
    // away without naming the user.
    for (const auto& header : seen.headers)
        if (isProxyHeader(header.first))
            return Anonymity::Anonymous;
    // No own address and no proxy header was found. With ownAddresses empty, the grade rests on
    // the headers alone.
    return Anonymity::Elite;
}

} // namespace tamberly
