// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tamberly {

/// Whether a character must not reach a display as it is: C0, DEL and C1 controls, and the invisible marks that
/// change the direction or flow of the text around them (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to
/// U+2069).
bool isControlCharacter(long code);

/// Text from outside (an entry, a server's word) as a terminal, a list or a status line may show it: each control
/// character (isControlCharacter) written as \xNN below U+0080, else as \uNNNN, and each byte that is not UTF-8 as
/// \xNN; everything else as it is.
std::string escapeControls(std::string_view text);

} // namespace tamberly
