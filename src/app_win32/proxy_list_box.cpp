// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_win32/proxy_list_box.h"

#include "core/proxy_entry.h"
#include "platform/windows/wide_text.h"
#include "text/escaped_text.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

namespace tamberly::win32 {
namespace {

// Blank space between a row's text and its mark, and at the row's ends.
constexpr int kPadding = 2;
constexpr UINT_PTR kSubclassId = 1;
// The least contrast of normal text that reads well.
constexpr double kReadable = 4.5;

// Relative luminance of an sRGB colour: each channel is scaled to 0..1, made linear (a power curve
// above 0.04045), then weighted with green most and blue least; black gives 0 and white gives 1.
double luminance(COLORREF colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) + 0.0722 * linear(GetBValue(colour));
}

// Moves each channel share of the way from from to to, rounded. A share of 0 gives from and 1
// gives to; a channel of 100 going toward 200 at 0.25 gives 125.
COLORREF mix(COLORREF from, COLORREF to, double share) {
    const auto channel = [share](int a, int b) { return static_cast<BYTE>(std::lround(a + (b - a) * share)); };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

} // namespace

double ProxyListBox::contrast(COLORREF a, COLORREF b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05, so the order of a and b does not
    // matter: white on black gives 1.05 / 0.05 = 21, and any colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

COLORREF ProxyListBox::deadColour(COLORREF grey, COLORREF text, COLORREF background) {
    // As grey as reads well: a step at a time toward the text's colour.
    for (int step = 0; step <= 20; ++step) {
        // Steps of 0.05 run from the grey itself (step 0) to the text colour (step 20). The first
        // step that reaches 4.5:1 is the greyest colour that still reads well.
        const COLORREF candidate = mix(grey, text, step / 20.0);
        if (contrast(candidate, background) >= kReadable)
            return candidate;
    }
    // A scheme whose own text is hard to read on its background: black or white, whichever reads better.
    return contrast(RGB(0, 0, 0), background) >= contrast(RGB(255, 255, 255), background) ? RGB(0, 0, 0)
                                                                                          : RGB(255, 255, 255);
}

// The subclass carries this object's address, so the object must stay where it is while the box
// lives; copying is deleted.
ProxyListBox::ProxyListBox(HWND box) : m_box(box) {
    ::SetWindowSubclass(box, boxProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    // A fresh DC holds the system font. The box's font is selected first, so the metrics are those
    // the rows are drawn in, and the old font is put back before the DC is released.
    const HDC dc = ::GetDC(box);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    // The row height is the font's height plus one pixel; with LBS_OWNERDRAWFIXED, index 0 sets it
    // for every row.
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(box, dc);
    ::SendMessageW(box, LB_SETITEMHEIGHT, 0, metrics.tmHeight + 1);
}

// The box may already be gone, its WM_NCDESTROY having removed the subclass; only a live box is
// unhooked here.
ProxyListBox::~ProxyListBox() {
    if (::IsWindow(m_box))
        ::RemoveWindowSubclass(m_box, boxProc, kSubclassId);
}

LRESULT CALLBACK ProxyListBox::boxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    const auto* self = reinterpret_cast<const ProxyListBox*>(data);
    switch (message) {
    // With no rows the box is painted here and its default painting is skipped, so only the hint
    // shows. With rows the box paints itself and calls draw() for each row.
    case WM_PAINT:
        if (self->count() == 0) {
            PAINTSTRUCT paint{};
            const HDC dc = ::BeginPaint(box, &paint);
            self->paintHint(dc);
            ::EndPaint(box, &paint);
            return 0;
        }
        break;
    // wParam carries the DC to paint into; the hint goes there in place of the box's own drawing.
    case WM_PRINTCLIENT:
        if (self->count() == 0) {
            self->paintHint(reinterpret_cast<HDC>(wParam));
            return 0;
        }
        break;
    case WM_SIZE:
        // The hint is centred: a new size moves all of it.
        if (self->count() == 0)
            ::InvalidateRect(box, nullptr, TRUE);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The box draws a row's focus frame straight away, also with no rows: the hint is painted over it.
        if (self->count() == 0) {
            // The default handling runs first so that its frame is drawn, and then the whole box
            // is repainted with the hint over it.
            const LRESULT result = ::DefSubclassProc(box, message, wParam, lParam);
            ::InvalidateRect(box, nullptr, TRUE);
            return result;
        }
        break;
    // This is the box's last message. The subclass is removed before the window goes, so the
    // destructor later finds no window to unhook.
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(box, boxProc, kSubclassId);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(box, message, wParam, lParam);
}

void ProxyListBox::paintHint(HDC dc) const {
    RECT area{};
    ::GetClientRect(m_box, &area);
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_WINDOW));
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(m_box, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    // A new user's first sight is this empty list: it says where the rows come from, in the list itself.
    const std::wstring hint = widen(kEmptyHint);
    ::InflateRect(&area, -metrics.tmAveCharWidth, -metrics.tmAveCharWidth);
    constexpr UINT kFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    // DT_CALCRECT measures without drawing: it gives the height of the wrapped text at the inset
    // width, which is used to centre it.
    RECT needed = area;
    ::DrawTextW(dc, hint.c_str(), static_cast<int>(hint.size()), &needed, kFormat | DT_CALCRECT);
    const int height = needed.bottom - needed.top;
    // The text is moved down by half the free height: an area 200 high with 60 of text starts 70
    // lower. Text taller than the area starts at its top.
    area.top += std::max(0L, (area.bottom - area.top - height) / 2);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    ::DrawTextW(dc, hint.c_str(), static_cast<int>(hint.size()), &area, kFormat);
    if (old)
        ::SelectObject(dc, old);
}

void ProxyListBox::show(const std::vector<std::string_view>& rows) {
    // The sizes are summed first so that m_text is allocated once for all the rows.
    std::size_t size = 0;
    for (const auto row : rows)
        size += row.size();
    m_text.clear();
    m_text.reserve(size);
    m_ends.clear();
    m_ends.reserve(rows.size());
    for (const auto row : rows) {
        m_text += row;
        // m_ends holds running totals: rows "ab" and "cde" give m_text "abcde" and m_ends {2, 5}.
        m_ends.push_back(m_text.size());
    }
    // The marks and the order index the old rows, so they go with them. LB_RESETCONTENT then drops
    // the selection and the scroll position, and LB_SETCOUNT gives the owner-data box its new
    // count.
    m_marks.clear();
    m_order.clear();
    m_shownAt.clear();
    ::SendMessageW(m_box, LB_RESETCONTENT, 0, 0);
    ::SendMessageW(m_box, LB_SETCOUNT, m_ends.size(), 0);
    // From rows to none and back the hint comes and goes.
    ::InvalidateRect(m_box, nullptr, TRUE);
}

std::string_view ProxyListBox::row(int i) const {
    if (i < 0 || i >= count())
        return {};
    const auto index = static_cast<std::size_t>(i);
    // Row 0 starts at 0 and any other row where the previous one ends: with m_ends {2, 5}, row 1
    // is the 3 characters from 2, "cde".
    const std::size_t start = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_text).substr(start, m_ends[index] - start);
}

void ProxyListBox::showOrder(std::vector<int> order) {
    // The selection is taken as a stored row before the order changes, so the same entry can be
    // selected again afterwards.
    const std::optional<int> entry = selected();
    std::vector<int> shownAt;
    // An order is kept only if it has one place per row and names each stored row once and in
    // range, which makes it a permutation; anything else clears shownAt, and with it the order.
    // For order {2, 0, 1}, shownAt becomes {1, 2, 0}.
    if (order.size() == m_ends.size()) {
        shownAt.assign(order.size(), -1);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int stored = order[i];
            if (stored < 0 || stored >= count() || shownAt[static_cast<std::size_t>(stored)] != -1) {
                shownAt.clear();
                break;
            }
            shownAt[static_cast<std::size_t>(stored)] = static_cast<int>(i);
        }
    }
    if (shownAt.empty())
        order.clear();
    m_order = std::move(order);
    m_shownAt = std::move(shownAt);
    // The entry is selected at its new place. The box is told nothing else of the order; it only
    // redraws, and draw() maps each place to its stored row.
    if (entry) {
        ::SendMessageW(m_box, LB_SETCURSEL, static_cast<WPARAM>(shownRow(*entry)), 0);
    }
    ::InvalidateRect(m_box, nullptr, TRUE);
}

