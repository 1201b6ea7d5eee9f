// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/process_launcher.h"

#include "platform/linux/browser_lookup.h"
#include "platform/linux/desktop_browser_opener.h"
#include "platform/linux/spawn_process.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

// The process's own environment, the base from which each child's environment is built.
extern char** environ;

namespace tamberly {
namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view nameOf(std::string_view variable) {
    // "PATH=/bin" gives "PATH"; an entry without "=" is its own name.
    return variable.substr(0, variable.find('='));
}

} // namespace

ProcessLauncher::ProcessLauncher(std::chrono::milliseconds browserLookupWait)
    : m_browserLookupWait(browserLookupWait) {}

LaunchError ProcessLauncher::errorFor(int error, const std::string& program) {
    switch (error) {
    case 0:
        return LaunchError::None;
    case ENOENT: {
        // The kernel says ENOENT for a missing folder on the way too; a user needs to know which is missing.
        const auto slash = program.rfind('/');
        // slash > 0 leaves out a program in the root folder, whose folder "/" always exists; for
        // "/opt/x/run" with /opt/x missing the answer is PathNotFound.
        if (slash != std::string::npos && slash > 0 && !isDirectory(program.substr(0, slash)))
            return LaunchError::PathNotFound;
        return LaunchError::FileNotFound;
    }
    case ENOTDIR:
        return LaunchError::PathNotFound;
    case EACCES:
    case EPERM:
        return LaunchError::AccessDenied;
    case ENOMEM:
        return LaunchError::OutOfMemory;
    case ENOEXEC:
        return LaunchError::BadFormat;
    case ETXTBSY:
        return LaunchError::SharingViolation;
    default:
        return LaunchError::Unknown;
    }
}

std::vector<std::string> ProcessLauncher::changedEnvironment(char* const* base, const EnvironmentChange& change) {
    // A name counts as changed when it is unset or set; a name in both lists ends up set.
    const auto changed = [&](std::string_view name) {
        return std::find(change.unset.begin(), change.unset.end(), name) != change.unset.end() ||
               std::any_of(change.set.begin(), change.set.end(), [&](const auto& set) { return set.first == name; });
    };
    std::vector<std::string> out;
    // A null base gives only the set values; example: base "A=1","B=2" with A unset and B set to 3
    // gives just "B=3".
    for (char* const* entry = base; entry && *entry; ++entry)
        if (!changed(nameOf(*entry)))
            out.emplace_back(*entry);
    for (const auto& [name, value] : change.set)
        out.push_back(name + "=" + value);
    return out;
}

LaunchError ProcessLauncher::launch(const std::string& program, const std::vector<std::string>& arguments,
                                    const EnvironmentChange& environment) {
    if (program.empty())
        return LaunchError::FileNotFound;

    // The child starts in the root folder: a relative path with a folder in it means ours.
    std::string path = program;
    // Only a relative path with a folder in it is made absolute; a bare name is passed on
    // unchanged.
    if (program.find('/') != std::string::npos && program.front() != '/') {
        std::error_code ec;
        path = std::filesystem::absolute(program, ec).string();
        if (ec)
            return LaunchError::PathNotFound;
    }

    std::vector<std::string> args = arguments;
    // argv[0] is the program as the caller wrote it, while path is what is started.
    args.insert(args.begin(), program);
    std::vector<std::string> variables = changedEnvironment(environ, environment);
    std::vector<char*> envp;
    // envp points into the strings held by variables, which must stay unchanged until the spawn
    // below has used them.
    envp.reserve(variables.size() + 1);
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const SpawnOptions options{.folder = std::string(1, '/'), .ownSession = true, .environment = envp.data()};
    pid_t pid = -1;
    // errorFor gets the absolute path, so its folder check does not depend on the working folder.
    if (const int error = spawnProcess(path, args, options, pid); error != 0)
        return errorFor(error, path);

    // Someone has to collect the exit status, or the program would linger as a zombie once it ends.
    try {
        std::thread([pid] {
            int status = 0;
            // waitpid is retried while a signal interrupts it; any other result ends the thread.
            while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the program runs anyway and is collected when ours ends.
    }
    return LaunchError::None;
}

LaunchError ProcessLauncher::openUrl(const std::string& url, const std::string& browser,
                                     const EnvironmentChange& environment) {
    const std::vector<std::string> command = desktop_browser::command(browser, url);
    // The command's first element is the program and the rest are its arguments.
    return launch(command.front(), {command.begin() + 1, command.end()}, environment);
}

std::string ProcessLauncher::findBrowser() {
    // A fresh lookup on each call, bounded by the wait given to the constructor.
    return BrowserLookup(m_browserLookupWait).findBrowser();
}

} // namespace tamberly
