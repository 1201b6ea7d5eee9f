// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/proxy_watch.h"

#include "commands/check_results.h"
#include "commands/proxy_commands.h"
#include "commands/view.h"
#include "core/settings.h"
#include "platform/system_proxy.h"
#include "platform/watch_timer.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tamberly {
namespace {

// Formats a latency for the status line and the tool tip: 230 gives "230 ms".
std::string milliseconds(long ms) {
    return std::to_string(ms) + " ms";
}

} // namespace

// Each flag is on only for the exact text "1". Interval is taken only as one to six digits, which
// keeps std::stol in range, and is raised to kMinInterval: "5" gives 15 s. Anything else, such as
// "-5", "1m" or seven digits, leaves the default 60 s.
WatchOptions WatchOptions::read(const Settings& settings) {
    const auto flag = [&settings](const char* key) { return settings.value("Watch", key) == "1"; };
    WatchOptions options;
    options.enabled = flag("Enabled");
    options.keepAnonymity = flag("KeepAnonymity");
    options.direct = flag("Direct");
    options.report = flag("Report");
    const std::string interval = settings.value("Watch", "Interval");
    if (!interval.empty() && interval.size() <= 6 && interval.find_first_not_of("0123456789") == std::string::npos)
        options.interval = std::max(kMinInterval, std::chrono::seconds(std::stol(interval)));
    return options;
}

ProxyWatch::ProxyWatch(View& view, SystemProxy& proxy, ProxyCommands& commands, const CheckResults& kept,
                       Settings& settings, WatchTimer& timer, ProxyProbe& probe,
                       std::function<void(const std::string&)> report)
    : m_view(view), m_proxy(proxy), m_commands(commands), m_kept(kept), m_settings(settings), m_timer(timer),
      m_probe(probe), m_report(std::move(report)) {}

// Reads the settings anew at each call rather than m_options, so a change made since the last step
// shows at once.
bool ProxyWatch::enabled() const {
    return WatchOptions::read(m_settings).enabled;
}

void ProxyWatch::startUp(const std::optional<std::string>& entry) {
    m_options = WatchOptions::read(m_settings);
    if (!m_options.enabled)
        return;
    // Paused rather than Off, because proxyChanged returns at once while the state is Off.
    m_state = State::Paused;
    if (entry)
        proxyChanged(entry);
    else
        showTip();
}

void ProxyWatch::proxyChanged(const std::optional<std::string>& entry) {
    if (m_state == State::Off)
        return;
    // Cancelling first keeps the report of a probe still under way from reaching probed for the
    // entry that is no longer watched. m_failedAt is kept, so a failed entry's rest spans proxy
    // changes.
    m_probe.cancel();
    m_timer.disarm();
    m_timeouts = 0;
    m_saidOutside = false;
    m_saidNothing = false;
    m_backOffStep = 0;
    m_latencyMs = -1;
    m_watched = entry;
    if (!entry) {
        // Never a probe while the proxy is off: the next proxy put in force starts watching again.
        m_state = State::Paused;
        m_servers.reset();
        // Appends to the command's own status text rather than replacing it, e.g. kProxyOffText
        // followed by the paused note.
        const std::string said = m_view.statusText();
        status((said.empty() ? "" : said + " ") + "Watching paused until a proxy is put in force.");
        showTip();
        return;
    }
    // The servers Tamberly wrote; changedOutside compares the system setting with them.
    m_servers = parseProxyServers(*entry).servers;
    m_state = State::Waiting;
    showTip();
    probeNow();
}

void ProxyWatch::setEnabled(bool on, const std::optional<std::string>& inForce) {
    // A non-empty result is why the setting could not be written; then nothing changes, not even
    // the watching state.
    if (const std::string why = m_settings.setValue("Watch", "Enabled", on ? "1" : "0"); !why.empty()) {
        status("Keep me on a working proxy is unchanged: " + why);
        return;
    }
    if (!on) {
        stop();
        status("No longer watching the proxy in force.");
        return;
    }
    m_options = WatchOptions::read(m_settings);
    m_state = State::Paused;
    if (inForce) {
        status("Watching " + *inForce + ": one probe every " + std::to_string(m_options.interval.count()) + " s.");
        proxyChanged(inForce);
    } else {
        status("Watching starts when a proxy is put in force.");
        showTip();
    }
}

void ProxyWatch::stop() {
    m_probe.cancel();
    m_timer.disarm();
    m_state = State::Off;
    m_watched.reset();
    showTip();
}

// m_due lets fired tell a timer that came late, after the computer slept, from one on time.
void ProxyWatch::arm(std::chrono::milliseconds delay) {
    m_due = m_timer.now() + delay;
    m_timer.arm(delay, [this] { fired(); });
}

