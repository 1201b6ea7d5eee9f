// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_list_server.h"

#include "admin_commands.h"
#include "core/about.h"
#include "platform/linux/user_paths.h"
#include "command_line.h"
#include "program_output.h"
#include "proxy_store.h"
#include "reporter_secret.h"
#include "serve_command.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

namespace tamberly {
namespace {

// Returns the database path, or empty with error set. A missing parent folder is created.
std::string openDatabasePath(const std::string& given, std::string& error) {
    namespace fs = std::filesystem;
    std::string path = given.empty() ? defaultDatabasePath() : given;
    if (path.empty()) {
        error = "cannot find a place for the database: set XDG_DATA_HOME or HOME, or give --db PATH";
        return {};
    }
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // An error while testing counts as absent. create_directories then reports the real error.
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot create the folder " + folder.string() + ": " + ec.message();
            return {};
        }
        // The default folder holds only this program's data.
        if (given.empty())
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return path;
}

int runCommand(const CommandLine& commandLine) {
    std::string error;
    // A PostgreSQL location is used as given. Only a file path gets the folder handling.
    const bool postgres = isPostgresLocation(commandLine.database);
    const std::string path = postgres ? commandLine.database : openDatabasePath(commandLine.database, error);
    if (path.empty())
        return failure(error);
    const auto opened = openProxyStore(path);
    ProxyStore& store = *opened;
    // A file database's secret can sit beside the file, but PostgreSQL has no such path. Every
    // instance also needs the same key, so that one reporter hashes alike everywhere.
    if (postgres && commandLine.command == CommandLine::Command::Serve && commandLine.reporterSecret.empty())
        return failure("serving a PostgreSQL database needs --reporter-secret FILE (the same file on every "
                       "instance)");
    std::optional<ReporterSecret> secret;
    if (commandLine.command == CommandLine::Command::Serve) {
        // Kept apart from the database, so that a copy of the database tells nobody who reported what.
        std::string secretPath = commandLine.reporterSecret;
        if (secretPath.empty())
            secretPath = path + ".reporter-secret";
        secret = ReporterSecret::load(secretPath);
    }
    const bool allowPrivate = commandLine.service.allowPrivateEntries;
    switch (commandLine.command) {
    case CommandLine::Command::Serve:
        // A second store on the same path serves pages. *secret is set because it was loaded above
        // for Serve.
        return serveList(store, *openProxyStore(path), commandLine, std::move(*secret));
    case CommandLine::Command::Import:
        return importFile(store, commandLine.argument, allowPrivate);
    case CommandLine::Command::Withdrawn:
        return listWithdrawn(store, allowPrivate);
    case CommandLine::Command::Export:
        return exportList(store, commandLine.service);
    case CommandLine::Command::Pending:
        return listPending(store);
    case CommandLine::Command::Approve:
        return approveEntry(store, commandLine.argument);
    case CommandLine::Command::Remove:
        return removeEntry(store, commandLine.argument);
    // Help is answered in runListServer before this runs.
    case CommandLine::Command::Help:
        break;
    }
    return 0;
}

} // namespace

std::string defaultDatabasePath() {
    const std::string data = xdgBaseDir("XDG_DATA_HOME", ".local/share");
    return data.empty() ? std::string() : data + "/tamberly/listserver.db";
}

int runListServer(int argc, char** argv) {
    // Skips argv[0]. An argc of 0 gives an empty list.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine commandLine;
    std::string error;
    if (!parseCommandLine(args, commandLine, error))
        return usageError(error);
    if (commandLine.command == CommandLine::Command::Help) {
        std::cout << usageText() << "\n" << versionAndLicence("tamberly-listserver");
        return 0;
    }
    // An exception from opening the store or loading the secret becomes an exit through failure
    // with its message.
    try {
        return runCommand(commandLine);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

} // namespace tamberly
