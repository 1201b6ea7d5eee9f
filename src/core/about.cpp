// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/about.h"

#ifndef TAMBERLY_VERSION
#error "the build defines TAMBERLY_VERSION from the project's version"
#endif

namespace tamberly {

const char* programVersion() {
    // TAMBERLY_VERSION must come from the build, and the #error above stops compilation without
    // it. The result is a string literal, so the pointer stays valid for the whole run.
    return TAMBERLY_VERSION;
}

// For program "x" this gives "x (Tamberly <version>). Licence: GPL-3.0-or-later; it comes with no
// warranty." with a closing newline, ready to print as the last line.
std::string versionAndLicence(std::string_view program) {
    std::string line(program);
    line += " (Tamberly ";
    line += programVersion();
    line += "). Licence: ";
    line += kLicence;
    line += "; it comes with no warranty.\n";
    return line;
}

std::string aboutText(std::string_view listServerUrl, std::string_view licenceFile) {
    std::string text = "Tamberly ";
    text += programVersion();
    text += "\nSwitches the web proxy from a list of proxy servers.\n\n";
    text += "Licence: ";
    text += kLicence;
    text += " (the GNU General Public License, version 3 or any later version).\n";
    text += "Tamberly comes with ABSOLUTELY NO WARRANTY. You may share and change it under that licence.\n";
    text += "The licence's whole text: ";
    // An empty licenceFile drops both the file and its ", and ", so the text names only
    // kLicenceUrl.
    if (!licenceFile.empty()) {
        text += licenceFile;
        text += ", and ";
    }
    text += kLicenceUrl;
    text += "\n\nList server: ";
    text += listServerUrl;
    return text;
}

} // namespace tamberly
