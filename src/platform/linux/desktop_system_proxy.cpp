// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktop_system_proxy.h"

#include "platform/launcher.h"
#include "platform/linux/bounded_call.h"
#include "platform/linux/desktop_proxy_page.h"
#include "platform/linux/desktop_session.h"
#include "platform/linux/gnome_proxy_setting.h"
#include "platform/linux/kde_proxy_setting.h"
#include "text/ascii_text.h"

#include <cstdlib>

#include <sys/stat.h>

namespace tamberly {
namespace {

// Serves both as the record's name in places() and as its backend name in each outcome, so the two
// lists name it alike.
constexpr const char* kRecordName = "registry.reg";
constexpr const char* kGnomeName = "GNOME proxy setting (org.gnome.system.proxy)";

// Any stat failure, including denied search permission on a folder, counts as missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Rounds to the nearest tenth, half up, and drops a zero tenth. 3000 ms gives tenths (3000+50)/100
// = 30, so "3 s"; 1250 ms gives 13, so "1.3 s"; 1249 ms gives 12, so "1.2 s".
std::string seconds(std::chrono::milliseconds limit) {
    const auto tenths = (limit.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10)
        text.append(".").append(std::to_string(tenths % 10));
    return text.append(" s");
}

BackendOutcome failed(std::string name, std::string why) {
    return {std::move(name), BackendOutcome::State::Failed, std::move(why)};
}

} // namespace

// gnome is set unconditionally here, so options made by this call never leave the desktop alone.
// gnomeDesktop only decides how GNOME failures are reported and whether current() reads GNOME's
// setting.
DesktopProxyOptions DesktopProxyOptions::fromEnvironment() {
    DesktopProxyOptions options;
    for (const auto& desktop : currentDesktops()) {
        if (desktop == "gnome" || desktop == "x-cinnamon" || desktop == "cinnamon" || desktop == "mate" ||
            desktop == "budgie" || desktop == "unity" || desktop == "pantheon")
            options.gnomeDesktop = true;
        if (desktop == "kde")
            options.kdeDesktop = true;
    }
    // A MATE session whose XDG_CURRENT_DESKTOP lacks "mate" is still caught through
    // DESKTOP_SESSION.
    const char* session = std::getenv("DESKTOP_SESSION");
    if (session && lowerAscii(session) == "mate")
        options.gnomeDesktop = true;
    options.gnome = true;
    options.kioslavercPath = kde_proxy::defaultPath();
    // Off KDE, kioslaverc is written only when it already exists; it is never created on another
    // desktop.
    options.kde = options.kdeDesktop || exists(options.kioslavercPath);
    return options;
}

DesktopSystemProxy::DesktopSystemProxy(std::string recordPath, DesktopProxyOptions options, Launcher& launcher)
    : m_record(std::move(recordPath)), m_options(std::move(options)), m_launcher(launcher) {}

// Lists the places in the order apply() writes them, with the browser environment last.
std::vector<std::string> DesktopSystemProxy::places() const {
    std::vector<std::string> out = {kRecordName};
    if (m_options.gnome)
        out.emplace_back(std::string("the ") + kGnomeName + (m_options.gnomeDesktop ? "" : ", when installed"));
    if (m_options.kde)
        out.push_back("the KDE proxy setting (" + m_options.kioslavercPath + ")");
    out.emplace_back("the environment of the browser that Tamberly starts");
    return out;
}

// The record comes first. When it cannot be written, the outcome holds that one failure and
// neither desktop is touched. Otherwise each enabled desktop adds one entry, GNOME before KDE,
// whatever the other's result.
ApplyOutcome DesktopSystemProxy::apply(const ProxySetting& change) {
    ApplyOutcome outcome;
    if (std::string why = m_record.write(change); !why.empty()) {
        outcome.backends.push_back(failed(kRecordName, "The proxy setting could not be changed: " + why));
        return outcome;
    }
    outcome.backends.push_back({kRecordName, BackendOutcome::State::Written, {}});
    if (m_options.gnome)
        outcome.backends.push_back(applyGnome(change));
    if (m_options.kde)
        outcome.backends.push_back(applyKde(change));
    return outcome;
}

BackendOutcome DesktopSystemProxy::applyGnome(const ProxySetting& change) {
    const std::string name = std::string("the ") + kGnomeName;
    const std::string notChanged = std::string("The ") + kGnomeName + " could not be changed: ";
    // An earlier call that ran out of time still holds the flag. Another call on a hung bus would
    // only leave a second thread waiting, so the change is reported as failed at once.
    if (m_busBusy->load())
        return failed(name, notChanged + "the session bus has not answered an earlier change yet.");
    m_busBusy->store(true);
    // Everything the thread needs is copied in: it may finish after this call has given up on it.
    const auto answer = runBounded<gnome_proxy::Outcome>(
        [change, busy = m_busBusy] {
            gnome_proxy::Outcome outcome = gnome_proxy::write(change);
            // The worker clears the flag when write returns, even if this call has already stopped
            // waiting for it.
            busy->store(false);
            return outcome;
        },
        m_options.limit);
    // No answer means one of two things. Either the work never started (noThread says why, and the
    // flag, which no worker would clear, is reset here), or the limit passed, and the flag then
    // stays set until the worker ends.
    if (!answer.answer) {
        if (!answer.noThread.empty()) {
            m_busBusy->store(false);
            return failed(name, notChanged + answer.noThread + ".");
        }
        return failed(name, notChanged + "the session bus did not answer within " + seconds(m_options.limit) + ".");
    }
    const gnome_proxy::Outcome& outcome = *answer.answer;
    if (outcome.problem.empty())
        return {name, BackendOutcome::State::Written, {}};
    // Off a GNOME desktop a missing schema or bus only means there is no such setting to keep up to date.
    if (outcome.unavailable != gnome_proxy::Unavailable::None && !m_options.gnomeDesktop)
        return {name, BackendOutcome::State::NotPresent, {}};
    return failed(name, notChanged + outcome.problem + ".");
}

// Unlike GNOME's path, the file is written before the busy check, so a hung bus still lets
// kioslaverc change; only the signal is skipped and reported.
BackendOutcome DesktopSystemProxy::applyKde(const ProxySetting& change) {
    const std::string name = "the KDE proxy setting (" + m_options.kioslavercPath + ")";
    const std::string prefix = "The KDE proxy setting (" + m_options.kioslavercPath + ") ";
    // The file is edited here, at once; only the signal needs the bus, which may hang.
    if (std::string why = kde_proxy::write(m_options.kioslavercPath, change); !why.empty())
        return failed(name, prefix + "could not be changed: " + why + ".");
    const std::string notTold = prefix + "was written, but running KDE programs could not be told: ";
    if (m_busBusy->load())
        return failed(name, notTold + "the session bus has not answered an earlier change yet.");
    m_busBusy->store(true);
    // This follows the same bounded pattern as applyGnome: the worker holds its own copy of the
    // shared flag and clears it when the signal call returns.
    const auto answer = runBounded<std::string>(
        [busy = m_busBusy] {
            std::string why = kde_proxy::notifyRunningPrograms();
            busy->store(false);
            return why;
        },
        m_options.limit);
    if (!answer.answer) {
        if (!answer.noThread.empty()) {
            m_busBusy->store(false);
            return failed(name, notTold + answer.noThread + ".");
        }
        return failed(name, notTold + "the session bus did not answer within " + seconds(m_options.limit) + ".");
    }
    // A non-empty string from the worker is its reason for failing to tell running programs.
    if (!answer.answer->empty())
        return failed(name, notTold + *answer.answer + ".");
    return {name, BackendOutcome::State::Written, {}};
}

// Any obstacle gives nullopt: a bus still busy, no thread, the limit passing, or any problem the
// read reports, a missing schema included. current() then falls back to the record.
std::optional<ProxySetting> DesktopSystemProxy::readGnome() {
    if (m_busBusy->load())
        return std::nullopt;
    m_busBusy->store(true);
    const auto answer = runBounded<gnome_proxy::Reading>(
        [busy = m_busBusy] {
            gnome_proxy::Reading reading = gnome_proxy::read();
            busy->store(false);
            return reading;
        },
        m_options.limit);
    // Only the no-thread case clears the flag here; after a timeout the worker clears it when the
    // read finally returns.
    if (!answer.noThread.empty())
        m_busBusy->store(false);
    if (!answer.answer || !answer.answer->outcome.problem.empty())
        return std::nullopt;
    return answer.answer->setting;
}

// The two checks exclude each other. On a session marked both KDE and GNOME only KDE's file is
// tried, and when it cannot be read the record answers, not GNOME's setting.
CurrentSetting DesktopSystemProxy::current() {
    if (m_options.kde && m_options.kdeDesktop) {
        if (auto setting = kde_proxy::read(m_options.kioslavercPath))
            return {std::move(setting), {}};
    } else if (m_options.gnome && m_options.gnomeDesktop) {
        if (auto setting = readGnome())
            return {std::move(setting), {}};
    }
    return m_record.read();
}

// Refuses when neither desktop setting is written, so the page is not opened for a desktop that is
// left alone.
bool DesktopSystemProxy::openSettingsPage() {
    if (m_options.leavesDesktopAlone())
        return false;
    const std::vector<std::string> command = desktopProxyPageCommand();
    if (command.empty())
        return false;
    // The first word is the program and the rest are its arguments. True means only that the
    // launcher reported no error.
    return m_launcher.launch(command.front(), {command.begin() + 1, command.end()}, {}) == LaunchError::None;
}

} // namespace tamberly
