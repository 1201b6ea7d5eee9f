// SPDX-License-Identifier: GPL-3.0-or-later
#include "proxy_store.h"

#include "entry.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace tamberly {
namespace {

// 1: proxies only. 2: the reporters of each entry (reports). 3: each entry's check.
constexpr int kSchemaVersion = 3;
// Report counts from version 1 carry no reporters: they stand as this many made-up reporters until the window passes.
constexpr int kMostLegacyReports = 1000;
// Taken while one server checks or creates the schema, so that servers started together do it one at a time.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7314270110)";
// Taken by a submission that counts the waiting entries, so that servers adding at once cannot each pass the cap.
constexpr const char* kPendingLock = "SELECT pg_advisory_xact_lock(7314270111)";
// The notification channel the listener connection subscribes to; the trigger function created in
// createSchema sends on the same name, so the two must stay equal.
constexpr const char* kChannel = "tamberly_list";
// Both the listener's reconnect attempts and the polling fallback in changedElsewhere run at most
// once per this interval.
constexpr auto kFallbackEvery = std::chrono::seconds(1);

// The statements of the daily work, prepared on every new connection.
struct Prepared {
    // The name each statement is prepared under and that run() looks up, so it must be unique on
    // the connection.
    const char* name;
    const char* sql;
};
// Prepared by prepareStatements on each new connection, since prepared statements last only as
// long as the session. The SQL names the check_ columns, so the schema must be at version 3 before
// they are prepared. "insert" puts a new row at the end through the proxies_position sequence and
// gives it a check due at $3 only when $4 is true; ON CONFLICT makes it change no row for a known
// entry.
const Prepared kStatements[] = {
    {"insert", "INSERT INTO proxies (entry, state, position, added_at, reports, check_due)"
               " VALUES ($1, $2, nextval('proxies_position'), $3, 0, CASE WHEN $4::boolean THEN $3::bigint END)"
               " ON CONFLICT (entry) DO NOTHING"},
    {"lock", "SELECT state FROM proxies WHERE entry = $1 FOR UPDATE"},
    {"state", "SELECT state FROM proxies WHERE entry = $1"},
    {"publish", "UPDATE proxies SET state = $2, added_at = $3, reports = 0, position = nextval('proxies_position'),"
                " check_due = CASE WHEN $4::boolean THEN $3::bigint END, checked_at = 0, check_ms = -1,"
                " check_failures = 0, check_note = '', check_asked = false WHERE entry = $1"},
    {"release", "UPDATE proxies SET state = 'published' WHERE entry = $1"},
    {"pending", "SELECT count(*) FROM (SELECT 1 FROM proxies WHERE state = 'pending' LIMIT $1) p"},
    // A report's steps run under the entry's row lock, so reports sent at once count one after the other and only
    // one withdraws; each touches only this entry's few reporters.
    {"expire", "DELETE FROM reports WHERE entry = $1 AND reported_at <= $2"},
    {"reported", "INSERT INTO reports (entry, reporter, reported_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING"},
    {"reporters", "SELECT count(*) FROM reports WHERE entry = $1"},
    {"mark", "UPDATE proxies SET reports = $2, state = $3 WHERE entry = $1"},
    {"clear", "DELETE FROM reports WHERE entry = $1"},
    {"approve", "UPDATE proxies SET state = 'published', reports = 0 WHERE entry = $1 AND state <> 'published'"},
    {"remove", "DELETE FROM proxies WHERE entry = $1"},
    {"entries", "SELECT entry, added_at, reports, checked_at, check_ms, check_note FROM proxies WHERE state = $1"
                " ORDER BY position"},
    // A due check is taken by one server: rows another server is taking are skipped, not waited for.
    {"take", "UPDATE proxies SET check_due = $1::bigint + $2::bigint WHERE entry IN (SELECT entry FROM proxies"
             " WHERE check_due <= $1::bigint AND state <> 'withdrawn' ORDER BY check_due LIMIT $3"
             " FOR UPDATE SKIP LOCKED) RETURNING entry"},
    {"checked", "SELECT state, check_failures, check_asked FROM proxies WHERE entry = $1 FOR UPDATE"},
    {"record", "UPDATE proxies SET state = $2, checked_at = $3, check_ms = $4, check_failures = $5, check_note = $6,"
               " check_asked = false, check_due = CASE WHEN $2 = 'withdrawn' THEN NULL ELSE $7::bigint END,"
               " reports = CASE WHEN $2 = 'withdrawn' THEN 0 ELSE reports END WHERE entry = $1"},
    {"ask", "UPDATE proxies SET check_due = $2, check_asked = true WHERE entry = $1 AND NOT check_asked"},
    {"unscheduled", "SELECT entry FROM proxies WHERE state = 'published' AND check_due IS NULL LIMIT $1"
                    " FOR UPDATE SKIP LOCKED"},
    {"schedule", "UPDATE proxies SET check_due = $2 WHERE entry = $1"},
};

// Installed as the notice processor, so server notices are dropped instead of printed.
void ignoreNotice(void*, const char*) {}

// Turns libpq's error text into one line for logs. Trailing newlines and spaces go, and inner
// newlines and tabs become spaces, so "ERROR: x\n  DETAIL\n" becomes "ERROR: x   DETAIL". A null
// connection yields "out of memory".
std::string message(const pg_conn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (auto& c : text)
        if (c == '\n' || c == '\t')
            c = ' ';
    return text;
}

} // namespace

