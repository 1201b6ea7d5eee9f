// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/proxy_entry.h"
#include "core/proxy_setting.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#endif

namespace tamberly {
namespace {

struct EntryCase {
    std::string text;
    // An empty normal marks a case that must be refused.
    std::string normal; // entry.text(), or empty when refused
    std::string why;    // the refusal's reason
};

// The one reason given for every host that reads as a number but is not a plain dotted quad.
const std::string kNumeric = "a numeric IPv4 address must be written as four decimal numbers from 0 to 255 without "
                             "leading zeros, as in 192.0.2.1";

TEST(ProxyEntry, ReadsNormalisesOrRefusesEachForm) {
    const EntryCase cases[] = {
        {"10.0.0.1:80", "10.0.0.1:80", ""},
        {"Proxy.Example.ORG:3128", "proxy.example.org:3128", ""},
        {"a-b.c1:00080", "a-b.c1:80", ""},
        {"HTTP://h.example:8080", "h.example:8080", ""},
        {"socks5://h.example:1080", "socks5://h.example:1080", ""},
        {"SOCKS5://[2001:DB8::1]:1080", "socks5://[2001:db8::1]:1080", ""},
        {"[2001:0db8:0000:0000:0000:0000:0000:0001]:8080", "[2001:db8::1]:8080", ""},
        {"[2001:db8:0:0:1:0:0:1]:1", "[2001:db8::1:0:0:1]:1", ""},
        {"[1:0:1:0:1:0:1:0]:1", "[1:0:1:0:1:0:1:0]:1", ""},
        {"[::]:1", "[::]:1", ""},
        {"[::1]:65535", "[::1]:65535", ""},
        {"[::ffff:1.2.3.4]:80", "1.2.3.4:80", ""},
        {"[::FFFF:0102:0304]:80", "1.2.3.4:80", ""},
        {"[::1.2.3.4]:80", "[::1.2.3.4]:80", ""},
        {"", "", "empty proxy entry"},
        {" 10.0.0.1:80", "", "proxy entry holds a blank, a control character or a character outside ASCII"},
        {"h\xC3\xA9.example:80", "", "proxy entry holds a blank, a control character or a character outside ASCII"},
        {"h.example", "", "proxy entry must be host:port"},
        {"h.example:", "", "port must be a number from 1 to 65535"},
        {"h.example:0", "", "port must be a number from 1 to 65535"},
        {"h.example:65536", "", "port must be a number from 1 to 65535"},
        {"h.example:8o", "", "port must be a number from 1 to 65535"},
        {":80", "", "host is missing"},
        {"010.1.1.1:80", "", kNumeric},
        {"10.1:80", "", kNumeric},
        {"256.1.1.1:80", "", kNumeric},
        {"my_proxy:80", "", "host name is not valid"},
        {"-a.example:80", "", "host name is not valid"},
        {"a..example:80", "", "host name is not valid"},
        {"a.123:80", "", "host name is not valid"},
        {"2001:db8::1:8080", "", "an IPv6 address must be put in brackets, as in [2001:db8::1]:8080"},
        {"[2001:db8::1:8080", "", "IPv6 address is missing its closing ']'"},
        {"[2001:db8::1]", "", "proxy entry must be host:port"},
        {"[2001:db8::g]:1", "", "IPv6 address is not valid"},
        {"[fe80::1%eth0]:1", "", "IPv6 address is not valid"},
        {"[1:2:3:4:5:6:7:8:9]:1", "", "IPv6 address is not valid"},
        {"[1::2::3]:1", "", "IPv6 address is not valid"},
        {"[1:2:3:4:5:6:7:8::]:1", "", "IPv6 address is not valid"},
        {"[::ffff:01.2.3.4]:1", "", "IPv6 address is not valid"},
        {"ftp://h.example:21", "", "an IPv6 address must be put in brackets, as in [2001:db8::1]:8080"},
    };
    for (const auto& c : cases) {
        const EntryParse parsed = parseProxyEntry(c.text);
        if (c.normal.empty()) {
            EXPECT_FALSE(parsed.entry) << c.text;
            EXPECT_EQ(parsed.why, c.why) << c.text;
        } else {
            // ASSERT because the next line dereferences the entry.
            ASSERT_TRUE(parsed.entry) << c.text << ": " << parsed.why;
            EXPECT_EQ(parsed.entry->text(), c.normal) << c.text;
        }
    }
}

// The resolver and libcurl read these as IPv4 numbers (0x7f000001 is 127.0.0.1), so taking them for names would let
// an entry reach any address past the rules that judge addresses: only the dotted quad is an address.
TEST(ProxyEntry, RefusesEveryNumericHostButTheDottedQuad) {
    // Hex, octal and short forms that an address reader takes for IPv4 numbers; each must be
    // refused with kNumeric.
    for (const std::string host : {"0x7f000001", "0X7F000001", "0x7f.0x1", "127.0.0.0x1", "0x0", "0xa9fea9fe",
                                   "0xc0a80001", "0177.0.0.0x1", "010.0.0.1", "1.2.3", "127.1", "16777217", "0",
                                   "0x00000000000000000000007f000001", "4294967295", "1.2.3.4.5", "1.2.3.256", "08"}) {
        const EntryParse parsed = parseProxyEntry(host + ":8080");
        EXPECT_FALSE(parsed.entry) << host;
        EXPECT_EQ(parsed.why, kNumeric) << host;
        // The per-protocol reader must refuse the same hosts.
        EXPECT_FALSE(parseProxyServers("http=" + host + ":8080").servers) << host;
    }
    // Names that only look numeric stay names; the dotted quad stays an address.
    const std::pair<std::string, ProxyEntry::HostKind> taken[] = {
        {"192.0.2.1", ProxyEntry::HostKind::Ipv4},
        {"0.0.0.0", ProxyEntry::HostKind::Ipv4},
        {"255.255.255.255", ProxyEntry::HostKind::Ipv4},
        {"0x", ProxyEntry::HostKind::Name},
        {"0xg1", ProxyEntry::HostKind::Name},
        {"08x", ProxyEntry::HostKind::Name},
        {"1e100.net", ProxyEntry::HostKind::Name},
        {"0x7f000001.example", ProxyEntry::HostKind::Name},
        {"cafe.0x1f", ProxyEntry::HostKind::Name},
    };
    for (const auto& [host, kind] : taken) {
        // Looking numeric is not enough: these must parse, and as the kind listed.
        const EntryParse parsed = parseProxyEntry(host + ":8080");
        ASSERT_TRUE(parsed.entry) << host << ": " << parsed.why;
        EXPECT_EQ(parsed.entry->hostKind, kind) << host;
    }
}

// The reader agrees with the system's own, part for part, where a wrong answer would let a number pass as a name.
TEST(ReadNumericIpv4, AgreesWithInetAton) {
    // A short form's last part fills the bits the earlier parts leave: 24 bits after one part, 16
    // after two. The pairs such as "1.2.65535" and "1.2.65536" straddle those limits. Overflow,
    // empty parts, signs, blanks and trailing text are covered too.
    const std::string cases[] = {
        "0x7f000001",
        "0X7F000001",
        "0x7f.0x1",
        "127.0.0.0x1",
        "0x0",
        "0xa000001",
        "0xa9fea9fe",
        "0xc0a80001",
        "0177.0.0.0x1",
        "010.0.0.1",
        "1.2.3",
        "16777217",
        "127.1",
        "0",
        "00",
        "4294967295",
        "4294967296",
        "0xffffffff",
        "0x100000000",
        "0xFF.0xFFFFFF",
        "0xFF.0x1000000",
        "1.65535",
        "1.65536",
        "1.2.65535",
        "1.2.65536",
        "255.255.255.255",
        "256.1.1.1",
        "1.2.3.4.5",
        "1.2.3.",
        ".1.2.3",
        "1..2",
        "0x",
        "0x.1",
        "0xg",
        "08",
        "09.1.1.1",
        "0.8",
        "07",
        "1e100",
        "cafe",
        "-1",
        "+1",
        "1.-2",
        "1. 2",
        "1.2.3.4 junk",
        "1.2.3.4\t",
        "1.2.3.4x",
        "0x00000000000000000000007f000001",
        "99999999999999999999",
        "0377.0377.0377.0377",
        "0400.1.1.1",
        "",
        " 1",
    };
#ifdef _WIN32
    // The comparison needs inet_aton, so it is skipped on Windows.
    GTEST_SKIP() << "inet_aton is the Linux system's reader";
#else
    for (const auto& text : cases) {
        in_addr system{};
        // inet_aton returns nonzero when it reads the text as an address.
        const bool systemReads = inet_aton(text.c_str(), &system) != 0;
        const auto ours = readNumericIpv4(text);
        EXPECT_EQ(ours.has_value(), systemReads) << '"' << text << '"';
        if (ours && systemReads) {
            // s_addr is in network order, while readNumericIpv4 returns a host-order number, so
            // ntohl is needed; "127.1" gives 0x7F000001 either way.
            EXPECT_EQ(*ours, ntohl(system.s_addr)) << '"' << text << '"';
        }
    }
#endif
}

TEST(ProxyEntry, TellsTheKindOfHost) {
    EXPECT_EQ(parseProxyEntry("a.example:1").entry->hostKind, ProxyEntry::HostKind::Name);
    // An IPv4-mapped IPv6 address counts as IPv4.
    EXPECT_EQ(parseProxyEntry("[::ffff:1.2.3.4]:1").entry->hostKind, ProxyEntry::HostKind::Ipv4);
    const auto v6 = parseProxyEntry("[::1]:1").entry;
    EXPECT_EQ(v6->hostKind, ProxyEntry::HostKind::Ipv6);
    // The host is stored without its brackets.
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 1);
}

struct ServersCase {
    std::string text;
    std::string formatted; // formatProxyServers of what was read; empty when refused
    std::string why;
};

TEST(ProxyServers, ReadOneEntryOrThePerProtocolFormAndFormatBack) {
    const ServersCase cases[] = {
        {"10.0.0.1:80", "10.0.0.1:80", ""},
        {"http://H.example:80", "h.example:80", ""},
        {"socks5://h.example:1080", "socks=h.example:1080", ""},
        {"http=a.example:1;https=[::1]:8080", "http=a.example:1;https=[::1]:8080", ""},
        {" http = a.example:1 ; ; gopher=g.example:70 ; HTTPS=a.example:1; ftp=a.example:1", "a.example:1", ""},
        {"socks=s.example:1080", "socks=s.example:1080", ""},
        {"http=", "", "no protocol has a proxy"},
        {"http=a.example:1;b.example:2", "", "a plain proxy is mixed with per-protocol ones"},
        {"https=a.example", "", "https: proxy entry must be host:port"},
        {"", "", "empty proxy entry"},
    };
    for (const auto& c : cases) {
        const ServersParse parsed = parseProxyServers(c.text);
        if (c.formatted.empty()) {
            EXPECT_FALSE(parsed.servers) << c.text;
            EXPECT_EQ(parsed.why, c.why) << c.text;
        } else {
            ASSERT_TRUE(parsed.servers) << c.text << ": " << parsed.why;
            EXPECT_EQ(formatProxyServers(*parsed.servers), c.formatted) << c.text;
        }
    }
    // An empty set of servers formats to an empty string.
    EXPECT_EQ(formatProxyServers({}), "");
}

TEST(ProxyEnvironment, SetsEachProtocolsProxyOnlyWhileAManualProxyIsOn) {
    const auto servers = parseProxyServers("http=a.example:1;https=[::1]:2").servers;
    const EnvironmentChange on = proxyEnvironment(ProxySetting::manual(*servers));
    // Eight variable names are always unset, and only six are set here.
    EXPECT_EQ(on.unset.size(), 8u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"http_proxy", "http://a.example:1"},    {"HTTP_PROXY", "http://a.example:1"},
        {"https_proxy", "http://[::1]:2"},       {"HTTPS_PROXY", "http://[::1]:2"},
        {"no_proxy", "localhost,127.0.0.1,::1"}, {"NO_PROXY", "localhost,127.0.0.1,::1"}};
    EXPECT_EQ(on.set, expected);

