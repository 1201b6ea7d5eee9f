// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/escaped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamberly {
namespace {

TEST(EscapeControls, WritesEveryControlAndReorderingMarkAsAnEscapeAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1:8080", "10.0.0.1:8080"},
        {"", ""},
        // Letters of any script, and marks that are no controls, stay.
        {"d\xC3\xA9j\xC3\xA0 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x82\xAC \xF0\x9F\x98\x80",
         "d\xC3\xA9j\xC3\xA0 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // C0 and DEL, each a byte.
        {"\x1B[2J\x07", "\\x1B[2J\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\r\n\x7F", "\\x09\\x0D\\x0A\\x7F"},
        // C1 controls written in UTF-8, first, CSI, OSC and last.
        {"\xC2\x80|\xC2\x9B"
         "31m|\xC2\x9D"
         "0;x\xC2\x9C|\xC2\x9F",
         "\\u0080|\\u009B31m|\\u009D0;x\\u009C|\\u009F"},
        {"\xC2\xA0", "\xC2\xA0"}, // U+00A0, past the C1 range
        // Bytes that are not UTF-8: a raw CSI, a lone lead byte, a cut sequence, an overlong form.
        {"\x9B"
         "31m",
         "\\x9B31m"},
        {"a\xC2", "a\\xC2"},
        {"\xE2\x80", "\\xE2\\x80"},
        {"\xC0\xBB", "\\xC0\\xBB"},
        // Marks that reorder text or break its flow.
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u202Etxt.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"\xE2\x80\x8D", "\xE2\x80\x8D"}, // U+200D, a joiner, reorders nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeControls(c.text), c.shown) << c.shown;
}

} // namespace
} // namespace tamberly
