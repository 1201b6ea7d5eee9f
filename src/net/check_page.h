// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamberly {

/// The list server's check page, which the proxy check fetches directly and through each proxy.
inline constexpr std::string_view kCheckPagePath = "/Tamberly/check.php";
/// Its answer to a request without a token (what list servers answered before tokens).
inline constexpr std::string_view kCheckPageText = "tamberly-check-ok";
/// The query field of a check's token. Each fetch carries a fresh random token that the page echoes, so that a
/// proxy that answers with a stored or made-up page does not pass, and no cache holds the answer.
inline constexpr std::string_view kCheckTokenField = "token";
/// The random bytes of one token (written as twice as many hex digits).
inline constexpr std::size_t kCheckTokenBytes = 16;

/// Whether the page takes token as a token: 16 to 64 hex digits (lower case).
bool isCheckToken(std::string_view token);

/// The token of kCheckTokenBytes random bytes, in hex.
std::string checkTokenText(const unsigned char* bytes);

/// The page's whole answer to a request that carries token: its text, a blank, the token.
std::string checkPageAnswer(std::string_view token);

/// url with the token as one more query field (before any fragment).
std::string withCheckToken(std::string_view url, std::string_view token);

/// Whether url names a list server's check page: its path ends with kCheckPagePath (a list server may be reached
/// under a path of a front web server's).
bool isCheckPageUrl(std::string_view url);

} // namespace tamberly
