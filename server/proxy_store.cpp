// SPDX-License-Identifier: GPL-3.0-or-later
#include "proxy_store.h"

#include "entry.h"

#include <sqlite3.h>

#include <cctype>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

namespace tamberly {
namespace {

// BEGIN IMMEDIATE takes the write lock up front, so a read-then-write never meets another writer half way.
constexpr const char* kBeginWrite = "BEGIN IMMEDIATE";

// 1: proxies only. 2: the reporters of each entry (reports), and an index that finds the end of the list at once.
// 3: each entry's check (when it is due, its last result, failures in a row).
constexpr int kSchemaVersion = 3;
// Report counts from version 1 carry no reporters: they stand as this many made-up reporters until the window passes.
constexpr int kMostLegacyReports = 1000;
// How long a statement waits for another connection's lock before failing with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

// These are the names stored in the state column, which the schema's CHECK constraint limits to
// these three.
const char* stateName(ProxyState state) {
    switch (state) {
    case ProxyState::Pending:
        return "pending";
    case ProxyState::Published:
        return "published";
    case ProxyState::Withdrawn:
        return "withdrawn";
    }
    // Reached only for a value outside the enum.
    return "pending";
}

// The inverse of stateName; any text it does not know reads as Pending.
ProxyState stateFromName(const std::string& name) {
    if (name == "published")
        return ProxyState::Published;
    if (name == "withdrawn")
        return ProxyState::Withdrawn;
    return ProxyState::Pending;
}

// One prepared statement, finalized when it goes out of scope.
class SqliteStore::Statement {
public:
    // Throws through the store's fail() when the SQL does not compile, so an existing Statement
    // always holds a prepared statement.
    Statement(const SqliteStore& store, const char* sql) : m_store(store) {
        const int rc = sqlite3_prepare_v2(store.m_db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            store.fail("cannot prepare a statement", rc);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as
    // std::string(stateName(...)) may be bound. Indices start at 1, matching ?1, ?2 in the SQL.
    Statement& bind(int index, const std::string& value) {
        check(sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    /// True while there is a row to read.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        // Any result other than a row or done throws, including SQLITE_BUSY after the busy
        // timeout.
        if (rc != SQLITE_DONE)
            m_store.fail("database request failed", rc);
        return false;
    }
    // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, called
    // after sqlite3_column_text so that the byte count matches the text.
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    // A NULL column reads as 0.
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            m_store.fail("cannot bind a value", rc);
    }
    const SqliteStore& m_store;
    sqlite3_stmt* m_stmt = nullptr;
};

// Prepared here rather than through Statement, whose failures throw, so it can run in noexcept
// code; errors are ignored.
void SqliteStore::rollback() noexcept {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "ROLLBACK", -1, &statement, nullptr) == SQLITE_OK)
        sqlite3_step(statement);
    sqlite3_finalize(statement);
}

// Opens or creates the file and turns on extended result codes and the busy timeout. It then
// brings the schema up to date and switches to WAL, so readers and the writer do not block each
// other. A failure at any step closes the handle before the exception leaves.
SqliteStore::SqliteStore(const std::string& path) : m_path(path) {
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A handle can exist even when opening failed, and its message is more precise than the
        // code's.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        throw StoreError("cannot open database " + path + ": " + message);
    }
    try {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        createSchema();
        Statement mode(*this, "PRAGMA journal_mode=WAL");
        mode.step();
        // Records the first data_version as a baseline, so the first real call compares against it
        // and does not report a change.
        changedElsewhere();
    } catch (...) {
        sqlite3_close(m_db);
        throw;
    }
}

SqliteStore::~SqliteStore() {
    sqlite3_close(m_db);
}

// Always throws. Extended codes are masked to their primary code, so SQLITE_BUSY_SNAPSHOT, for
// example, counts as SQLITE_BUSY. Busy and locked errors are marked as worth retrying.
void SqliteStore::fail(const std::string& what, int code) const {
    const int primary = code & 0xff;
    throw StoreError("database " + m_path + ": " + what + ": " + sqlite3_errmsg(m_db),
                     primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

void SqliteStore::exec(const char* sql) {
    Statement statement(*this, sql);
    while (statement.step()) {
    }
}

// Holds the write lock while reading and changing the version, so two servers opening the same new
// file cannot both create the schema. A new file has user_version 0. Versions 1 and 2 are upgraded
// in order, and 3 needs nothing. A version 0 file must hold no objects at all, or it is refused.
void SqliteStore::createSchema() {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    Statement version(*this, "PRAGMA user_version");
    version.step();
    const auto found = version.integer(0);
    // Returns without a commit, since nothing was written.
    if (found == kSchemaVersion)
        return;
    if (found > kSchemaVersion)
        throw StoreError("database " + m_path + " was made by a newer version of tamberly-listserver");
    if (found == 1 || found == 2) {
        if (found == 1)
            upgradeFromFirstVersion();
        addCheckState();
        transaction.commit();
        return;
    }
    // sqlite_master lists every table, index, view and trigger, so any object makes the file count
    // as not ours.
    Statement tables(*this, "SELECT count(*) FROM sqlite_master");
    tables.step();
    if (tables.integer(0) != 0)
        throw StoreError("database " + m_path + " is not a Tamberly list database");
    // A new file is created in the version 2 layout and then taken to 3, giving it the same
    // columns as an upgraded one.
    exec("CREATE TABLE proxies ("
         " entry TEXT PRIMARY KEY NOT NULL,"
         " state TEXT NOT NULL CHECK (state IN ('pending', 'published', 'withdrawn')),"
         " position INTEGER NOT NULL,"
         " added_at INTEGER NOT NULL,"
         " reports INTEGER NOT NULL DEFAULT 0 CHECK (reports >= 0))");
    exec("CREATE INDEX proxies_by_state ON proxies (state, position)");
    // Lets max(position) in insert and publish be answered from the index instead of a table scan.
    exec("CREATE INDEX proxies_by_position ON proxies (position)");
    exec("CREATE TABLE reports (entry TEXT NOT NULL, reporter TEXT NOT NULL, reported_at INTEGER NOT NULL,"
         " PRIMARY KEY (entry, reporter)) WITHOUT ROWID");
    addCheckState();
    transaction.commit();
}

// Version 2 to 3: the check of each entry. No entry has a check due yet; the checking server gives them one.
void SqliteStore::addCheckState() {
    // One column per statement, because SQLite's ALTER TABLE adds a single column at a time. The
    // defaults make old rows read as never checked.
    exec("ALTER TABLE proxies ADD COLUMN check_due INTEGER");
    exec("ALTER TABLE proxies ADD COLUMN checked_at INTEGER NOT NULL DEFAULT 0");
    exec("ALTER TABLE proxies ADD COLUMN check_ms INTEGER NOT NULL DEFAULT -1");
    exec("ALTER TABLE proxies ADD COLUMN check_failures INTEGER NOT NULL DEFAULT 0");
    exec("ALTER TABLE proxies ADD COLUMN check_note TEXT NOT NULL DEFAULT ''");
    exec("ALTER TABLE proxies ADD COLUMN check_asked INTEGER NOT NULL DEFAULT 0");
    exec("CREATE INDEX proxies_by_check_due ON proxies (check_due)");
    exec("CREATE INDEX proxies_by_state_check ON proxies (state, check_due)");
    // Set in the same transaction as the columns, so the version and the columns change together
    // or not at all.
    exec("PRAGMA user_version = 3");
}

// Version 1 to 2, in the opening transaction: the reporters' table, the end of the list found by an index, one row
// for each IPv4-mapped IPv6 entry and its IPv4 form, and the old report counts kept as made-up reporters.
void SqliteStore::upgradeFromFirstVersion() {
    // Lets max(position) in insert and publish use an index.
    exec("CREATE INDEX proxies_by_position ON proxies (position)");
    exec("CREATE TABLE reports (entry TEXT NOT NULL, reporter TEXT NOT NULL, reported_at INTEGER NOT NULL,"
         " PRIMARY KEY (entry, reporter)) WITHOUT ROWID");
    // The renames are collected first and applied after the SELECT is finalized, so the table is
    // not changed while it is being read.
    std::vector<std::pair<std::string, std::string>> mapped;
    {
        Statement select(*this, "SELECT entry FROM proxies WHERE entry LIKE '[::ffff:%'");
        while (select.step()) {
            const auto check = checkEntry(select.text(0));
            if (check.ok && check.entry != select.text(0))
                mapped.emplace_back(select.text(0), check.entry);
        }
    }
    for (const auto& [old, plain] : mapped) {
        ProxyState state{};
        int reports = 0;
        // When the plain form already exists, the mapped row is deleted, so each address keeps one
        // row; otherwise the row is renamed to the plain form.
        if (find(plain, state, reports)) {
            Statement erase(*this, "DELETE FROM proxies WHERE entry = ?1");
            erase.bind(1, old).step();
        } else {
            Statement rename(*this, "UPDATE proxies SET entry = ?2 WHERE entry = ?1");
            rename.bind(1, old).bind(2, plain).step();
        }
    }
    // A recursive CTE counts from 1 to kMostLegacyReports. Joining on n.i <= reports gives each
    // published entry min(reports, 1000) made-up reporters, named before-upgrade-1,
    // before-upgrade-2 and so on, all reported at the upgrade time. An entry with reports 0 gets
    // none.
    Statement legacy(*this, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2)"
                            " INSERT INTO reports (entry, reporter, reported_at)"
                            " SELECT p.entry, 'before-upgrade-' || n.i, ?1 FROM proxies p JOIN n ON n.i <= p.reports"
                            " WHERE p.state = 'published'");
    legacy.bind(1, static_cast<std::int64_t>(std::time(nullptr)))
        .bind(2, static_cast<std::int64_t>(kMostLegacyReports));
    legacy.step();
}

// Reads one entry's state and stored report count. Returns false, leaving the outputs unchanged,
// when the entry is unknown.
bool SqliteStore::find(const std::string& entry, ProxyState& state, int& reports) {
    Statement select(*this, "SELECT state, reports FROM proxies WHERE entry = ?1");
    select.bind(1, entry);
    if (!select.step())
        return false;
    state = stateFromName(select.text(0));
    reports = static_cast<int>(select.integer(1));
    return true;
}

void SqliteStore::clearReports(const std::string& entry) {
    Statement erase(*this, "DELETE FROM reports WHERE entry = ?1");
    erase.bind(1, entry).step();
}

// A new entry at the end of the list: the end is found through the position index, whatever the list's length.
void SqliteStore::insert(const std::string& entry, ProxyState state, std::int64_t now, bool verify) {
    // coalesce gives position 1 to the first row of an empty table. With verify the check is due
    // at now; otherwise check_due stays NULL.
    Statement insert(*this, "INSERT INTO proxies (entry, state, position, added_at, reports, check_due)"
                            " VALUES (?1, ?2, (SELECT coalesce(max(position), 0) + 1 FROM proxies), ?3, 0,"
                            " CASE WHEN ?4 THEN ?3 END)");
    insert.bind(1, entry).bind(2, std::string(stateName(state))).bind(3, now);
    insert.bind(4, static_cast<std::int64_t>(verify)).step();
}

// Puts a withdrawn entry back as if it were new: at the end of the list, added now, no reports.
void SqliteStore::publish(const std::string& entry, bool moderate, std::int64_t now, bool verify) {
    Statement update(*this, "UPDATE proxies SET state = ?2, added_at = ?3, reports = 0,"
                            " position = (SELECT max(position) + 1 FROM proxies), check_due = CASE WHEN ?4 THEN ?3 END,"
                            " checked_at = 0, check_ms = -1, check_failures = 0, check_note = '', check_asked = 0"
                            " WHERE entry = ?1");
    // With moderate or verify the entry goes back to pending rather than published. max(position)
    // above cannot be NULL, because the row itself exists.
    const bool waits = moderate || verify;
    update.bind(1, entry).bind(2, std::string(stateName(waits ? ProxyState::Pending : ProxyState::Published)));
    update.bind(3, now).bind(4, static_cast<std::int64_t>(verify)).step();
    clearReports(entry);
}

// Checks the known state first, so pending and published entries return AlreadyKnown without
// counting against the cap, while a withdrawn one counts like a new one. BEGIN IMMEDIATE completes
// one server's count and insert before another server can count.
ProxyStore::AddResult SqliteStore::add(const std::string& entry, bool moderate, std::int64_t now, int maxPending,
                                       bool verify) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    ProxyState state{};
    int reports = 0;
    const bool known = find(entry, state, reports);
    if (known && state != ProxyState::Withdrawn)
        return AddResult::AlreadyKnown;
    if ((moderate || verify) && maxPending > 0) {
        // Counted through the state index: at most maxPending rows, whatever the list's length.
        Statement pending(*this, "SELECT count(*) FROM (SELECT 1 FROM proxies WHERE state = 'pending' LIMIT ?1)");
        pending.bind(1, static_cast<std::int64_t>(maxPending)).step();
        // With maxPending 50 and 50 entries already pending, the entry is refused and the function
        // returns without a commit.
        if (pending.integer(0) >= maxPending)
            return AddResult::TooManyPending;
    }
    AddResult result = AddResult::Added;
    if (!known) {
        insert(entry, moderate || verify ? ProxyState::Pending : ProxyState::Published, now, verify);
    } else {
        publish(entry, moderate, now, verify);
        result = AddResult::Readded;
    }
    transaction.commit();
    return result;
}

// Runs the same steps as the PostgreSQL store, guarded here by the write lock of BEGIN IMMEDIATE
// instead of a row lock. It expires old reports, records this reporter, counts, and withdraws the
// entry at deadAfter distinct reporters.
ProxyStore::ReportResult SqliteStore::report(const std::string& entry, const DeadReport& report) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    ProxyState state{};
    int reports = 0;
    if (!find(entry, state, reports) || state == ProxyState::Pending)
        return ReportResult::Unknown;
    if (state == ProxyState::Withdrawn)
        return ReportResult::AlreadyWithdrawn;
    // Only this entry's reports: a handful of rows, whatever the list's length.
    Statement expire(*this, "DELETE FROM reports WHERE entry = ?1 AND reported_at <= ?2");
    // Reports at or before now - window are dropped. With now 10000 and window 3600, anything
    // reported at 6400 or earlier goes.
    expire.bind(1, entry).bind(2, report.now - report.window).step();
    Statement insert(*this, "INSERT OR IGNORE INTO reports (entry, reporter, reported_at) VALUES (?1, ?2, ?3)");
    insert.bind(1, entry).bind(2, report.reporter).bind(3, report.now).step();
    // No change means this reporter already has a report inside the window. Committing keeps the
    // expiry just done.
    if (sqlite3_changes(m_db) == 0) {
        transaction.commit();
        return ReportResult::Repeated;
    }
    Statement count(*this, "SELECT count(*) FROM reports WHERE entry = ?1");
    count.bind(1, entry).step();
    const auto reporters = count.integer(0);
    // With deadAfter 3, the third distinct reporter withdraws the entry.
    const bool withdraw = reporters >= report.deadAfter;
    Statement update(*this, "UPDATE proxies SET reports = ?3, state = ?2 WHERE entry = ?1");
    update.bind(1, entry).bind(2, std::string(stateName(withdraw ? ProxyState::Withdrawn : ProxyState::Published)));
    update.bind(3, reporters).step();
    // Emptied so that a re-added entry starts with no reporters.
    if (withdraw)
        clearReports(entry);
    transaction.commit();
    return withdraw ? ReportResult::Withdrawn : ReportResult::Counted;
}

