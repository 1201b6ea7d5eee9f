// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/user_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamberly {

std::string homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

std::string xdgBaseDir(const char* variable, const char* fallbackUnderHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    const std::string home = homeDir();
    return home.empty() ? std::string() : home + "/" + fallbackUnderHome;
}

std::string configDir() {
    const std::string base = xdgBaseDir("XDG_CONFIG_HOME", ".config");
    // With no home at all, a folder of its own under /tmp rather than one at the root.
    return (base.empty() ? std::string("/tmp/.config") : base) + "/tamberly";
}

std::string cacheDir() {
    const std::string base = xdgBaseDir("XDG_CACHE_HOME", ".cache");
    return (base.empty() ? std::string("/tmp/.cache") : base) + "/tamberly";
}

std::string privateRuntimeDir(std::string& why) {
    // Another user's folder, or one others may write in, could hold a lock or a socket planted to answer for this
    // program.
    const auto isPrivate = [](const std::string& folder) {
        struct stat info {};
        return folder.size() > 1 && folder[0] == '/' && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
    };
    if (const char* variable = std::getenv("XDG_RUNTIME_DIR"); variable && isPrivate(variable))
        return variable;
    if (const std::string session = "/run/user/" + std::to_string(::geteuid()); isPrivate(session))
        return session;
    const std::string folder = "/tmp/tamberly-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + folder + ": " + std::strerror(errno);
        return {};
    }
    struct stat info {};
    // /tmp is everyone's: a folder of that name that someone else made, or that others can read, is not used.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        why = folder + " is not a folder of this user's alone";
        return {};
    }
    return folder;
}

} // namespace tamberly
