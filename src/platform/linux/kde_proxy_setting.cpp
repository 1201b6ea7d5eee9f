// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/kde_proxy_setting.h"

#include "core/file_store.h"
#include "platform/linux/gio_library.h"
#include "platform/linux/held_proxy_entry.h"
#include "platform/linux/kde_config_lock.h"
#include "platform/linux/user_paths.h"
#include "text/ascii_text.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace tamberly::kde_proxy {
namespace {

// The group header is matched against the whole trimmed line, case and all, so a header with any
// other text on its line counts as another group.
constexpr const char* kGroup = "[Proxy Settings]";
constexpr const char* kScriptKey = "Proxy Config Script";
// This bypass list goes in only when servers are written and the group has no NoProxyFor of its
// own.
constexpr const char* kLocalHosts = "localhost,127.0.0.1,::1";
// Carriage return is among the blanks, so a file saved with CRLF line ends gives the same keys and
// values.
constexpr std::string_view kLineBlanks = " \t\r";
// KDE's programs hold their lock for the milliseconds of a write; one held longer is a program stuck in its write.
constexpr std::chrono::milliseconds kLockWait{3000};

// Splits at '\n' and drops the separators; a final newline yields no empty last line, so
// "a\n\nb\n" gives "a", "", "b", and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The key of a "key=value" line ("key[$e]" and localised "key[de]" count as key); empty for other lines.
std::string keyOf(const std::string& line) {
    const std::string t(trim(line, kLineBlanks));
    if (t.empty() || t[0] == '#' || t[0] == '[')
        return {};
    const auto equals = t.find('=');
    if (equals == std::string::npos)
        return {};
    // Example: the key part "Proxy Config Script[$e]" is cut at its '[' and gives "Proxy Config
    // Script".
    std::string key(trim(t.substr(0, equals), kLineBlanks));
    if (const auto bracket = key.find('['); bracket != std::string::npos)
        key = key.substr(0, bracket);
    return key;
}

// "http://HOST PORT" as KDE's own page writes it; KIO and Chromium also read "http://HOST:PORT".
std::string proxyUrl(const char* scheme, const std::optional<ProxyEntry>& proxy) {
    // With no entry the value is empty, so write still puts the key in the group, with nothing
    // after "=".
    if (!proxy)
        return {};
    const bool v6 = proxy->host.find(':') != std::string::npos;
    return std::string(scheme) + "://" + (v6 ? "[" + proxy->host + "]" : proxy->host) + " " +
           std::to_string(proxy->port);
}

std::optional<ProxyEntry> parseProxyUrl(std::string value, ProxyScheme scheme) {
    value = std::string(trim(value, kLineBlanks));
    // The scheme in the text is dropped; the scheme argument alone decides the entry's scheme.
    if (const auto separator = value.find("://"); separator != std::string::npos)
        value = value.substr(separator + 3);
    if (value.empty())
        return std::nullopt;
    std::string portText;
    // A blank splits off the port in KDE's own form; otherwise the last colon does, unless it lies
    // inside brackets: "[::1]:8080" splits after "]" into "[::1]" and "8080", while a bare "[::1]"
    // keeps its colons and gets no port.
    if (const auto blank = value.rfind(' '); blank != std::string::npos) {
        portText = std::string(trim(value.substr(blank + 1), kLineBlanks));
        value = std::string(trim(value.substr(0, blank), kLineBlanks));
    } else if (const auto colon = value.rfind(':');
               colon != std::string::npos && (value[0] != '[' || value.rfind(']') < colon)) {
        portText = value.substr(colon + 1);
        value = value.substr(0, colon);
    }
    if (value.size() > 1 && value.front() == '[' && value.back() == ']')
        value = value.substr(1, value.size() - 2);
    // Anything from the first slash on is dropped from the host.
    if (const auto slash = value.find('/'); slash != std::string::npos)
        value = value.substr(0, slash);
    // Without port text std::atol reads 0; what that port makes of the entry is left to
    // heldProxyEntry.
    return heldProxyEntry(value, std::atol(portText.c_str()), scheme);
}

// KDE's numbers: 1 manual, 2 a script address, 3 detection (automatic with no address), 0 off.
int proxyType(const ProxySetting& change) {
    switch (change.mode) {
    case ProxyMode::Manual:
        return 1;
    case ProxyMode::Automatic:
        return change.autoConfigUrl.empty() ? 3 : 2;
    case ProxyMode::Off:
        break;
    }
    return 0;
}

// Joined with commas and no spaces: "a" and "b" give "a,b", and an empty list gives the empty
// text.
std::string joined(const std::vector<std::string>& hosts) {
    std::string out;
    for (const auto& host : hosts)
        out += (out.empty() ? "" : ",") + host;
    return out;
}

// Blank and empty entries are dropped, so " a, ,b" gives "a" and "b".
std::vector<std::string> hostList(std::string_view value) {
    std::vector<std::string> hosts;
    for (const std::string_view host : splitList(value, ','))
        if (const std::string_view bare = trim(host, kLineBlanks); !bare.empty())
            hosts.emplace_back(bare);
    return hosts;
}

// Same proxies, protocol by protocol, whatever scheme the caller's entries carry.
bool sameServers(const ProxyServers& a, const ProxyServers& b) {
    // Only host and port are compared, because read gives every protocol except socks the Http
    // scheme, so a caller's entry with another scheme still matches.
    const auto same = [](const std::optional<ProxyEntry>& x, const std::optional<ProxyEntry>& y) {
        return x.has_value() == y.has_value() && (!x || x->hostPort() == y->hostPort());
    };
    return same(a.http, b.http) && same(a.https, b.https) && same(a.ftp, b.ftp) && same(a.socks, b.socks);
}

} // namespace