void ProxyWatch::fired() {
    // A hand-made change of prefs.ini counts from the watcher's next step on, as from a command's.
    m_settings.reload();
    m_options = WatchOptions::read(m_settings);
    if (!m_options.enabled) {
        stop();
        return;
    }
    // Due at 60000 ms and fired at 100000 ms is 40 s late, beyond the 30 s slack, so a later
    // network failure is put down to waking. The flag clears once a direct fetch answers.
    if (m_timer.now() - m_due > kSleepSlack)
        m_waking = true;
    // In any other state the firing does nothing.
    if (m_state == State::BackingOff)
        search(true);
    else if (m_state == State::Waiting || m_state == State::Outside)
        probeNow();
}

bool ProxyWatch::changedOutside() {
    const CurrentSetting current = m_proxy.current();
    // A setting that cannot be read is no sign of a change.
    if (!current.setting)
        return false;
    const ProxySetting& setting = *current.setting;
    // With servers recorded, ours means manual mode with the same servers. After the Direct
    // fallback reset them, ours means the proxy is off.
    const bool ours =
        m_servers ? setting.mode == ProxyMode::Manual && setting.servers == m_servers : setting.mode == ProxyMode::Off;
    if (ours) {
        m_saidOutside = false;
        return false;
    }
    // The outside notice is said once per spell; it is said again only after the setting has been
    // Tamberly's in between.
    if (!m_saidOutside) {
        m_saidOutside = true;
        status("Watching paused: the proxy setting was changed outside Tamberly, which leaves it as it is.");
    }
    m_state = State::Outside;
    showTip();
    return true;
}

void ProxyWatch::probeNow() {
    // With nothing watched, no probe runs and no timer is armed, so watching stays idle until
    // proxyChanged.
    if (!m_watched)
        return;
    if (changedOutside()) {
        // Looked at again each interval, without a probe: watching goes on once the setting is Tamberly's again.
        arm(m_options.interval);
        return;
    }
    m_state = State::Probing;
    m_probe.probe({*m_watched}, kProbeTimeLimit, [this](ProbeReport report) { probed(report); });
}

void ProxyWatch::probed(const ProbeReport& report) {
    // A failed direct fetch blames the network, not the proxy, so it never counts towards a
    // switch.
    if (report.direct != ProbeReport::Direct::Answers)
        return networkDown(report);
    m_waking = false;
    // No result at all counts as a failure, since a default ProbeResult has the verdict Failed.
    const ProbeResult result = report.results.empty() ? ProbeResult{} : report.results.front();
    switch (result.verdict) {
    case ProbeResult::Verdict::Works:
        m_timeouts = 0;
        m_latencyMs = result.latencyMs;
        m_state = State::Waiting;
        showTip();
        arm(m_options.interval);
        return;
    case ProbeResult::Verdict::TimedOut:
        // One time-out may be a lost packet; a second one at once is not.
        if (++m_timeouts < 2)
            return probeNow();
        return failed();
    default:
        return failed();
    }
}

void ProxyWatch::networkDown(const ProbeReport& report) {
    // A time-out from before the outage is forgotten. The state goes to Waiting even mid-search,
    // so the retry 15 s later probes the watched entry again rather than resuming the search.
    m_timeouts = 0;
    m_state = State::Waiting;
    std::string which;
    if (m_waking)
        which = "waiting for the network since the computer woke";
    else if (report.direct == ProbeReport::Direct::NetworkDown)
        which = "the network is down";
    else
        which = (m_settings.value("Check", "URL").empty() ? "the list server" : "the test page's server") +
                std::string(" does not answer");
    status("Watching: " + which + " (" + report.why + "); no switch.");
    arm(kNetworkRetry);
}

void ProxyWatch::failed() {
    // Only reached from probed, after probeNow checked that an entry is watched.
    const std::string entry = *m_watched;
    m_timeouts = 0;
    // Its last time no longer stands.
    m_latencyMs = -1;
    // Starts the entry's kFailedRest, so no search of the next 10 minutes chooses it.
    m_failedAt[entry] = m_timer.now();
    m_failedEntry = entry;
    const KeptResult* kept = m_kept.find(entry);
    // The failed entry's grade from the last check; Unknown turns off the KeepAnonymity filter in
    // searched.
    m_failedAnonymity = kept ? kept->anonymity : Anonymity::Unknown;
    if (m_options.report && m_report)
        m_report(entry);
    m_backOffStep = 0;
    search(true);
}

bool ProxyWatch::resting(const std::string& entry) const {
    const auto it = m_failedAt.find(entry);
    // Failed at minute 0: resting at minute 9, chosen again from minute 10.
    return it != m_failedAt.end() && m_timer.now() - it->second < kFailedRest;
}

// Searches in two rounds: first the rows that worked in the last check, then every other row.
// Resting entries, rows that are no proxy address and duplicates are left out.
void ProxyWatch::search(bool workingFirst) {
    std::vector<std::string> candidates;
    std::set<std::string> seen;
    const auto add = [&](std::string entry) {
        if (!resting(entry) && isProxyAddress(entry) && seen.insert(entry).second)
            candidates.push_back(std::move(entry));
    };
    const std::vector<int> working = m_kept.workingRows(m_view);
    if (workingFirst) {
        for (const int row : working)
            add(m_view.entry(row));
    } else {
        // The rest: what the first round held is not asked twice.
        for (const int row : working)
            seen.insert(m_view.entry(row));
        const int count = m_view.entryCount();
        for (int row = 0; row < count; ++row)
            add(m_view.entry(row));
    }
    // An empty first round goes straight on to the second; an empty second ends in nothingWorks
    // without a probe.
    if (candidates.empty())
        return workingFirst ? search(false) : nothingWorks();
    m_state = State::Searching;
    m_probe.probe(candidates, kProbeTimeLimit,
                  [this, candidates, workingFirst](ProbeReport report) { searched(report, candidates, workingFirst); });
}