// A pending or withdrawn entry becomes published in place, keeping its position and check columns,
// and its reports are cleared.
ProxyStore::ApproveResult SqliteStore::approve(const std::string& entry) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    ProxyState state{};
    int reports = 0;
    if (!find(entry, state, reports))
        return ApproveResult::Unknown;
    if (state == ProxyState::Published)
        return ApproveResult::AlreadyPublished;
    Statement update(*this, "UPDATE proxies SET state = 'published', reports = 0 WHERE entry = ?1");
    update.bind(1, entry).step();
    clearReports(entry);
    transaction.commit();
    return ApproveResult::Approved;
}

bool SqliteStore::remove(const std::string& entry) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    Statement erase(*this, "DELETE FROM proxies WHERE entry = ?1");
    erase.bind(1, entry).step();
    // Read before clearReports runs another statement, so it still counts this DELETE. Reports are
    // cleared even when no row was removed.
    const bool removed = sqlite3_changes(m_db) > 0;
    clearReports(entry);
    transaction.commit();
    return removed;
}

// One write transaction covers the whole import, and each entry ends up published. New entries are
// inserted at the end, withdrawn ones move to the end as new, and pending ones are published in
// place; published ones are only counted. A repeated entry counts as already published on its
// second occurrence.
ProxyStore::ImportCount SqliteStore::importEntries(const std::vector<std::string>& entries, std::int64_t now) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    ImportCount count;
    for (const auto& entry : entries) {
        ProxyState state{};
        int reports = 0;
        if (!find(entry, state, reports)) {
            insert(entry, ProxyState::Published, now);
            ++count.added;
        } else if (state == ProxyState::Published) {
            ++count.alreadyPublished;
        } else if (state == ProxyState::Withdrawn) {
            publish(entry, false, now);
            ++count.republished;
        } else {
            Statement update(*this, "UPDATE proxies SET state = 'published' WHERE entry = ?1");
            update.bind(1, entry).step();
            ++count.republished;
        }
    }
    transaction.commit();
    return count;
}

