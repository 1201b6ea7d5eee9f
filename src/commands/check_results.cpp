// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/check_results.h"

#include "core/file_store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace tamberly {
namespace {

// The first line names the file and its layout: anything else is some other file, or a later layout.
constexpr std::string_view kHeader = "tamberly-check-results 1";

// format writes the word at an enumerator's index and fromWord turns a word's index back into the
// enumerator, so a result reads back as the same Anonymity and Tunnel only while each array's
// order follows its enum's values.
constexpr std::string_view kAnonymityWords[] = {"-", "transparent", "anonymous", "elite"};
constexpr std::string_view kTunnelWords[] = {"-", "yes", "no"};

// Looks the word up by exact, case-sensitive comparison and returns its index as the enum, e.g.
// "anonymous" in kAnonymityWords gives the value 2; an unknown word gives nullopt, which makes
// parse reject the whole file.
template <typename Enum, std::size_t N>
std::optional<Enum> fromWord(std::string_view word, const std::string_view (&words)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == word)
            return static_cast<Enum>(i);
    return std::nullopt;
}

// True only when the whole text is one number: "120" and "-1" pass, while "120ms" (parsing stops
// at 'm'), an empty text and a value too large for Number (from_chars reports out of range) all
// fail.
template <typename Number> bool readNumber(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Cuts the text up to the next separator off the front of text; nullopt when there is none.
std::optional<std::string_view> cut(std::string_view& text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = text.substr(0, at);
    // The separator is dropped as well, so the next cut starts after it: cutting "a\tb" at '\t'
    // returns "a" and leaves "b". Text after the last separator stays in text, which parse relies
    // on to keep the row's mark.
    text.remove_prefix(at + 1);
    return field;
}

// Tab, newline and carriage return are the characters that would split a field or a line of the
// file's text.
bool plainText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

CheckResults::CheckResults(std::string path) : m_path(std::move(path)) {}

void CheckResults::load() {
    // Cleared first, so a missing, unreadable or rejected file leaves no results rather than the
    // earlier ones.
    m_results.clear();
    if (!m_path.empty())
        if (const auto text = file_store::read(m_path))
            if (auto results = parse(*text))
                m_results = std::move(*results);
    // Runs on every path, because the map's keys view the strings of m_results and must be rebuilt
    // after any change to it.
    index();
}

std::string CheckResults::replace(std::vector<KeptResult> results) {
    // An entry that would break a line of the file is not a proxy address anyway.
    std::erase_if(results,
                  [](const KeptResult& r) { return r.entry.empty() || !plainText(r.entry) || !plainText(r.mark); });
    m_results = std::move(results);
    index();
    if (m_path.empty())
        return {};
    const std::string text = format(m_results);
    // The callback ignores the file's current contents and returns the whole new text.
    return file_store::update(m_path, [&text](const std::optional<std::string>&) { return text; });
}

// Keys are views into the entries held by m_results, so they stay valid only until m_results
// changes. emplace keeps the first index when an entry appears twice, so find returns the earliest
// of duplicates.
void CheckResults::index() {
    m_byEntry.clear();
    m_byEntry.reserve(m_results.size());
    for (std::size_t i = 0; i < m_results.size(); ++i)
        m_byEntry.emplace(m_results[i].entry, i);
}

const KeptResult* CheckResults::find(std::string_view entry) const {
    const auto it = m_byEntry.find(entry);
    return it == m_byEntry.end() ? nullptr : &m_results[it->second];
}

std::vector<RowMark> CheckResults::marksFor(const View& view) const {
    std::vector<RowMark> marks;
    // An empty vector means no marks at all, which startUp uses to skip showMarks; otherwise rows
    // with no kept result get a default RowMark.
    if (m_results.empty())
        return marks;
    const int count = view.entryCount();
    marks.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (const KeptResult* kept = find(view.entry(i)))
            marks[static_cast<std::size_t>(i)] = {kept->works, kept->mark};
    return marks;
}

std::vector<int> CheckResults::workingRows(const View& view) const {
    std::vector<std::pair<long, int>> working;
    const int count = view.entryCount();
    for (int i = 0; i < count && !m_results.empty(); ++i)
        if (const KeptResult* kept = find(view.entry(i)); kept && kept->works)
            working.emplace_back(kept->latencyMs < 0 ? std::numeric_limits<long>::max() : kept->latencyMs, i);
    std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> rows;
    rows.reserve(working.size());
    for (const auto& [latency, row] : working)
        rows.push_back(row);
    return rows;
}

std::vector<int> CheckResults::sortedOrder(const View& view) const {
    std::vector<int> order = workingRows(view);
    // Example: with four rows and working rows 2 and 1, the order is 2, 1, 0, 3, so each row of
    // the view appears once.
    std::vector<bool> placed(static_cast<std::size_t>(view.entryCount()));
    for (const int row : order)
        placed[static_cast<std::size_t>(row)] = true;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (!placed[i])
            order.push_back(static_cast<int>(i));
    return order;
}

std::string CheckResults::format(const std::vector<KeptResult>& results) {
    std::string text(kHeader);
    text += '\n';
    for (const KeptResult& r : results) {
        // Seven tab-separated fields, with the mark last so that it needs no trailing tab; an
        // unknown latency is written as -1.
        text += r.entry + '\t' + (r.works ? "1" : "0") + '\t' + std::to_string(r.latencyMs) + '\t';
        text += std::string(kAnonymityWords[static_cast<std::size_t>(r.anonymity)]) + '\t';
        text += std::string(kTunnelWords[static_cast<std::size_t>(r.tunnel)]) + '\t';
        text += std::to_string(r.when) + '\t' + r.mark + '\n';
    }
    return text;
}

std::optional<std::vector<KeptResult>> CheckResults::parse(std::string_view text) {
    // Any line that fails a check rejects the whole text instead of being skipped, so load gets
    // either every result or none.
    const auto header = cut(text, '\n');
    if (!header || *header != kHeader)
        return std::nullopt;
    std::vector<KeptResult> results;
    while (!text.empty()) {
        auto line = cut(text, '\n');
        if (!line)
            return std::nullopt; // cut short: the last line has no end
        KeptResult r;
        const auto entry = cut(*line, '\t');
        const auto works = cut(*line, '\t');
        const auto latency = cut(*line, '\t');
        const auto anonymity = cut(*line, '\t');
        const auto tunnel = cut(*line, '\t');
        const auto when = cut(*line, '\t');
        if (!when || entry->empty() || (*works != "0" && *works != "1") || !readNumber(*latency, r.latencyMs) ||
            !readNumber(*when, r.when) || !plainText(*line))
            return std::nullopt;
        const auto grade = fromWord<Anonymity>(*anonymity, kAnonymityWords);
        const auto opened = fromWord<Tunnel>(*tunnel, kTunnelWords);
        if (!grade || !opened)
            return std::nullopt;
        r.entry = std::string(*entry);
        r.works = *works == "1";
        r.anonymity = *grade;
        r.tunnel = *opened;
        r.mark = std::string(*line);
        results.push_back(std::move(r));
    }
    return results;
}

} // namespace tamberly