    ProxySetting off = ProxySetting::manual(*servers);
    off.mode = ProxyMode::Off;
    // With the mode off, nothing is set, yet the same eight names are unset.
    EXPECT_TRUE(proxyEnvironment(off).set.empty());
    EXPECT_EQ(proxyEnvironment(off).unset, on.unset);
    // A proxy given only as SOCKS sets no variables.
    EXPECT_TRUE(proxyEnvironment(ProxySetting::manual(*parseProxyServers("socks5://s.example:1").servers)).set.empty());
}

TEST(ProxyEnable, OnlyATextReadingAsTheNumberOneIsOn) {
    // The leading number must equal one, and any trailing text is ignored. A plus sign, leading
    // zeros, and blanks, tabs and newlines before it are accepted. A leading CR, a minus sign, 11
    // and an empty text all mean off.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {" \t\n1", true}, {"+1", true},   {"1x", true},  {"01", true},  {"0", false},  {"2", false},
        {"", false}, {"yes", false},   {"\r1", false}, {"-1", false}, {"11", false}, {"1e0", true}, {"  ", false},
    };
    // PrintToString shows control characters escaped in the failure message.
    for (const auto& [text, on] : cases)
        EXPECT_EQ(proxyEnableIsOn(text), on) << testing::PrintToString(std::string(text));
}

} // namespace
} // namespace tamberly