// A query's result, cleared when it goes out of scope.
class PostgresStore::Result {
public:
    // Takes ownership of the libpq result, which may carry an error status; callers check it
    // through get().
    explicit Result(pg_result* result) : m_result(result) {}
    ~Result() { PQclear(m_result); }
    // The moved-from object keeps null, so only the new owner clears the result; run() hands
    // results back this way.
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    const pg_result* get() const { return m_result; }
    int rows() const { return PQntuples(m_result); }
    // Copies the field using PQgetlength, without relying on a terminating zero.
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(m_result, row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, row, column)));
    }
    // Parses the field in base 10. libpq gives a NULL field as an empty string, which reads as 0;
    // this is how an empty marker table in createSchema yields version 0.
    std::int64_t integer(int row, int column) const {
        return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
    }
    /// Rows changed by an INSERT, UPDATE or DELETE.
    int changed() const { return std::atoi(PQcmdTuples(m_result)); }

private:
    pg_result* m_result;
};

// Sends ROLLBACK and ignores its result; nothing is sent over a connection whose status is not OK.
void PostgresStore::rollback() noexcept {
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

// Opens the working connection, brings the schema to the current version, then prepares the
// statements. Preparing must follow createSchema because the statements name columns that only
// version 3 has. Any failure closes the connection before the exception leaves, since the
// destructor does not run for a throwing constructor.
PostgresStore::PostgresStore(const std::string& conninfo) : m_conninfo(conninfo) {
    std::string error;
    m_conn = connect(false, error);
    if (!m_conn)
        throw StoreError::unavailable("cannot connect to the PostgreSQL database: " + error);
    try {
        createSchema();
        prepareStatements();
    } catch (...) {
        PQfinish(m_conn);
        throw;
    }
    // The backend process id of the working connection. changedElsewhere skips notifications whose
    // sender has this id, which are the changes made through this store's own connection.
    m_backendPid = PQbackendPID(m_conn);
}

PostgresStore::~PostgresStore() {
    PQfinish(m_conn);
    PQfinish(m_listener);
}

// Opens one connection with a five-second connect timeout; with listener set it also subscribes to
// kChannel. On failure it closes the half-open connection, fills in error and returns null.
pg_conn* PostgresStore::connect(bool listener, std::string& error) const {
    // A connect_timeout or application name in the connection string overrides these (it is expanded last).
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"5", "tamberly-listserver", m_conninfo.c_str(), nullptr};
    // The last argument makes libpq expand dbname, so m_conninfo may be a whole connection string
    // or URI rather than only a database name.
    pg_conn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        error = message(conn);
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    if (listener) {
        // LISTEN is issued only on the listener connection. Notifications then arrive on it for
        // every committed change that fires the triggers, from any session.
        pg_result* result = PQexec(conn, (std::string("LISTEN ") + kChannel).c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            error = message(conn);
            PQfinish(conn);
            return nullptr;
        }
    }
    return conn;
}

// Stops at the first statement that fails to prepare, through fail(), which always throws.
void PostgresStore::prepareStatements() {
    for (const auto& statement : kStatements) {
        Result result(PQprepare(m_conn, statement.name, statement.sql, 0, nullptr));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            fail("cannot prepare a statement", result.get());
    }
}

