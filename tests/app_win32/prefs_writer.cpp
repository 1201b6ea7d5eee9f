// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a settings file the way the classic program left it (CRLF line ends, the list scrambled) for the window
// tests: tamberly_prefs_writer INI SERVER_URL BROWSER ENTRY...
#include "core/proxy_list_store.h"
#include "core/settings.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Writes a settings file at INI for the window tests, then checks that it still reads back after
// every line end has been turned into CRLF. It first joins the entries into one list text and
// saves that list, the browser path and the server URL through Settings and ProxyListStore. It
// then rewrites the file in binary with CRLF, reloads the settings and compares the loaded list
// with the saved one. Exit codes: 2 for usage, 1 for a failed write or a list that differs, 0 when
// it matches.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tamberly_prefs_writer INI SERVER_URL BROWSER ENTRY...\n");
        return 2;
    }
    const std::string ini = argv[1];
    std::string list;
    // Each entry is followed by '*', so "a:1" and "b:2" give "a:1*b:2*".
    for (int i = 4; i < argc; ++i)
        list += std::string(argv[i]) + "*";
    // Start from no file, so that nothing from an earlier run stays in it.
    std::remove(ini.c_str());
    tamberly::Settings settings(ini);
    tamberly::ProxyListStore store(settings);
    // All three writes run, in this order, before any result is looked at; an empty text means
    // success, and the first non-empty one ends the program with 1.
    for (const std::string& why :
         {store.save(list), settings.setBrowserPath(argv[3]), settings.setValue("Server", "URL", argv[2])}) {
        if (!why.empty()) {
            std::fprintf(stderr, "cannot write %s: %s\n", ini.c_str(), why.c_str());
            return 1;
        }
    }
    std::ifstream in(ini, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    in.close();
    std::string crlf;
    for (const char c : data.str()) {
        // A '\r' goes in only before a '\n' that does not already follow one, so an existing
        // "\r\n" is not doubled.
        if (c == '\n' && (crlf.empty() || crlf.back() != '\r'))
            crlf += '\r';
        crlf += c;
    }
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << crlf;
    settings.reload();
    if (store.load() != list) {
        std::fprintf(stderr, "the list does not survive CRLF line ends\n");
        return 1;
    }
    return 0;
}
