// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/escaped_text.h"

#include "text/ascii_text.h"
#include "text/utf8.h"

namespace tamberly {

bool isControlCharacter(long code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const long code = nextCodePoint(text, i);
        if (code >= 0 && !isControlCharacter(code)) {
            out.append(text, start, i - start);
            continue;
        }
        // A byte that starts no character, or a control below U+0080, is one byte; any other control is a character.
        const long shown = code < 0 ? static_cast<unsigned char>(text[start]) : code;
        out += code < 0x80 ? "\\x" : "\\u";
        for (int shift = code < 0x80 ? 4 : 12; shift >= 0; shift -= 4)
            out += kUpperHexDigits[static_cast<std::size_t>((shown >> shift) & 0xF)];
    }
    return out;
}

} // namespace tamberly