// Called first by each store operation that uses the working connection. A healthy connection
// returns at once; otherwise it reconnects and prepares the statements again. The loss is logged
// once per outage because m_lost, which fail() also sets, stays true until a reconnect succeeds. A
// failed reconnect throws unavailable, and the next call tries again.
void PostgresStore::ensureConnected() {
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return;
    if (!m_lost) {
        m_lost = true;
        log("lost the connection to the PostgreSQL database");
    }
    PQfinish(m_conn);
    std::string error;
    m_conn = connect(false, error);
    if (!m_conn)
        throw StoreError::unavailable("cannot reach the PostgreSQL database: " + error);
    try {
        prepareStatements();
    } catch (...) {
        PQfinish(m_conn);
        // Left null so that the next ensureConnected starts over with a fresh connection, instead
        // of using one that has no prepared statements.
        m_conn = nullptr;
        throw;
    }
    m_backendPid = PQbackendPID(m_conn);
    m_lost = false;
    log("reconnected to the PostgreSQL database");
}

// Never returns. A dropped connection makes the error unavailable. Otherwise the result's SQLSTATE
// decides whether the error is marked busy, that is, worth retrying.
void PostgresStore::fail(const std::string& what, const pg_result* result) {
    const std::string text = what + ": " + message(m_conn);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        if (!m_lost) {
            m_lost = true;
            log("lost the connection to the PostgreSQL database");
        }
        throw StoreError::unavailable("PostgreSQL database: " + text);
    }
    // A null result gives an empty code, which is not busy. The rfind(…, 0) == 0 test below is a
    // prefix test, so every 57P code counts.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    // Serialization failures, deadlocks, locks not available, too many connections, shutting down: try again.
    const bool busy =
        code == "40001" || code == "40P01" || code == "55P03" || code == "53300" || code.rfind("57P", 0) == 0;
    throw StoreError("PostgreSQL database: " + text, busy);
}

// Accepts a row-returning status too, because it also runs the advisory-lock SELECTs.
void PostgresStore::exec(const char* sql) {
    Result result(PQexec(m_conn, sql));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail("request failed", result.get());
}