// Without an order, or for a place outside it, a place is its own stored row; with order {2, 0,
// 1}, place 0 shows stored row 2.
int ProxyListBox::storedRow(int shown) const {
    return m_order.empty() || shown < 0 || shown >= static_cast<int>(m_order.size())
               ? shown
               : m_order[static_cast<std::size_t>(shown)];
}

// The inverse mapping: with shownAt {1, 2, 0}, stored row 0 is shown at place 1.
int ProxyListBox::shownRow(int stored) const {
    return m_shownAt.empty() || stored < 0 || stored >= static_cast<int>(m_shownAt.size())
               ? stored
               : m_shownAt[static_cast<std::size_t>(stored)];
}

std::wstring ProxyListBox::shownText(int i) const {
    return widen(escapeControls(row(i)));
}

std::optional<int> ProxyListBox::selected() const {
    const LRESULT index = ::SendMessageW(m_box, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives LB_ERR when nothing is selected.
    if (index == LB_ERR || index >= count())
        return std::nullopt;
    // The entry the user sees selected, whatever order the list is shown in.
    return storedRow(static_cast<int>(index));
}

std::optional<int> ProxyListBox::rowAtCursor() const {
    const DWORD at = ::GetMessagePos();
    // The position is in screen coordinates. Each word is cast to short so that points left of or
    // above the primary screen stay negative.
    POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    ::ScreenToClient(m_box, &point);
    RECT area{};
    ::GetClientRect(m_box, &area);
    if (!::PtInRect(&area, point))
        return std::nullopt;
    // Every row is as high as the first (LBS_OWNERDRAWFIXED); LB_ITEMFROMPOINT would count only 65,536 rows.
    const auto height = static_cast<int>(::SendMessageW(m_box, LB_GETITEMHEIGHT, 0, 0));
    const auto top = static_cast<int>(::SendMessageW(m_box, LB_GETTOPINDEX, 0, 0));
    if (height <= 0)
        return std::nullopt;
    // Rows are counted from the top visible row: with rows 17 pixels high and top row 100, y = 40
    // gives row 102.
    const int row = top + point.y / height;
    if (row < 0 || row >= count())
        return std::nullopt;
    return row;
}

void ProxyListBox::showMarks(std::vector<RowMark> marks) {
    m_marks = std::move(marks);
    ::InvalidateRect(m_box, nullptr, TRUE);
}

void ProxyListBox::clearMarks() {
    m_marks.clear();
    ::InvalidateRect(m_box, nullptr, TRUE);
}

RowMark ProxyListBox::mark(int i) const {
    if (i < 0 || i >= count())
        return {};
    const auto index = static_cast<std::size_t>(i);
    // A mark with empty text counts as no mark, so the row falls through to the address check.
    if (index < m_marks.size() && !m_marks[index].text.empty())
        return m_marks[index];
    // No command puts such a row in force, check or no check.
    if (!isProxyAddress(row(i)))
        return {false, kNotAProxyAddress};
    return {};
}

void ProxyListBox::draw(const DRAWITEMSTRUCT& item) const {
    // itemID is -1 when the box draws its focus while it has no rows.
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= m_ends.size()) {
        // An empty list shows its hint, with no row's focus frame across it.
        if ((item.itemState & ODS_FOCUS) && !m_ends.empty())
            ::DrawFocusRect(item.hDC, &item.rcItem);
        return;
    }
    const bool selected = item.itemState & ODS_SELECTED;
    ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::SetBkMode(item.hDC, TRANSPARENT);
    RECT text = item.rcItem;
    text.left += kPadding;
    text.right -= kPadding;
    constexpr UINT kLine = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER;
    // The box counts places; the text and mark drawn are those of the stored row shown at this
    // place.
    const int stored = storedRow(static_cast<int>(item.itemID));
    if (const RowMark shown = mark(stored); !shown.text.empty()) {
        // The verdict at the right end, greyed for an entry that does not work, yet readable; the entry gives way
        // to it, shortened with "...".
        const std::wstring verdict = widen(shown.text);
        // The verdict is measured, then drawn right-aligned across the full text rectangle; the
        // entry is drawn afterwards in the space that is left.
        RECT measured = text;
        ::DrawTextW(item.hDC, verdict.c_str(), static_cast<int>(verdict.size()), &measured, kLine | DT_CALCRECT);
        ::SetTextColor(item.hDC, selected ? ::GetSysColor(COLOR_HIGHLIGHTTEXT)
                                 : shown.works
                                     ? ::GetSysColor(COLOR_WINDOWTEXT)
                                     : deadColour(::GetSysColor(COLOR_GRAYTEXT), ::GetSysColor(COLOR_WINDOWTEXT),
                                                  ::GetSysColor(COLOR_WINDOW)));
        ::DrawTextW(item.hDC, verdict.c_str(), static_cast<int>(verdict.size()), &text, kLine | DT_RIGHT);
        // The entry stops short of the verdict by the verdict's width plus 3 × kPadding: a
        // 40-pixel verdict in a row 300 wide leaves the entry from 2 to 252.
        text.right -= (measured.right - measured.left) + 3 * kPadding;
    }
    ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring shown = shownText(stored);
    ::DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &text, kLine | DT_END_ELLIPSIS);
    // The focus frame is drawn last, over the text.
    if (item.itemState & ODS_FOCUS)
        ::DrawFocusRect(item.hDC, &item.rcItem);
}

} // namespace tamberly::win32