// Returns the rows of one state in list order. The column order of the SELECT matches the
// ProxyRecord fields filled below.
std::vector<ProxyRecord> SqliteStore::entries(ProxyState state) {
    Statement select(*this, "SELECT entry, added_at, reports, checked_at, check_ms, check_note FROM proxies"
                            " WHERE state = ?1 ORDER BY position");
    select.bind(1, std::string(stateName(state)));
    std::vector<ProxyRecord> records;
    while (select.step())
        records.push_back({select.text(0), state, select.integer(1), static_cast<int>(select.integer(2)),
                           select.integer(3), static_cast<long>(select.integer(4)), select.text(5)});
    return records;
}

// Inside the write transaction, choosing the due rows and moving their due time happen together,
// so no other connection takes the same rows. Each taken row is due again at now + lease (1000 +
// 300 gives 1300) unless recordCheck sets a new time first. Rows with a NULL check_due and
// withdrawn rows are never taken.
std::vector<std::string> SqliteStore::takeDueChecks(std::int64_t now, std::int64_t lease, int limit) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    Statement take(*this,
                   "UPDATE proxies SET check_due = ?1 + ?2 WHERE entry IN (SELECT entry FROM proxies"
                   " WHERE check_due <= ?1 AND state <> 'withdrawn' ORDER BY check_due LIMIT ?3) RETURNING entry");
    take.bind(1, now).bind(2, lease).bind(3, static_cast<std::int64_t>(limit));
    std::vector<std::string> taken;
    while (take.step())
        taken.push_back(take.text(0));
    transaction.commit();
    return taken;
}