// Sends every value as text with an explicit length; the types were inferred when the statement
// was prepared, helped by casts such as $3::bigint. The result is returned only when the command
// succeeded; any other status goes to fail().
PostgresStore::Result PostgresStore::run(const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    for (const auto& value : values) {
        pointers.push_back(value.c_str());
        lengths.push_back(static_cast<int>(value.size()));
    }
    Result result(
        PQexecPrepared(m_conn, name, static_cast<int>(values.size()), pointers.data(), lengths.data(), nullptr, 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail("request failed", result.get());
    return result;
}

// Holds an advisory lock for the whole transaction. The tamberly_listserver table in the current
// schema marks the database as ours. With it, the version is upgraded step by step from 1 to 2 to
// 3. Without it, the schema must be empty and is created from scratch. A schema that holds other
// tables is refused rather than shared.
void PostgresStore::createSchema() {
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    exec(kSchemaLock);
    Result schema(PQexec(m_conn, "SELECT current_schema()"));
    if (PQresultStatus(schema.get()) != PGRES_TUPLES_OK)
        fail("cannot read the schema", schema.get());
    // current_schema() is NULL when no schema on the search_path exists, which leaves nowhere to
    // create the tables.
    if (schema.rows() != 1 || PQgetisnull(schema.get(), 0, 0))
        throw StoreError("PostgreSQL database: no schema to keep the list in (see search_path)");
    // Every table-like object counts here: ordinary, partitioned and foreign tables, views and
    // materialized views.
    Result tables(PQexec(m_conn, "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                 " WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f')"));
    if (PQresultStatus(tables.get()) != PGRES_TUPLES_OK)
        fail("cannot read the schema", tables.get());
    bool ours = false;
    for (int row = 0; row < tables.rows(); ++row)
        ours = ours || tables.text(row, 0) == "tamberly_listserver";
    if (ours) {
        Result version(PQexec(m_conn, "SELECT max(schema_version) FROM tamberly_listserver"));
        if (PQresultStatus(version.get()) != PGRES_TUPLES_OK)
            fail("cannot read the schema version", version.get());
        // max() over an empty marker table is NULL and reads as 0, which ends in the "not a
        // Tamberly list database" error below.
        const auto found = version.integer(0, 0);
        if (found > kSchemaVersion)
            throw StoreError("PostgreSQL database was made by a newer version of tamberly-listserver");
        // A version 1 database goes through both steps in order, a version 2 one only through
        // addCheckState, and version 3 needs neither.
        if (found == 1)
            upgradeFromFirstVersion();
        if (found == 1 || found == 2)
            addCheckState();
        else if (found != kSchemaVersion)
            throw StoreError("PostgreSQL database is not a Tamberly list database");
        transaction.commit();
        return;
    }
    // No marker but other tables present: refused, so the list's tables never mix with unrelated
    // ones.
    if (tables.rows() != 0)
        throw StoreError("PostgreSQL database is not a Tamberly list database (its schema holds other tables)");
    // A fresh schema is created in the version 2 layout and marked 2. addCheckState then takes it
    // to 3, so new and upgraded databases end up with the same columns.
    exec("CREATE TABLE proxies ("
         " entry TEXT PRIMARY KEY NOT NULL,"
         " state TEXT NOT NULL CHECK (state IN ('pending', 'published', 'withdrawn')),"
         " position BIGINT NOT NULL,"
         " added_at BIGINT NOT NULL,"
         " reports INTEGER NOT NULL DEFAULT 0 CHECK (reports >= 0))");
    exec("CREATE INDEX proxies_by_state ON proxies (state, position)");
    // OWNED BY ties the sequence to the column. "insert" and "publish" draw positions from it, so
    // positions rise across all servers without a max() scan.
    exec("CREATE SEQUENCE proxies_position OWNED BY proxies.position");
    // Every change that can alter the list tells the listening servers, whoever makes it (a server, a subcommand,
    // an edit by hand). Notifications are sent at commit, once per transaction.
    exec("CREATE FUNCTION tamberly_list_changed() RETURNS trigger LANGUAGE plpgsql AS"
         " $$BEGIN PERFORM pg_notify('tamberly_list', ''); RETURN NULL; END$$");
    // Fires once per statement, so a TRUNCATE or a bulk delete sends a single notification.
    exec("CREATE TRIGGER proxies_changed AFTER INSERT OR DELETE OR TRUNCATE ON proxies"
         " FOR EACH STATEMENT EXECUTE FUNCTION tamberly_list_changed()");
    // Fires per row, but only when state, position or entry changes. Updates that touch only the
    // check columns, such as "take", "ask" and "schedule", notify nobody.
    exec("CREATE TRIGGER proxies_updated AFTER UPDATE ON proxies FOR EACH ROW WHEN"
         " (OLD.state IS DISTINCT FROM NEW.state OR OLD.position IS DISTINCT FROM NEW.position"
         " OR OLD.entry IS DISTINCT FROM NEW.entry) EXECUTE FUNCTION tamberly_list_changed()");
    createTables();
    exec("CREATE TABLE tamberly_listserver (schema_version INTEGER NOT NULL)");
    // Written as 2 because addCheckState, which runs next, sets the version to 3.
    exec("INSERT INTO tamberly_listserver VALUES (2)");
    addCheckState();
    transaction.commit();
}

// Version 2 to 3: the check of each entry. No entry has a check due yet; the checking servers give them one.
void PostgresStore::addCheckState() {
    // The defaults make existing rows read as never checked: checked_at 0, check_ms -1, no
    // failures, not asked.
    exec("ALTER TABLE proxies ADD COLUMN check_due BIGINT, ADD COLUMN checked_at BIGINT NOT NULL DEFAULT 0,"
         " ADD COLUMN check_ms INTEGER NOT NULL DEFAULT -1, ADD COLUMN check_failures INTEGER NOT NULL DEFAULT 0,"
         " ADD COLUMN check_note TEXT NOT NULL DEFAULT '', ADD COLUMN check_asked BOOLEAN NOT NULL DEFAULT false");
    // Serves the due-time scan of "take"; the (state, check_due) index serves the search of
    // "unscheduled" for published rows that have no due time.
    exec("CREATE INDEX proxies_by_check_due ON proxies (check_due)");
    exec("CREATE INDEX proxies_by_state_check ON proxies (state, check_due)");
    exec("UPDATE tamberly_listserver SET schema_version = 3");
}

// What version 2 added to the first.
void PostgresStore::createTables() {
    // Keyed by (entry, reporter), so each reporter holds at most one live report per entry.
    exec("CREATE TABLE reports (entry TEXT NOT NULL, reporter TEXT NOT NULL, reported_at BIGINT NOT NULL,"
         " PRIMARY KEY (entry, reporter))");
}

// Version 1 to 2, in the opening transaction under the schema lock: the reporters' table, one row for each
// IPv4-mapped IPv6 entry and its IPv4 form, and the old report counts kept as made-up reporters.
void PostgresStore::upgradeFromFirstVersion() {
    createTables();
    // Only bracketed entries that start with ::ffff: are candidates; checkEntry then gives the
    // form each must have now.
    Result mapped(PQexec(m_conn, "SELECT entry FROM proxies WHERE entry LIKE '[::ffff:%'"));
    if (PQresultStatus(mapped.get()) != PGRES_TUPLES_OK)
        fail("cannot upgrade the schema", mapped.get());
    for (int row = 0; row < mapped.rows(); ++row) {
        const std::string old = mapped.text(row, 0);
        const auto check = checkEntry(old);
        // Entries that checkEntry rejects or leaves unchanged stay as they are.
        if (!check.ok || check.entry == old)
            continue;
        const char* values[] = {old.c_str(), check.entry.c_str()};
        // One statement does both cases. If the new form already exists, the old row is deleted;
        // otherwise the old row is renamed. The checks on gone and on $2 stop the rename from
        // running after the delete and from colliding with the primary key.
        Result merged(PQexecParams(m_conn,
                                   "WITH gone AS (DELETE FROM proxies WHERE entry = $1"
                                   " AND EXISTS (SELECT 1 FROM proxies WHERE entry = $2) RETURNING 1)"
                                   " UPDATE proxies SET entry = $2 WHERE entry = $1 AND NOT EXISTS (SELECT 1 FROM gone)"
                                   " AND NOT EXISTS (SELECT 1 FROM proxies WHERE entry = $2)",
                                   2, nullptr, values, nullptr, nullptr, 0));
        if (PQresultStatus(merged.get()) != PGRES_COMMAND_OK)
            fail("cannot upgrade the schema", merged.get());
    }
    // The made-up reports carry the upgrade time, so they expire once the report window has passed
    // after the upgrade.
    const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
    const std::string most = std::to_string(kMostLegacyReports);
    const char* values[] = {now.c_str(), most.c_str()};
    // One row per made-up reporter, named before-upgrade-1 up to the old count and capped at
    // kMostLegacyReports. A published entry with reports 3 gets three rows; one with 0 gets none,
    // because generate_series(1, 0) is empty. Pending and withdrawn entries get none.
    Result legacy(PQexecParams(m_conn,
                               "INSERT INTO reports (entry, reporter, reported_at)"
                               " SELECT p.entry, 'before-upgrade-' || n, $1::bigint FROM proxies p,"
                               " generate_series(1, least(p.reports, $2::integer)) n WHERE p.state = 'published'",
                               2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(legacy.get()) != PGRES_COMMAND_OK)
        fail("cannot upgrade the schema", legacy.get());
    exec("UPDATE tamberly_listserver SET schema_version = 2");
}

// True only when a row was inserted; a known entry changes no row. With verify the check is due at
// now; otherwise the row has no check due.
bool PostgresStore::insertNew(const std::string& entry, ProxyState state, std::int64_t now, bool verify) {
    return run("insert", {entry, stateName(state), std::to_string(now), verify ? "true" : "false"}).changed() > 0;
}

// Locks the row until the transaction ends, so concurrent adds, reports and checks of one entry
// run one after the other. Returns false, leaving state unchanged, when there is no such row.
bool PostgresStore::lockState(const std::string& entry, ProxyState& state) {
    const auto result = run("lock", {entry});
    if (result.rows() == 0)
        return false;
    state = stateFromName(result.text(0, 0));
    return true;
}

// A new entry waits as pending when moderation or verification is on, and is published at once
// otherwise. Known entries that are pending or published are left alone (AlreadyKnown). A
// withdrawn one starts over at the end of the list (Readded).
ProxyStore::AddResult PostgresStore::add(const std::string& entry, bool moderate, std::int64_t now, int maxPending,
                                         bool verify) {
    ensureConnected();
    const ProxyState fresh = moderate || verify ? ProxyState::Pending : ProxyState::Published;
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    if ((moderate || verify) && maxPending > 0) {
        // Only an entry that would start to wait counts against the cap: a new one, or a withdrawn one sent again.
        const auto known = run("state", {entry});
        // Entries already pending or published skip the cap, since adding them changes nothing.
        const bool wouldWait = known.rows() == 0 || known.text(0, 0) == stateName(ProxyState::Withdrawn);
        if (wouldWait) {
            // Held to the commit: the count and the insert of one server happen before another server counts.
            exec(kPendingLock);
            // The LIMIT makes the count stop at maxPending rows. With maxPending 50 and 50 entries
            // waiting, the count is 50 and the entry is refused, returning without a commit.
            if (run("pending", {std::to_string(maxPending)}).integer(0, 0) >= maxPending)
                return AddResult::TooManyPending;
        }
    }
    AddResult result = AddResult::AlreadyKnown;
    ProxyState state{};
    // The insert waits for one running elsewhere with the same entry; a row removed meanwhile is inserted again.
    while (true) {
        // A conflict makes insertNew return false, and lockState then waits for any other
        // transaction that holds the row.
        if (insertNew(entry, fresh, now, verify)) {
            result = AddResult::Added;
            break;
        }
        // No row here means the row that blocked the insert was deleted meanwhile, so the loop
        // inserts again.
        if (lockState(entry, state)) {
            if (state == ProxyState::Withdrawn) {
                // "publish" moves the entry to the end of the list, restarts its added time and
                // resets every check column, as for a new entry. Its old reports are cleared next.
                run("publish", {entry, stateName(fresh), std::to_string(now), verify ? "true" : "false"});
                run("clear", {entry});
                result = AddResult::Readded;
            }
            break;
        }
    }
    transaction.commit();
    return result;
}

// Counts one dead report from a distinct reporter within the window; enough distinct reporters
// withdraw the entry. Pending and unknown entries take no reports.
ProxyStore::ReportResult PostgresStore::report(const std::string& entry, const DeadReport& report) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    ProxyState state{};
    if (!lockState(entry, state) || state == ProxyState::Pending)
        return ReportResult::Unknown;
    if (state == ProxyState::Withdrawn)
        return ReportResult::AlreadyWithdrawn;
    // Reports at or before now - window are dropped first. With now 10000 and window 3600, a
    // report made at 6400 no longer counts.
    run("expire", {entry, std::to_string(report.now - report.window)});
    // A second report from the same reporter within the window hits the (entry, reporter) key and
    // changes nothing. The commit still keeps the expiry just done.
    if (run("reported", {entry, report.reporter, std::to_string(report.now)}).changed() == 0) {
        transaction.commit();
        return ReportResult::Repeated;
    }
    const auto reporters = run("reporters", {entry}).integer(0, 0);
    // With deadAfter 3, the third distinct reporter in the window brings the count to 3 and
    // withdraws the entry.
    const bool withdraw = reporters >= report.deadAfter;
    // The count is also stored in proxies.reports, so entries() shows it without reading the
    // reports table.
    run("mark",
        {entry, std::to_string(reporters), stateName(withdraw ? ProxyState::Withdrawn : ProxyState::Published)});
    // A withdrawn entry starts from no reports if it is ever added again.
    if (withdraw)
        run("clear", {entry});
    transaction.commit();
    return withdraw ? ReportResult::Withdrawn : ReportResult::Counted;
}

// The UPDATE itself tells whether the entry was pending or withdrawn: one changed row means
// Approved, and its reports are cleared. Otherwise a state lookup tells AlreadyPublished from
// Unknown. Approving keeps the entry's position and check columns.
ProxyStore::ApproveResult PostgresStore::approve(const std::string& entry) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    ApproveResult result = ApproveResult::Unknown;
    if (run("approve", {entry}).changed() > 0) {
        run("clear", {entry});
        result = ApproveResult::Approved;
    } else if (run("state", {entry}).rows() > 0) {
        result = ApproveResult::AlreadyPublished;
    }
    transaction.commit();
    return result;
}

// Deletes the entry and its reports, clearing reports even when no entry row existed. Returns
// whether a row was deleted.
bool PostgresStore::remove(const std::string& entry) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    const bool removed = run("remove", {entry}).changed() > 0;
    run("clear", {entry});
    transaction.commit();
    return removed;
}

// Imports all entries in one transaction, each published at once. New entries are inserted,
// withdrawn ones start over at the end, pending ones are published in place, and published ones
// are only counted. An entry listed twice is added the first time and counted as already published
// the second.
ProxyStore::ImportCount PostgresStore::importEntries(const std::vector<std::string>& entries, std::int64_t now) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    ImportCount count;
    const std::string when = std::to_string(now);
    for (const auto& entry : entries) {
        ProxyState state{};
        while (true) {
            if (insertNew(entry, ProxyState::Published, now)) {
                ++count.added;
                break;
            }
            // No row after a conflict means it was deleted meanwhile, so the insert is tried
            // again.
            if (!lockState(entry, state))
                continue;
            if (state == ProxyState::Published) {
                ++count.alreadyPublished;
            } else if (state == ProxyState::Withdrawn) {
                // Published directly with no check due, because "false" is passed as the verify
                // flag.
                run("publish", {entry, stateName(ProxyState::Published), when, "false"});
                run("clear", {entry});
                ++count.republished;
            } else {
                // A pending entry keeps its position and check columns; only its state changes.
                run("release", {entry});
                ++count.republished;
            }
            break;
        }
    }
    transaction.commit();
    return count;
}

// Returns the rows of one state in list order, by position. The column order of the "entries"
// statement matches the ProxyRecord fields filled here.
std::vector<ProxyRecord> PostgresStore::entries(ProxyState state) {
    ensureConnected();
    const auto result = run("entries", {stateName(state)});
    std::vector<ProxyRecord> records;
    records.reserve(static_cast<std::size_t>(result.rows()));
    for (int row = 0; row < result.rows(); ++row)
        records.push_back({result.text(row, 0), state, result.integer(row, 1), static_cast<int>(result.integer(row, 2)),
                           result.integer(row, 3), static_cast<long>(result.integer(row, 4)), result.text(row, 5)});
    return records;
}

// Claims up to limit due checks in one statement and pushes each due time forward by lease. A
// check that is never recorded comes due again after the lease: with now 1000 and lease 300, the
// row is due again at 1300. SKIP LOCKED gives servers taking at the same time different rows.
// Withdrawn entries and rows without a due time are never taken.
std::vector<std::string> PostgresStore::takeDueChecks(std::int64_t now, std::int64_t lease, int limit) {
    ensureConnected();
    const auto result = run("take", {std::to_string(now), std::to_string(lease), std::to_string(limit)});
    std::vector<std::string> taken;
    for (int row = 0; row < result.rows(); ++row)
        taken.push_back(result.text(row, 0));
    return taken;
}

// Applies one check result under the row lock. A success resets the run of failures to 0; a
// failure adds one. A failure withdraws the entry when it is pending, when it was asked for, or
// when failures reach withdrawAfter: with withdrawAfter 3 and two failures stored, the next
// failure withdraws it. A success publishes a pending entry only when check.publish is set;
// otherwise the entry stays pending.
ProxyStore::CheckOutcome PostgresStore::recordCheck(const std::string& entry, const CheckReport& check) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    const auto row = run("checked", {entry});
    if (row.rows() == 0)
        return CheckOutcome::Unknown;
    const ProxyState state = stateFromName(row.text(0, 0));
    // A result for a withdrawn entry is ignored, for example when a report withdrew it while the
    // check ran.
    if (state == ProxyState::Withdrawn)
        return CheckOutcome::Unknown;
    const auto failures = check.works ? 0 : row.integer(0, 1) + 1;
    // Booleans come back in text format as "t" or "f".
    const bool asked = row.text(0, 2) == "t";
    ProxyState next = state;
    CheckOutcome outcome = check.works ? CheckOutcome::Kept : CheckOutcome::Failed;
    if (check.works && state == ProxyState::Pending && check.publish) {
        next = ProxyState::Published;
        outcome = CheckOutcome::Published;
    } else if (!check.works && (state == ProxyState::Pending || asked || failures >= check.withdrawAfter)) {
        next = ProxyState::Withdrawn;
        outcome = CheckOutcome::Withdrawn;
    }
    // check_ms is -1 and the note is kept only on failure; on success the note is emptied. The
    // asked flag is always cleared. A withdrawn entry loses its due time and report count, so
    // "take" never picks it again.
    run("record", {entry, stateName(next), std::to_string(check.now), std::to_string(check.works ? check.ms : -1),
                   std::to_string(failures), check.works ? std::string() : check.note, std::to_string(check.nextDue)});
    if (next == ProxyState::Withdrawn)
        run("clear", {entry});
    transaction.commit();
    return outcome;
}