std::string defaultPath() {
    return xdgBaseDir("XDG_CONFIG_HOME", ".config") + "/kioslaverc";
}

std::string editProxyGroup(const std::optional<std::string>& old,
                           const std::vector<std::pair<std::string, std::string>>& keys,
                           const std::vector<std::pair<std::string, std::string>>& addIfMissing) {
    // Without an old file the group is built from nothing.
    std::vector<std::string> lines = old ? splitLines(*old) : std::vector<std::string>{};
    // done marks keys already written once and present marks addIfMissing keys the group already
    // holds; together they decide what is appended after the scan.
    std::vector<bool> done(keys.size(), false);
    std::vector<bool> present(addIfMissing.size(), false);
    std::optional<std::size_t> groupEnd; // just past the group's last non-blank line
    bool inGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string t(trim(lines[i], kLineBlanks));
        if (!t.empty() && t[0] == '[') {
            // A later repeat of the same header enters the group again, so keys in every repeat
            // are edited, and groupEnd ends in the last one.
            inGroup = t == kGroup;
            if (inGroup)
                groupEnd = i + 1;
            continue;
        }
        if (!inGroup)
            continue;
        if (!t.empty())
            groupEnd = i + 1;
        const std::string key = keyOf(lines[i]);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (key != keys[k].first)
                continue;
            if (done[k]) { // a repeated key: the first one stands for all
                // i-- undoes the loop's ++i, so the line that moves into slot i is examined next.
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i--));
                break;
            }
            // The line is rewritten whole, so a localised or "[$e]" suffix and the old spacing
            // around "=" are dropped.
            lines[i] = keys[k].first + "=" + keys[k].second;
            done[k] = true;
        }
        for (std::size_t k = 0; k < addIfMissing.size(); ++k)
            if (key == addIfMissing[k].first)
                present[k] = true;
    }
    std::vector<std::string> added;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (!done[k])
            added.push_back(keys[k].first + "=" + keys[k].second);
    for (std::size_t k = 0; k < addIfMissing.size(); ++k)
        if (!present[k])
            added.push_back(addIfMissing[k].first + "=" + addIfMissing[k].second);
    // Missing keys go just past the group's last non-blank line, so blank lines that set the group
    // apart from the next one stay after them.
    if (groupEnd) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*groupEnd), added.begin(), added.end());
    } else {
        // A new group at the end is set off by one blank line unless the file already ends with
        // one.
        if (!lines.empty() && !trim(lines.back(), kLineBlanks).empty())
            lines.emplace_back();
        lines.emplace_back(kGroup);
        lines.insert(lines.end(), added.begin(), added.end());
    }
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

