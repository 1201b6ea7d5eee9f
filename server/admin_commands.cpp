// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin_commands.h"

#include "entry.h"
#include "list_service.h"
#include "program_output.h"
#include "proxy_store.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

namespace tamberly {
namespace {

// Only this many refused entries are listed one by one; the rest are reported as a single count.
constexpr std::size_t kMaxImportErrorsShown = 20;

// "-" reads all of standard input. On failure it returns false and leaves a message in error. The
// error_code keeps a failing folder test from throwing; the open below then reports the failure.
bool readInput(const std::string& file, std::string& text, std::string& error) {
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        error = "cannot read " + file + ": it is a folder";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

} // namespace

// All or nothing: if any piece is refused, failure is returned before the store is touched.
// Accepted entries are deduplicated in their checked form, keeping first-seen order. Returns 0 on
// success.
int importFile(ProxyStore& store, const std::string& file, bool allowPrivateEntries) {
    std::string text;
    std::string error;
    if (!readInput(file, text, error))
        return failure(error);
    std::vector<std::string> entries;
    std::set<std::string> seen;
    std::size_t refused = 0;
    for (const auto& piece : splitImportText(text)) {
        const auto check = checkSubmission(piece.text, allowPrivateEntries);
        if (!check.ok) {
            // Each reported line carries file:line. With 25 refused entries, for example, 20 lines
            // are printed, then "5 more entries refused".
            if (++refused <= kMaxImportErrorsShown)
                std::cerr << file << ":" << piece.line << ": " << check.reason << "\n";
            continue;
        }
        // Keyed on the checked entry, so two spellings that check to the same entry are imported
        // once.
        if (seen.insert(check.entry).second)
            entries.push_back(check.entry);
    }
    if (refused > 0) {
        if (refused > kMaxImportErrorsShown)
            std::cerr << file << ": " << (refused - kMaxImportErrorsShown) << " more entries refused\n";
        return failure(std::to_string(refused) + (refused == 1 ? " entry" : " entries") +
                       " refused; nothing was imported");
    }
    // The current time is the timestamp for the whole import. The counts split the unique entries
    // into new, published again and already published.
    const auto count = store.importEntries(entries, static_cast<std::int64_t>(std::time(nullptr)));
    std::cout << "imported " << entries.size() << (entries.size() == 1 ? " entry" : " entries") << ": " << count.added
              << " new, " << count.republished << " published again, " << count.alreadyPublished
              << " already on the list\n";
    return 0;
}

// The raw text is checked first and the store is looked up by its checked form. Only an unknown
// entry is a failure; approving an entry already on the list still returns 0.
int approveEntry(ProxyStore& store, const std::string& raw) {
    const auto check = checkEntry(raw);
    if (!check.ok)
        return failure("invalid proxy entry: " + check.reason);
    switch (store.approve(check.entry)) {
    case ProxyStore::ApproveResult::Unknown:
        return failure(check.entry + " is not known");
    case ProxyStore::ApproveResult::AlreadyPublished:
        std::cout << check.entry << " is already on the list\n";
        break;
    case ProxyStore::ApproveResult::Approved:
        std::cout << check.entry << " is now on the list\n";
        break;
    }
    return 0;
}

int removeEntry(ProxyStore& store, const std::string& raw) {
    const auto check = checkEntry(raw);
    // A row that is not a valid entry (edited in by hand) can still be removed by its exact text.
    const std::string& entry = check.ok ? check.entry : raw;
    // When the text is not a valid entry, the failure message gives the entry rule's reason rather
    // than saying it is unknown.
    if (!store.remove(entry))
        return failure(check.ok ? entry + " is not known" : "invalid proxy entry: " + check.reason);
    std::cout << "removed " << entry << "\n";
    return 0;
}

// Prints the same joined list text that update.php serves, flushed so that it is out before the
// command returns.
int exportList(ProxyStore& store, const ServiceOptions& options) {
    ListService service(store, options);
    std::cout << service.listText()->joined() << std::flush;
    return 0;
}

int listWithdrawn(ProxyStore& store, bool allowPrivateEntries) {
    for (const auto& record : store.entries(ProxyState::Withdrawn)) {
        // A check that withdrew the entry says why; a withdrawal by reports has no note.
        std::cout << record.entry;
        // A reason from the entry rules is shown ahead of a check note, and a row with neither
        // prints as the bare entry.
        if (const std::string why = refusedForGood(record.entry); !why.empty())
            std::cout << "\trefused by the entry rules: " << why;
        else if (!record.checkNote.empty())
            std::cout << "\tfailed its check: " << record.checkNote;
        std::cout << "\n";
    }
    // Published rows the list leaves out: stored before its rules refused them, or edited in by hand.
    for (const auto& record : store.entries(ProxyState::Published)) {
        const auto check = checkEntry(record.entry);
        // The first reason that applies wins: refused by the entry rules, then not in stored form
        // (it fails the check or checks to different text), then the list policy. An empty reason
        // means the row is listed, and nothing is printed for it.
        std::string why = !refusedForGood(record.entry).empty() ? refusedForGood(record.entry)
                          : !check.ok || check.entry != record.entry
                              ? std::string("not an entry in stored form")
                              : listPolicyFault(record.entry, allowPrivateEntries);
        if (!why.empty())
            std::cout << record.entry << "\tleft out of the list: " << why << "\n";
    }
    return 0;
}

// Pending entries, one per line with no other text.
int listPending(ProxyStore& store) {
    for (const auto& record : store.entries(ProxyState::Pending))
        std::cout << record.entry << "\n";
    return 0;
}

} // namespace tamberly
