// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/check_page.h"

#include "text/ascii_text.h"

namespace tamberly {

// Only lower-case hex is accepted, so upper-case digits fail. A token from checkTokenText is 32
// digits, inside the 16 to 64 range.
bool isCheckToken(std::string_view token) {
    return token.size() >= 16 && token.size() <= 64 &&
           token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string checkTokenText(const unsigned char* bytes) {
    return lowerHex(bytes, kCheckTokenBytes);
}

std::string checkPageAnswer(std::string_view token) {
    return std::string(kCheckPageText) + " " + std::string(token);
}

std::string withCheckToken(std::string_view url, std::string_view token) {
    const std::size_t fragment = url.find('#');
    const std::string_view head = url.substr(0, fragment);
    std::string out(head);
    if (head.find('?') == std::string_view::npos)
        out += '?';
    else if (head.back() != '?' && head.back() != '&')
        out += '&';
    out += kCheckTokenField;
    out += '=';
    out += token;
    if (fragment != std::string_view::npos)
        out += url.substr(fragment);
    return out;
}

bool isCheckPageUrl(std::string_view url) {
    // Query and fragment are cut first, so "/Tamberly/check.php" inside a query does not count.
    // The path starts at the first "/" after "://", so a bare host never matches.
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    const std::size_t path = url.find('/', scheme + 3);
    return path != std::string_view::npos && url.substr(path).ends_with(kCheckPagePath);
}

} // namespace tamberly