void ProxyWatch::searched(const ProbeReport& report, const std::vector<std::string>& candidates, bool workingFirst) {
    if (report.direct != ProbeReport::Direct::Answers)
        return networkDown(report);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size() && i < report.results.size(); ++i) {
        const ProbeResult& result = report.results[i];
        if (result.verdict != ProbeResult::Verdict::Works)
            continue;
        // The grade is the better of the fresh and the kept one, compared in Anonymity's enum
        // order; a candidate graded below the failed entry is skipped.
        if (m_options.keepAnonymity && m_failedAnonymity != Anonymity::Unknown) {
            const KeptResult* kept = m_kept.find(candidates[i]);
            const Anonymity grade = std::max(result.anonymity, kept ? kept->anonymity : Anonymity::Unknown);
            if (grade < m_failedAnonymity)
                continue;
        }
        // Strict less-than keeps the earlier candidate on a tie, so the first round keeps the
        // working rows' order.
        if (!best || result.latencyMs < report.results[*best].latencyMs)
            best = i;
    }
    if (best)
        return switchTo(candidates[*best], report.results[*best].latencyMs);
    if (workingFirst)
        return search(false);
    nothingWorks();
}

void ProxyWatch::switchTo(const std::string& entry, long latencyMs) {
    // Looked at again before writing, so a setting the user made while the search ran is never
    // overwritten.
    if (changedOutside()) {
        arm(m_options.interval);
        return;
    }
    // The failed entry itself can win once its rest is over: back-off searches come at minutes 1,
    // 3, 7 and 15 after the failure, and the one at 15 may find it answering again.
    const std::string text = m_failedEntry == entry ? entry + " answers again (" + milliseconds(latencyMs) + ")"
                                                    : m_failedEntry + " stopped answering; now using " + entry + " (" +
                                                          milliseconds(latencyMs) + ")";
    if (!m_commands.putInForce(entry, text)) {
        // Told already; the next search may do better.
        m_state = State::BackingOff;
        arm(std::chrono::minutes(1));
        return;
    }
    // The status line already holds the text through putInForce; the notification reaches a user
    // whose window is hidden.
    m_view.notify(text);
    m_watched = entry;
    m_servers = parseProxyServers(entry).servers;
    m_latencyMs = latencyMs;
    m_timeouts = 0;
    m_saidNothing = false;
    m_backOffStep = 0;
    m_state = State::Waiting;
    showTip();
    arm(m_options.interval);
}

void ProxyWatch::nothingWorks() {
    // Said once per outage; a switch or a proxy change clears the flag.
    if (!m_saidNothing) {
        m_saidNothing = true;
        std::string text = m_failedEntry + " stopped answering, and no other proxy of the list works";
        // Direct fallback only while Tamberly's proxy is still on and switching off succeeded;
        // resetting m_servers makes changedOutside expect the proxy off, and the tip reads "no
        // proxy".
        if (m_options.direct && m_servers && m_commands.switchOff()) {
            // Tamberly's own setting now: off, until a proxy that works is found.
            m_servers.reset();
            text += "; the proxy is off until one does.";
        } else {
            text += "; it stays in force.";
        }
        status(text);
        m_view.notify(text);
    }
    m_state = State::BackingOff;
    // Steps 0 to 3 wait 1, 2, 4 and 8 minutes; from step 4 on the shift gives 16, capped at 15.
    // Capping the step at 4 keeps the shift small.
    const auto wait =
        std::min<std::chrono::minutes>(std::chrono::minutes(1 << std::min(m_backOffStep, 4)), kLongestBackOff);
    ++m_backOffStep;
    showTip();
    arm(wait);
}

void ProxyWatch::showTip() {
    if (m_state == State::Off) {
        // An empty tip gives the icon its own tool tip.
        m_view.showWatchTip({});
        return;
    }
    if (!m_watched || m_state == State::Paused || m_state == State::Outside) {
        m_view.showWatchTip("Tamberly: watching paused");
        return;
    }
    std::string tip = "Tamberly: " + (m_servers ? *m_watched : std::string("no proxy"));
    // The latency is shown only once a probe measured it and a proxy of Tamberly's is on.
    if (m_latencyMs >= 0 && m_servers)
        tip += " (" + milliseconds(m_latencyMs) + ")";
    m_view.showWatchTip(tip);
}

void ProxyWatch::status(const std::string& text) {
    m_view.setStatus(text);
}

} // namespace tamberly
