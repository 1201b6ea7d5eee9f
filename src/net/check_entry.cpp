// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the proxy check that every engine shares: the verdicts' words and how an entry is read.
#include "net/proxy_check.h"

#include "net/check_page.h"
#include "text/ascii_text.h"

namespace tamberly {

const char* verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Works:
        return "works";
    case Verdict::Refused:
        return "refused";
    case Verdict::UnknownHost:
        return "unknown host";
    case Verdict::TimedOut:
        return "timed out";
    case Verdict::NeedsPassword:
        return "needs password";
    case Verdict::WrongAnswer:
        return "wrong answer";
    case Verdict::NotCheckedHere:
        return "not checked here";
    case Verdict::BadEntry:
        return "bad entry";
    }
    return "?";
}

bool TestPage::carriesToken() const {
    return isCheckPageUrl(url) && (expect.empty() || expect == kCheckPageText);
}

std::string checkPageFault(std::string_view body, std::string_view token) {
    if (body == checkPageAnswer(token))
        return {};
    // A list server from before tokens answers its fixed text whatever the request carries.
    if (trim(body) == kCheckPageText)
        return "the check page did not echo the check's token: its list server is older than this program";
    return "the test URL did not answer as a check page";
}

std::optional<ProxyEntry> parseCheckEntry(std::string_view entry) {
    return parseProxyEntry(trim(entry, " \t\r\n")).entry;
}

std::string proxyUrl(const ProxyEntry& entry) {
    return (entry.scheme == ProxyScheme::Socks5 ? "socks5h://" : "http://") + entry.hostPort();
}

} // namespace tamberly