// Follows the same rules as the PostgreSQL store. A success zeroes the failures and a failure adds
// one. A failure withdraws a pending entry, an asked-for one, or one that reaches withdrawAfter:
// with two stored failures and withdrawAfter 3, the next failure withdraws it. A success publishes
// a pending entry only when check.publish is set.
ProxyStore::CheckOutcome SqliteStore::recordCheck(const std::string& entry, const CheckReport& check) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    Statement select(*this, "SELECT state, check_failures, check_asked FROM proxies WHERE entry = ?1");
    select.bind(1, entry);
    if (!select.step())
        return CheckOutcome::Unknown;
    const ProxyState state = stateFromName(select.text(0));
    if (state == ProxyState::Withdrawn)
        return CheckOutcome::Unknown;
    const auto failures = check.works ? 0 : select.integer(1) + 1;
    // check_asked is stored as 0 or 1.
    const bool asked = select.integer(2) != 0;
    ProxyState next = state;
    CheckOutcome outcome = check.works ? CheckOutcome::Kept : CheckOutcome::Failed;
    if (check.works && state == ProxyState::Pending && check.publish) {
        next = ProxyState::Published;
        outcome = CheckOutcome::Published;
    } else if (!check.works && (state == ProxyState::Pending || asked || failures >= check.withdrawAfter)) {
        next = ProxyState::Withdrawn;
        outcome = CheckOutcome::Withdrawn;
    }
    // A withdrawn entry gets no due time and a zero report count, so takeDueChecks skips it. The
    // asked flag is cleared on every result.
    Statement update(*this, "UPDATE proxies SET state = ?2, checked_at = ?3, check_ms = ?4, check_failures = ?5,"
                            " check_note = ?6, check_asked = 0, check_due = CASE WHEN ?2 = 'withdrawn' THEN NULL"
                            " ELSE ?7 END, reports = CASE WHEN ?2 = 'withdrawn' THEN 0 ELSE reports END"
                            " WHERE entry = ?1");
    update.bind(1, entry).bind(2, std::string(stateName(next))).bind(3, check.now);
    update.bind(4, static_cast<std::int64_t>(check.works ? check.ms : -1)).bind(5, failures);
    update.bind(6, check.works ? std::string() : check.note).bind(7, check.nextDue).step();
    if (next == ProxyState::Withdrawn)
        clearReports(entry);
    transaction.commit();
    return outcome;
}