std::string write(const std::string& path, const ProxySetting& change) {
    // ProxyType is always written; the script key only for a script, so switching to manual or
    // detection leaves the previous address in the file.
    std::vector<std::pair<std::string, std::string>> keys = {{"ProxyType", std::to_string(proxyType(change))}};
    std::vector<std::pair<std::string, std::string>> addIfMissing;
    if (change.mode == ProxyMode::Automatic && !change.autoConfigUrl.empty())
        keys.emplace_back(kScriptKey, change.autoConfigUrl);
    // All four protocols are written whenever servers are given, an absent one as an empty value,
    // so no proxy from before survives for a protocol the caller left out.
    if (change.servers) {
        keys.emplace_back("httpProxy", proxyUrl("http", change.servers->http));
        // The https and ftp entries also carry "http" in their text, as KDE writes them.
        keys.emplace_back("httpsProxy", proxyUrl("http", change.servers->https));
        keys.emplace_back("ftpProxy", proxyUrl("http", change.servers->ftp));
        keys.emplace_back("socksProxy", proxyUrl("socks", change.servers->socks));
    }
    // Without a bypass list from the caller, the local hosts are only added where the group has no
    // NoProxyFor, so an existing list is kept.
    if (change.bypass)
        keys.emplace_back("NoProxyFor", joined(*change.bypass));
    else if (change.servers)
        addIfMissing.emplace_back("NoProxyFor", kLocalHosts);

    std::string why;
    {
        // Under KDE's own lock, so that a KDE program writing the file at the same moment keeps its change and ours.
        std::error_code ignored; // a folder that cannot be made is named by the lock
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        KdeConfigLock lock(path);
        // take gives the empty text once the lock is held; any other text is why not, and then the
        // file is not touched.
        why = lock.take(kLockWait);
        // The whole edit runs inside one file_store::update, which hands the current text to
        // editProxyGroup.
        if (why.empty())
            why = file_store::update(
                path, [&](const std::optional<std::string>& old) { return editProxyGroup(old, keys, addIfMissing); });
    }
    // The block has ended, so the lock object is destroyed before the read back below.
    if (!why.empty())
        return "cannot write " + path + ": " + why;

    // Read back as KIO reads it: another program may have replaced the file meanwhile.
    const auto held = read(path);
    // Only what change names is compared: the script address only when automatic, servers and
    // bypass only when given; read always fills held's servers and bypass, so dereferencing them
    // is defined.
    const bool same = held && proxyType(change) == proxyType(*held) &&
                      (change.mode != ProxyMode::Automatic || held->autoConfigUrl == change.autoConfigUrl) &&
                      (!change.servers || sameServers(*held->servers, *change.servers)) &&
                      (!change.bypass || *held->bypass == *change.bypass);
    return same ? std::string() : path + " reads back otherwise";
}

std::optional<ProxySetting> read(const std::string& path) {
    const auto text = file_store::read(path);
    if (!text)
        return std::nullopt;
    // Servers and bypass start as empty values rather than nullopt, so callers such as write's
    // read back can dereference them.
    ProxySetting setting{ProxyMode::Off, ProxyServers{}, std::vector<std::string>{}, {}};
    bool found = false, inGroup = false;
    int type = 0;
    std::string script;
    for (const auto& line : splitLines(*text)) {
        const std::string t(trim(line, kLineBlanks));
        if (!t.empty() && t[0] == '[') {
            inGroup = t == kGroup;
            // found records that the group appeared at all, even empty; a file without it yields
            // nullopt after the scan.
            found = found || inGroup;
            continue;
        }
        // Lines outside the group, comments, headers and lines without "=" give no key and are
        // skipped.
        const std::string key = inGroup ? keyOf(line) : std::string();
        if (key.empty())
            continue;
        // keyOf only gives a key for a line holding "=", so this find always succeeds.
        const std::string value(trim(t.substr(t.find('=') + 1), kLineBlanks));
        // A repeated key overwrites the earlier one, so in reading the last occurrence wins.
        if (key == "ProxyType")
            type = std::atoi(value.c_str());
        else if (key == kScriptKey)
            script = value;
        else if (key == "httpProxy")
            setting.servers->http = parseProxyUrl(value, ProxyScheme::Http);
        else if (key == "httpsProxy")
            setting.servers->https = parseProxyUrl(value, ProxyScheme::Http);
        else if (key == "ftpProxy")
            setting.servers->ftp = parseProxyUrl(value, ProxyScheme::Http);
        else if (key == "socksProxy")
            setting.servers->socks = parseProxyUrl(value, ProxyScheme::Socks5);
        else if (key == "NoProxyFor")
            setting.bypass = hostList(value);
    }
    // ProxyType 4 and every other number read as off, and std::atoi gives 0 for text that is not a
    // number.
    setting.mode = type == 1 ? ProxyMode::Manual : type == 2 || type == 3 ? ProxyMode::Automatic : ProxyMode::Off;
    // Detection has no script, whatever address the file keeps for another time.
    setting.autoConfigUrl = type == 3 ? std::string() : script;
    if (!found)
        return std::nullopt;
    return setting;
}

std::string notifyRunningPrograms() {
    std::string why;
    // loadGio fills why when GIO cannot be loaded, and that text is returned as it is.
    const GioLibrary* gio = loadGio(why);
    if (!gio)
        return why;
    GError* error = nullptr;
    GDBusConnection* bus = gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // The signal is sent only on a bus and flushed only after the send succeeded; error then holds
    // the message of whichever step failed.
    if (bus && gio->dbus_connection_emit_signal(bus, nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                                "reparseSlaveConfiguration", gio->variant_new("(s)", ""), &error))
        gio->dbus_connection_flush_sync(bus, nullptr, &error);
    if (error) {
        why = error->message;
        gio->error_free(error);
    }
    // The connection from bus_get_sync is released whether the signal went out or not.
    if (bus)
        gio->object_unref(bus);
    return why;
}

} // namespace tamberly::kde_proxy