// Makes the check of a published entry due now and marks it asked, so a failing result withdraws
// it at once. Asking again before the result is recorded changes no row and gives Repeated.
ProxyStore::ReportResult PostgresStore::askForCheck(const std::string& entry, std::int64_t now) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    ProxyState state{};
    if (!lockState(entry, state) || state == ProxyState::Pending)
        return ReportResult::Unknown;
    if (state == ProxyState::Withdrawn)
        return ReportResult::AlreadyWithdrawn;
    const bool asked = run("ask", {entry, std::to_string(now)}).changed() > 0;
    transaction.commit();
    return asked ? ReportResult::Counted : ReportResult::Repeated;
}

// Gives published entries that have no due time one, spread over the period. These include rows
// left by an upgrade and entries approved or added without verification. At most limit rows are
// handled, and the return value says how many; a result equal to limit can mean more remain.
int PostgresStore::scheduleChecks(std::int64_t now, std::int64_t period, int limit) {
    ensureConnected();
    Transaction<PostgresStore> transaction(*this, "BEGIN");
    const auto unscheduled = run("unscheduled", {std::to_string(limit)});
    for (int row = 0; row < unscheduled.rows(); ++row) {
        const std::string entry = unscheduled.text(row, 0);
        // The offset depends only on the entry, so the checks spread over the period instead of
        // all coming due at now.
        run("schedule", {entry, std::to_string(now + spreadOffset(entry, period))});
    }
    transaction.commit();
    return unscheduled.rows();
}

