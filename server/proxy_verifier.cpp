// SPDX-License-Identifier: GPL-3.0-or-later
#include "proxy_verifier.h"

#include "core/proxy_entry.h"
#include "entry.h"
#include "ip_address.h"
#include "list_service.h"
#include "net/check_page.h"
#include "net/proxy_check.h"
#include "proxy_store.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <future>
#include <thread>

namespace tamberly {
namespace {

// How long run() sleeps between rounds when no check was due, unless wake() or stop() ends the
// wait sooner.
constexpr auto kIdleWait = std::chrono::milliseconds(500);

// Wall-clock seconds, the unit of report.now, report.nextDue and the lease passed to
// takeDueChecks.
std::int64_t systemTime() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string withPort(const IpAddress& address, std::string_view port) {
    return (address.v4 ? address.text() : "[" + address.text() + "]") + ":" + std::string(port);
}

} // namespace

// An address literal is judged on its own. A name must first pass the list's entry policy and is
// then resolved. Every address it yields is judged: the first allowed one becomes the target, and
// any refused one refuses the whole entry.
PinnedEntry pinEntry(const std::string& entry, bool allowPrivate) {
    const HostPortSplit split = splitHostPort(entry);
    if (!split.why.empty())
        return {{}, "not an entry in stored form"};
    // A literal needs no look-up: its single address, if allowed, is the target.
    if (const auto literal = parseIpAddress(split.host)) {
        const std::string target = withPort(*literal, split.port);
        const std::string fault = addressFault(*literal, allowPrivate, AddressUse::Check);
        return fault.empty() ? PinnedEntry{target, {}} : PinnedEntry{{}, "not checked: " + fault};
    }
    // Tested before resolving, so that a name the list refuses outright never reaches the
    // resolver.
    if (const std::string fault = listPolicyFault(entry, allowPrivate); !fault.empty())
        return {{}, "not checked: " + fault};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string host(split.host);
    // No service is given, because the port comes from the entry through withPort. This call
    // blocks, which is why checkDue runs it on a detached thread.
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found)
            ::freeaddrinfo(found);
        return {{}, "the name " + host + " does not resolve"};
    }
    PinnedEntry pinned;
    for (const addrinfo* at = found; at; at = at->ai_next) {
        // NI_NUMERICHOST turns each resolved address back into text, so it goes through the same
        // parseIpAddress and addressFault path as a literal host.
        char text[NI_MAXHOST] = "";
        if (::getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const auto address = parseIpAddress(text);
        if (!address)
            continue;
        const std::string target = withPort(*address, split.port);
        // Every address counts: a name that also leads into a private network is not checked at all.
        if (const std::string fault = addressFault(*address, allowPrivate, AddressUse::Check); !fault.empty()) {
            pinned = {{}, "not checked: " + host + " resolves to " + address->text() + ", " + fault};
            break;
        }
        if (pinned.target.empty())
            pinned.target = target;
    }
    ::freeaddrinfo(found);
    // Every record was skipped as unreadable, so the name counts as unresolved.
    if (pinned.target.empty() && pinned.refusal.empty())
        pinned.refusal = "the name " + host + " does not resolve";
    // checkDue tells a refused entry only by its empty target.
    if (!pinned.refusal.empty())
        pinned.target.clear();
    return pinned;
}

// Where the names of one round land as they resolve; shared with resolver threads that may outlast the round.
struct ProxyVerifier::Resolved {
    std::mutex mutex;
    std::condition_variable wake;
    // Pairs of an index into the round's taken list and that entry's result. Resolver threads
    // append to it, and checkDue swaps it out whole, so each result is consumed once.
    std::vector<std::pair<std::size_t, PinnedEntry>> pins;
    // Set by stop() to end checkDue's wait. Threads that finish afterwards only append to pins
    // that nobody reads.
    bool stopping = false;
};

ProxyVerifier::ProxyVerifier(ListService& service, VerifyOptions options, std::function<void(const std::string&)> log)
    : m_service(service), m_options(std::move(options)), m_log(std::move(log)) {
    m_limits.timeLimit = m_options.timeLimit;
    m_limits.atOnce = m_options.atOnce;
    // The page is this server's own: each check carries a token that the page echoes.
    m_page = TestPage{m_options.publicUrl + std::string(kCheckPagePath), std::string(kCheckPageText), {}, {}};
}

ProxyVerifier::~ProxyVerifier() = default;

void ProxyVerifier::run() {
    std::string lastError;
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        bool busy = false;
        try {
            busy = checkDue();
            lastError.clear();
        } catch (const std::exception& error) {
            // Told once, not every round, while the database or the test page stays out of reach.
            if (error.what() != lastError)
                m_log(std::string("proxy check: ") + error.what());
            lastError = error.what();
        }
        if (busy)
            continue;
        std::unique_lock lock(m_mutex);
        // The predicate returns at once when wake() came during a round, so that request is not
        // lost. Resetting m_woken afterwards makes one wake serve one wait.
        m_wake.wait_for(lock, kIdleWait, [this] { return m_stopping || m_woken; });
        m_woken = false;
    }
}

void ProxyVerifier::stop() {
    std::shared_ptr<Resolved> resolving;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Cancelling under the same lock that checkBatch registers under means a check is either
        // cancelled here or sees m_stopping before it starts.
        for (ProxyCheck* check : m_running)
            check->cancel();
        // Copied out, so the round's state stays alive while it is signalled without m_mutex held,
        // even if checkDue resets m_resolving meanwhile.
        resolving = m_resolving;
    }
    m_wake.notify_all();
    if (resolving) {
        {
            std::lock_guard lock(resolving->mutex);
            resolving->stopping = true;
        }
        resolving->wake.notify_all();
    }
}

