// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tamberly {

/// The licence of every part of Tamberly, as an SPDX expression.
inline constexpr const char* kLicence = "GPL-3.0-or-later";
/// Where the licence's whole text is published.
inline constexpr const char* kLicenceUrl = "https://www.gnu.org/licenses/gpl-3.0.html";
/// The About box's title.
inline constexpr const char* kAboutTitle = "About Tamberly";

/// The project's version ("0.1.0"), set by the build from the one version the project declares.
const char* programVersion();

/// The last line of each program's --help: its name, the version and the licence.
std::string versionAndLicence(std::string_view program);

/// The About box's text: the version, the licence with its lack of warranty and where its whole text is (the file
/// licenceFile when not empty, and kLicenceUrl), and the list server the program uses now.
std::string aboutText(std::string_view listServerUrl, std::string_view licenceFile);

} // namespace tamberly