// Makes a published entry's check due now and marks it asked, once. A second ask before the result
// is recorded changes no row and returns Repeated.
ProxyStore::ReportResult SqliteStore::askForCheck(const std::string& entry, std::int64_t now) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    ProxyState state{};
    int reports = 0;
    if (!find(entry, state, reports) || state == ProxyState::Pending)
        return ReportResult::Unknown;
    if (state == ProxyState::Withdrawn)
        return ReportResult::AlreadyWithdrawn;
    Statement ask(*this, "UPDATE proxies SET check_due = ?2, check_asked = 1 WHERE entry = ?1 AND check_asked = 0");
    ask.bind(1, entry).bind(2, now).step();
    const bool asked = sqlite3_changes(m_db) > 0;
    transaction.commit();
    return asked ? ReportResult::Counted : ReportResult::Repeated;
}

// Gives up to limit published entries that have no due time one, spread over the period. The
// entries are read first and updated after the SELECT is finalized. Returns how many were
// scheduled.
int SqliteStore::scheduleChecks(std::int64_t now, std::int64_t period, int limit) {
    Transaction<SqliteStore> transaction(*this, kBeginWrite);
    std::vector<std::string> unscheduled;
    {
        Statement select(*this, "SELECT entry FROM proxies WHERE state = 'published' AND check_due IS NULL LIMIT ?1");
        select.bind(1, static_cast<std::int64_t>(limit));
        while (select.step())
            unscheduled.push_back(select.text(0));
    }
    for (const auto& entry : unscheduled) {
        Statement update(*this, "UPDATE proxies SET check_due = ?2 WHERE entry = ?1");
        update.bind(1, entry).bind(2, now + spreadOffset(entry, period)).step();
    }
    transaction.commit();
    return static_cast<int>(unscheduled.size());
}