void ProxyVerifier::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void ProxyVerifier::record(const std::string& entry, CheckReport report) {
    // Serialises reports coming from several concurrent checkBatch tasks and from the checkDue
    // thread.
    std::lock_guard lock(m_recordMutex);
    const std::int64_t done = systemTime();
    report.now = done;
    // With recheck 3600 and done 1000, nextDue is 4600. Under moderation publish is false, so a
    // working entry still waits for approval.
    report.nextDue = done + m_options.recheck;
    report.publish = !m_options.moderate;
    if (m_service.recordCheck(entry, report))
        m_log("withdrew " + entry + ": " + report.note);
}

std::string ProxyVerifier::checkBatch(const std::vector<std::string>& taken, const std::vector<std::size_t>& indexes,
                                      const std::vector<std::string>& targets) {
    ProxyCheck check(m_page, m_limits);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return {};
        // The pointer is to a local, so it is erased under the lock before check goes out of
        // scope.
        m_running.push_back(&check);
    }
    const auto outcome = check.run(targets);
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_running, &check);
    }
    // Cancelled entries get no report and are taken again once their lease runs out.
    if (outcome.cancelled)
        return {};
    if (!outcome.ok) // the test page itself is out of reach: no entry is to blame; tried again after the lease
        return "no proxy checked: the check page is out of reach (see --public-url): " + outcome.error;
    // outcome.results follows the order of targets, and indexes[k] maps the k-th target back to
    // its entry in taken.
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const CheckResult& result = outcome.results[k];
        CheckReport report;
        report.works = result.verdict == Verdict::Works;
        report.ms = result.totalMs;
        report.note = verdictText(result.verdict);
        record(taken[indexes[k]], std::move(report));
    }
    return {};
}

bool ProxyVerifier::checkDue() {
    const std::int64_t now = systemTime();
    // Long enough for a whole round of checks; a server that dies holding entries leaves them to the others then.
    const std::int64_t lease = std::max<std::int64_t>(60, 4 * m_options.timeLimit.count() / 1000);
    const auto taken = m_service.takeDueChecks(now, lease, m_options.atOnce, m_options.recheck);
    if (taken.empty())
        return false;

    // Names resolve side by side, each on a thread of its own that is left behind if its name server never
    // answers: a look-up cannot be abandoned, and it must hold up neither its round nor the other entries.
    auto resolved = std::make_shared<Resolved>();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        // Published so that stop() can end the wait below.
        m_resolving = resolved;
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // Each thread holds its own shared_ptr and a copy of its entry. A look-up left hanging
        // past the round therefore keeps only this state alive and touches no member of the
        // verifier.
        std::thread([resolved, i, entry = taken[i], allowPrivate = m_options.allowPrivateEntries] {
            PinnedEntry pinned = pinEntry(entry, allowPrivate);
            {
                std::lock_guard lock(resolved->mutex);
                resolved->pins.emplace_back(i, std::move(pinned));
            }
            resolved->wake.notify_all();
        }).detach();
    }

    // Each entry is checked as soon as its name is known, beside the checks already under way.
    const auto deadline = std::chrono::steady_clock::now() + kNameDeadline;
    std::vector<bool> settled(taken.size(), false);
    std::size_t left = taken.size();
    std::vector<std::future<std::string>> checks;
    bool stopping = false;
    while (left > 0 && !stopping) {
        std::vector<std::pair<std::size_t, PinnedEntry>> ready;
        {
            std::unique_lock lock(resolved->mutex);
            resolved->wake.wait_until(lock, deadline, [&] { return resolved->stopping || !resolved->pins.empty(); });
            stopping = resolved->stopping;
            ready.swap(resolved->pins);
        }
        if (stopping)
            break;
        if (ready.empty()) { // the deadline passed: the names still out do not resolve
            // Unsettled entries are recorded with a note such as "the name … does not resolve
            // within 5 s".
            for (std::size_t i = 0; i < taken.size(); ++i) {
                if (settled[i])
                    continue;
                CheckReport report;
                report.note = "the name " + std::string(splitHostPort(taken[i]).host) + " does not resolve within " +
                              std::to_string(kNameDeadline.count()) + " s";
                record(taken[i], std::move(report));
            }
            break;
        }
        std::vector<std::size_t> indexes;
        std::vector<std::string> targets;
        // Each result settles its entry once. A refusal is recorded at once with its reason and
        // never reaches a check.
        for (auto& [i, pinned] : ready) {
            settled[i] = true;
            --left;
            if (pinned.target.empty()) {
                CheckReport report;
                report.note = pinned.refusal;
                record(taken[i], std::move(report));
                continue;
            }
            indexes.push_back(i);
            targets.push_back(std::move(pinned.target));
        }
        // The batch runs on its own task so this loop keeps collecting names. taken is captured by
        // reference, which holds because every future is waited on below before checkDue returns.
        if (!targets.empty())
            checks.push_back(std::async(
                std::launch::async, [this, &taken, indexes, targets] { return checkBatch(taken, indexes, targets); }));
    }
    std::string fault;
    // get() waits for every batch, even after a stop, and keeps the first non-empty fault.
    for (auto& check : checks) {
        const std::string why = check.get();
        if (fault.empty())
            fault = why;
    }
    {
        std::lock_guard lock(m_mutex);
        // Cleared so that a later stop() no longer signals a finished round.
        m_resolving.reset();
    }
    if (!fault.empty())
        throw std::runtime_error(fault);
    // False after a stop, so run() does not start another round at once.
    return !stopping;
}

} // namespace tamberly