// Rebuilds the notification connection when needed, at most once per kFallbackEvery, and reports
// whether one is up. The "listening again" message is logged only for reconnects, because
// m_listenerReported is first set by the first success.
bool PostgresStore::listenerUsable() {
    if (m_listener && PQstatus(m_listener) == CONNECTION_OK)
        return true;
    if (m_listener) {
        PQfinish(m_listener);
        m_listener = nullptr;
        log("lost the PostgreSQL notification connection; checking the list every second until it is back");
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastListenAttempt < kFallbackEvery)
        return false;
    m_lastListenAttempt = now;
    std::string error;
    m_listener = connect(true, error);
    if (!m_listener)
        return false;
    if (m_listenerReported)
        log("listening for PostgreSQL notifications again");
    m_listenerReported = true;
    // A new listener missed whatever was committed while none was listening, so changedElsewhere
    // reports one change after it.
    m_listenerFresh = true;
    return true;
}

// Returns once the listener's socket has data or the timeout passes; changedElsewhere reads the
// notifications themselves. Without a listener it sleeps for the whole timeout.
void PostgresStore::waitForChange(std::chrono::milliseconds timeout) {
    if (!listenerUsable()) {
        std::this_thread::sleep_for(timeout);
        return;
    }
    pollfd watched{PQsocket(m_listener), POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(timeout.count()));
}

// True when the list may have changed through another session. With a listener, that means a
// notification from another backend. Without one, it returns true at most once per kFallbackEvery,
// standing in for notifications.
bool PostgresStore::changedElsewhere() {
    // Moves whatever has arrived on the socket into libpq, so PQnotifies below can return it.
    if (m_listener)
        PQconsumeInput(m_listener); // a dropped connection shows in its status
    if (!listenerUsable()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastFallback < kFallbackEvery)
            return false;
        m_lastFallback = now;
        return true;
    }
    // Whatever happened while nobody listened is unknown: check once.
    bool changed = m_listenerFresh;
    m_listenerFresh = false;
    while (PGnotify* notify = PQnotifies(m_listener)) {
        // Notifications sent by this store's own working connection are skipped. m_backendPid is
        // read through load() because reconnects update it.
        if (notify->be_pid != m_backendPid.load())
            changed = true;
        PQfreemem(notify);
    }
    return changed;
}

} // namespace tamberly