// data_version changes when another connection commits to the file, not on this connection's own
// commits. When no version has been recorded yet (m_dataVersion negative), it only records one and
// returns false.
bool SqliteStore::changedElsewhere() {
    Statement version(*this, "PRAGMA data_version");
    version.step();
    const auto now = version.integer(0);
    const bool changed = m_dataVersion >= 0 && now != m_dataVersion;
    m_dataVersion = now;
    return changed;
}

// SQLite sends no notifications, so this only sleeps; changes show up through changedElsewhere.
void SqliteStore::waitForChange(std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(timeout);
}

std::int64_t spreadOffset(const std::string& entry, std::int64_t period) {
    // FNV-1a: stable across runs and servers, so every instance places an entry at the same point of the period.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : entry) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // A period of 0 or less gives offset 0. Otherwise the result lies between 0 and period - 1,
    // such as 0 to 3599 for a period of 3600.
    return period > 0 ? static_cast<std::int64_t>(hash % static_cast<std::uint64_t>(period)) : 0;
}

bool isPostgresLocation(const std::string& location) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return true;
    // libpq's "keyword=value ..." form: a word, then "=". A file whose name looks like that is given as ./name.
    std::size_t i = 0;
    // "host=db dbname=list" and " dbname = list" count as PostgreSQL. "list.db" stops at "." and
    // "./a=b" has no leading word, so both are files.
    while (i < location.size() && location[i] == ' ')
        ++i;
    const std::size_t word = i;
    while (i < location.size() && (std::isalnum(static_cast<unsigned char>(location[i])) || location[i] == '_'))
        ++i;
    if (i == word)
        return false;
    while (i < location.size() && location[i] == ' ')
        ++i;
    return i < location.size() && location[i] == '=';
}

// The location alone decides the backend, once, when the store is opened.
std::unique_ptr<ProxyStore> openProxyStore(const std::string& location) {
    if (isPostgresLocation(location))
        return std::make_unique<PostgresStore>(location);
    return std::make_unique<SqliteStore>(location);
}

} // namespace tamberly
