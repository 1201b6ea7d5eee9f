// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 window in this process under Wine, on the test run's own display: its rows, status line, menus and
// dialogs, each dialog answered from a second thread as a user would answer it.
#include "app_win32/app.h"
#include "app_win32/main_window.h"
#include "app_win32/resource.h"
#include "app_win32/watch_timer.h"
#include "commands/check_proxies.h"
#include "commands/check_results.h"
#include "core/proxy_list_store.h"
#include "core/settings.h"
#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"
#include "support/winsock_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <thread>

#include <commctrl.h>

namespace tamberly {
// Failure messages print a WindowSize through this overload, as 400x300 instead of raw bytes.
// Google Test finds PrintTo by argument-dependent lookup, so it sits in tamberly and not in the
// test's anonymous namespace.
void PrintTo(const WindowSize& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}
} // namespace tamberly

namespace tamberly::win32 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Reads a window's or control's text and gives it back as the std::string the tests compare
// against, converted by narrow.
std::string textOf(HWND window) {
    // The extra character leaves room for the terminating null that GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    // Shrinks to the count actually copied, which drops the null and any slack if the length asked
    // first was larger than the text.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

// A visible dialog of this process with the title given (another test program may show one of the same name).
HWND findDialog(const std::string& title) {
    // The callback is a captureless lambda so that it converts to the plain function pointer
    // EnumWindows takes. The title goes in and the handle comes out through this struct, passed as
    // the LPARAM.
    struct Search {
        std::string title;
        HWND found = nullptr;
    } search{title};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // Recovers the Search that the call below passed as its LPARAM.
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            // Eight characters hold "#32770" and its null. A longer class name comes back cut to
            // seven characters and so never equals it.
            wchar_t name[8] = {};
            ::GetClassNameW(window, name, 8);
            // "#32770" is the system dialog class that message boxes and dialog boxes use. The
            // process, visibility and exact-title checks keep out dialogs of other programs and
            // hidden ones.
            if (process == ::GetCurrentProcessId() && std::wstring_view(name) == L"#32770" &&
                ::IsWindowVisible(window) && textOf(window) == s.title) {
                s.found = window;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // Stays nullptr when no window matched.
    return search.found;
}

// Waits on a thread of its own for the dialog titled title and answers it with act, while the test's thread sits
// in the dialog's modal loop. found says whether it came within 10 s.
class DialogAnswer {
public:
    // The thread starts at once and polls every 20 ms. It must be running before the test's thread
    // enters the modal loop, which blocks until the dialog is answered. m_found is declared before
    // m_thread, so it is already false when the thread may set it.
    DialogAnswer(std::string title, std::function<void(HWND)> act)
        : m_thread([this, title = std::move(title), act = std::move(act)] {
              // After 10 s with no dialog the thread ends without acting, and found() then reports
              // false.
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (std::chrono::steady_clock::now() < until) {
                  if (const HWND dialog = findDialog(title)) {
                      // act runs on this thread while the dialog's own thread sits in its modal
                      // loop. Buttons pressed with SendMessageW are handled there before press
                      // returns.
                      act(dialog);
                      m_found = true;
                      return;
                  }
                  ::Sleep(20);
              }
          }) {}
    // Joining here keeps the thread from outliving the locals that act captured by reference. It
    // also avoids destroying a joinable std::thread, which would terminate the program.
    ~DialogAnswer() { join(); }
    // Blocks until the dialog was answered or the 10 s ran out. Reading m_found only after the
    // join means the two threads never touch it at the same time.
    bool found() {
        join();
        return m_found;
    }

private:
    // The joinable check lets found() and the destructor both call this without a second join.
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool m_found = false;
    // Declared last, so every other member is built before the thread starts and reads or writes
    // them.
    std::thread m_thread;
};

// The static control of a message box that holds its text.
constexpr int kMessageBoxText = 0xFFFF;
// BM_CLICK makes the button act as if clicked: OK, Yes, No and Cancel close a message box with
// that answer.
void press(HWND dialog, int button) {
    ::SendMessageW(::GetDlgItem(dialog, button), BM_CLICK, 0, 0);
}
// The Enter key, as the keyboard gives it to the dialog's focused control: sent once the dialog has taken the focus,
// which it does a moment after it appears (a key sent before would go to the window behind it).
void pressEnter(HWND dialog) {
    // GetGUIThreadInfo fails unless cbSize is set first.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    // Waits up to 10 s for the focus; if it never arrives, the key still goes out below.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &thread);
        // Done once the focus is the dialog itself or any control inside it.
        if (thread.hwndFocus && (thread.hwndFocus == dialog || ::IsChild(dialog, thread.hwndFocus)))
            break;
        ::Sleep(10);
    } while (std::chrono::steady_clock::now() < until);
    // Without a focused window, the key goes to the dialog. The messages are posted, not sent, so
    // they travel through the modal loop's queue as a real key press would.
    const HWND focus = thread.hwndFocus ? thread.hwndFocus : dialog;
    ::PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(focus, WM_KEYUP, VK_RETURN, 0);
}

// Every item of a menu by its path ("Proxy/Internet Explorer/Use this proxy"), without the accelerator's text.
void collectItems(HMENU menu, const std::string& path, std::map<std::string, int>& items) {
    // Each position is read by index, so a submenu's own caption never gets an entry; only its
    // leaf items do.
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        // Captions longer than 63 characters come back cut.
        wchar_t caption[64] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        std::string name = narrow(caption);
        // Keeps the caption up to the tab; when there is no tab, find gives npos and substr keeps
        // the whole caption.
        name = name.substr(0, name.find('\t'));
        // A submenu extends the path, so "&Internet Explorer" under "&Proxy" gives keys such as
        // "&Proxy/&Internet Explorer/&Launch".
        if (const HMENU sub = ::GetSubMenu(menu, i))
            collectItems(sub, path + name + "/", items);
        else
            items[path + name] = static_cast<int>(::GetMenuItemID(menu, i));
    }
}

// Hands the thread's waiting messages to the window as the program's loop does.
void pumpMessages(MainWindow& window) {
    // PeekMessageW never waits: this returns as soon as the thread's queue is empty.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A message that preTranslate reports as handled is neither translated nor dispatched, as
        // in the program's own loop.
        if (window.preTranslate(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// The screen's horizontal dots per inch, 96 at 100 % scaling. The helpers below use it to turn
// pixels into the 96-dpi units that settings keep.
int dpi() {
    const HDC screen = ::GetDC(nullptr);
    const int value = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return value;
}

// A window's rectangle in its parent's client coordinates (the screen's for a top-level window).
RECT placeOf(HWND window) {
    // GetWindowRect gives screen coordinates.
    RECT r{};
    ::GetWindowRect(window, &r);
    // A RECT is two POINTs in a row, so mapping two points converts both corners into the parent's
    // client coordinates.
    if (const HWND parent = ::GetParent(window))
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Each test gets a window over a fresh prefs.ini in a temporary folder. The window hands every
// command it would run to `commands` and every quit to `quits`, instead of running them.
class MainWindowTest : public ::testing::Test {
protected:
    // Every test of this fixture starts with the window open and shown.
    void SetUp() override { open(); }
    // Can be called again mid-test to reopen the window over what prefs.ini holds by then.
    void open() {
        // The old window goes first, before the settings object it was given is replaced.
        made.reset();
        // A new Settings reads the file anew, so a value written through the old one, such as a
        // window size, is seen.
        settings.emplace(dir.file("prefs.ini"));
        // The window cannot be made without the test display; a runtime_error then skips the test
        // instead of failing it.
        try {
            made.emplace(
                ::GetModuleHandleW(nullptr), *settings, [this](Command c) { commands.push_back(c); },
                [this] { ++quits; });
        } catch (const std::runtime_error& error) {
            GTEST_SKIP() << error.what() << " (needs the display of scripts/test-windows)";
        }
        // Shown at once, so visibility, focus and painting behave as they would for a user.
        made->show();
    }
    MainWindow& window() { return *made; }
    HWND control(int id) { return ::GetDlgItem(window().handle(), id); }
    // The client area at 96 dpi, as settings keep it.
    WindowSize clientArea() {
        RECT client{};
        ::GetClientRect(window().handle(), &client);
        return {::MulDiv(client.right, 96, dpi()), ::MulDiv(client.bottom, 96, dpi())};
    }
    // Resizes the window's frame by a drag of its border, which ends in WM_EXITSIZEMOVE.
    void dragFrameBy(int dx, int dy) {
        // The frame grows by dx and dy from its current size. WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE
        // bracket the resize as a real drag of the border does.
        const RECT frame = placeOf(window().handle());
        ::SendMessageW(window().handle(), WM_ENTERSIZEMOVE, 0, 0);
        ::SetWindowPos(window().handle(), nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                       SWP_NOMOVE | SWP_NOZORDER);
        ::SendMessageW(window().handle(), WM_EXITSIZEMOVE, 0, 0);
    }
    // The list's pixels in the grey of the hint, as the box paints itself.
    int greyPixelsOfList() {
        // Counts the list's client pixels that exactly match COLOR_GRAYTEXT. Smoothed text edges
        // have other shades and do not count, hence the thresholds in the tests.
        const HWND list = control(IDC_PROXY_LIST);
        RECT area{};
        ::GetClientRect(list, &area);
        const HDC screen = ::GetDC(list);
        const HDC dc = ::CreateCompatibleDC(screen);
        // An off-screen bitmap of the list's size, so windows over the list cannot spoil the
        // count.
        const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, area.right, area.bottom);
        const HGDIOBJ old = ::SelectObject(dc, bitmap);
        ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_WINDOW));
        ::SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        const COLORREF grey = ::GetSysColor(COLOR_GRAYTEXT);
        int count = 0;
        // GetPixel on every pixel is slow but fine for a list this small.
        for (int y = 0; y < area.bottom; ++y) {
            for (int x = 0; x < area.right; ++x)
                count += ::GetPixel(dc, x, y) == grey;
        }
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        ::ReleaseDC(list, screen);
        return count;
    }

    // Holds prefs.ini, and outlives the settings and the window built over it.
    test::TempDir dir;
    std::optional<Settings> settings;
    // Every command the window asked for, in order.
    std::vector<Command> commands;
    int quits = 0;
    // Declared last, so it is destroyed first, before the settings it was given and the folder
    // under them.
    std::optional<MainWindow> made;
};

// Three rows: "first.example:8080" is bytes 0 to 17, the '*' at 18 is skipped, "third & co:1" is
// the 12 bytes from 19, and the third row is empty.
TEST_F(MainWindowTest, ShowsEveryRowInOneGoAndDropsTheSelectionWithTheOldRows) {
    {
        // The rows point into a text that goes once they are shown.
        const std::string text = "first.example:8080*third & co:1**";
        // The views point into `text`, which goes out of scope at the closing brace. The checks
        // after it pass only if showEntries kept rows of its own.
        window().showEntries({std::string_view(text).substr(0, 18), std::string_view(text).substr(19, 12),
                              std::string_view(text).substr(32, 0)});
    }
    EXPECT_EQ(window().entryCount(), 3);
    EXPECT_EQ(::SendMessageW(control(IDC_PROXY_LIST), LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(window().entry(0), "first.example:8080");
    EXPECT_EQ(window().entry(1), "third & co:1");
    // Row 2 exists but is empty; 3 and -1 lie outside the three rows. entry gives "" for all of
    // them.
    for (const int outside : {2, 3, -1})
        EXPECT_EQ(window().entry(outside), "") << outside;
    // Showing rows leaves nothing selected.
    EXPECT_EQ(window().selectedRow(), std::nullopt);

    ::SendMessageW(control(IDC_PROXY_LIST), LB_SETCURSEL, 1, 0);
    // LB_SETCURSEL picks row 1 directly in the list box, as a click would.
    EXPECT_EQ(window().selectedRow(), 1);
    window().showEntries({"only.example:1"});
    EXPECT_EQ(window().entryCount(), 1);
    EXPECT_EQ(window().entry(0), "only.example:1");
    // New rows drop the selection, even though a row 0 still exists.
    EXPECT_EQ(window().selectedRow(), std::nullopt);
    window().showEntries({});
    EXPECT_EQ(window().entryCount(), 0);
    // Showing no rows empties the list box as well as the window's own count.
    EXPECT_EQ(::SendMessageW(control(IDC_PROXY_LIST), LB_GETCOUNT, 0, 0), 0);
}

TEST_F(MainWindowTest, EachMenuItemAndTheButtonRunTheirCommandAndNothingElseDoes) {
    std::map<std::string, int> items;
    collectItems(::GetMenu(window().handle()), "", items);
    // The notification-area popup comes from its resource and is only read for captions and IDs,
    // so it is destroyed right after.
    const HMENU popup = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_POPUP));
    collectItems(popup, "", items);
    ::DestroyMenu(popup);

    // Every menu and item with its access key.
    const std::map<std::string, Command> expected = {
        {"Popup/&No proxy and launch", Command::TurnProxyOffAndLaunch},
        {"Popup/&Random proxy and launch", Command::UseRandomAndLaunch},
        {"&File/&Visit Website", Command::VisitWebsite},
        {"&File/&Start with the session", Command::ToggleStartWithSession},
        {"&File/&About Tamberly...", Command::ShowAbout},
        {"&Proxy/Download &List", Command::DownloadList},
        {"&Proxy/&Internet Explorer/&Launch", Command::LaunchBrowser},
        {"&Proxy/&Internet Explorer/&No proxy", Command::TurnProxyOff},
        {"&Proxy/&Internet Explorer/&Use this proxy", Command::UseSelected},
        {"&Proxy/&Internet Explorer/Show Internet &Options", Command::ShowProxySettings},
        {"&Proxy/&Random proxy and launch", Command::UseRandomAndLaunch},
        {"&Proxy/&Show current proxy", Command::ShowCurrentProxy},
        {"&Proxy/Report &dead proxy", Command::ReportDeadProxy},
        {"&Proxy/&Add a new proxy", Command::SubmitProxy},
        {"&Proxy/&Check proxies", Command::CheckProxies},
        {"&Proxy/S&top checking", Command::StopCheck},
        {"&Proxy/Use &fastest working proxy", Command::UseFastest},
        {"&Proxy/S&ort by last check", Command::ToggleSortByCheck},
        {"&Proxy/&Keep me on a working proxy", Command::ToggleWatch},
    };
    // The three items beyond the table are &File/&Hide, &File/&Quit and Popup/&Quit, which the end
    // of the test drives on their own; any other item changes the count.
    EXPECT_EQ(items.size(), expected.size() + 3) << "an item with no command or access key";
    for (const auto& [path, command] : expected) {
        ASSERT_TRUE(items.count(path)) << "no menu item " << path;
        commands.clear();
        ::SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(items[path], 0), 0);
        // Exactly one command per item, and the right one.
        EXPECT_THAT(commands, ElementsAre(command)) << path;
    }
    commands.clear();
    ::SendMessageW(control(IDC_USE_AND_LAUNCH), BM_CLICK, 0, 0);
    // The button's click gives its own command, distinct from the menu's "Use this proxy".
    EXPECT_THAT(commands, ElementsAre(Command::UseSelectedAndLaunch));

    // The controls' other notices are no commands, whatever their numbers.
    commands.clear();
    // These arrive with the list's ID and handle. STN_CLICKED below is 0, the same code a menu
    // choice carries, so the window must tell them apart by more than the notification code.
    for (const int notice : {LBN_SELCHANGE, LBN_SETFOCUS})
        ::SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(IDC_PROXY_LIST, notice),
                       reinterpret_cast<LPARAM>(control(IDC_PROXY_LIST)));
    ::SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(IDC_STATUS, STN_CLICKED),
                   reinterpret_cast<LPARAM>(control(IDC_STATUS)));
    EXPECT_THAT(commands, IsEmpty());
    EXPECT_EQ(quits, 0);

    // "Hide" is the window's own; both "Quit"s end the program.
    ::SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(items.at("&File/&Hide"), 0), 0);
    // Hide only hides the window: no command and no quit.
    EXPECT_FALSE(::IsWindowVisible(window().handle()));
    // A double click on the notification icon brings the window back.
    window().trayActivated(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(::IsWindowVisible(window().handle()));
    ::SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(items.at("&File/&Quit"), 0), 0);
    ::SendMessageW(window().handle(), WM_COMMAND, MAKEWPARAM(items.at("Popup/&Quit"), 0), 0);
    EXPECT_THAT(commands, IsEmpty());
    // Each Quit, from the menu bar or the popup, calls the quit callback once and records no
    // command.
    EXPECT_EQ(quits, 2);
}

TEST_F(MainWindowTest, EnterOnTheListOrTheButtonLaunchesAndDeleteOnTheListOffersTheReport) {
    window().showEntries({"a.example:1", "b.example:2"});
    ::SendMessageW(control(IDC_PROXY_LIST), LB_SETCURSEL, 1, 0);
    // Which control has the focus, which key is pressed on it, and the commands expected, in
    // order.
    const struct {
        int focus;
        UINT key;
        std::vector<Command> expected;
    } cases[] = {
        {IDC_PROXY_LIST, VK_RETURN, {Command::UseSelectedAndLaunch}},
        {IDC_PROXY_LIST, VK_DELETE, {Command::ReportDeadProxy}},
        {IDC_PROXY_LIST, VK_DOWN, {}},
        {IDC_PROXY_LIST, VK_ESCAPE, {Command::StopCheck}},
        {IDC_USE_AND_LAUNCH, VK_RETURN, {Command::UseSelectedAndLaunch}},
        {IDC_USE_AND_LAUNCH, VK_DELETE, {}},
        {IDC_USE_AND_LAUNCH, VK_ESCAPE, {Command::StopCheck}},
    };
    // The focus change is pumped before commands are cleared, so whatever it triggers is not
    // counted as the key's doing.
    for (const auto& c : cases) {
        ::SetFocus(control(c.focus));
        pumpMessages(window());
        commands.clear();
        ::PostMessageW(control(c.focus), WM_KEYDOWN, c.key, 1);
        ::PostMessageW(control(c.focus), WM_KEYUP, c.key, 0xC0000001);
        // Keys reach the window through preTranslate, as in the program's loop.
        pumpMessages(window());
        // Down only moves through the list and gives no command; Delete on the button gives none
        // either.
        EXPECT_EQ(commands, c.expected) << "key " << c.key << " on control " << c.focus;
    }
}

TEST_F(MainWindowTest, AnEmptyListShowsTheGreyHintInItselfAndTheStatusLineStaysEmpty) {
    EXPECT_EQ(textOf(control(IDC_STATUS)), "");
    // Over 20 grey pixels means the hint is drawn inside the empty list.
    EXPECT_GT(greyPixelsOfList(), 20) << "no hint in the empty list";
    window().showEntries({"a.example:1"});
    // With a row, no grey pixel remains, so the row's own text is not drawn in the hint's grey.
    EXPECT_EQ(greyPixelsOfList(), 0) << "the hint stays over the rows";
    window().showEntries({});
    EXPECT_GT(greyPixelsOfList(), 20) << "no hint once the rows went";
    // The hint's text itself, so a change to it shows up here.
    EXPECT_EQ(ProxyListBox::kEmptyHint, std::string("No proxies yet: Proxy \u2192 Download List"));
}

TEST_F(MainWindowTest, ARowIsDrawnWithItsControlsEscapedAndKeptAsItCame) {
    // U+202E would draw "1.2.3.4:08" reversed, reading as another entry.
    const std::string reversed = "1.2.3.4:\u202E08\x1B[2J";
    // The row holds a right-to-left override and a terminal escape sequence.
    window().showEntries({reversed});
    // What the list draws has both spelled out as escapes, so neither takes effect.
    EXPECT_EQ(window().list().shownText(0), L"1.2.3.4:\\u202E08\\x1B[2J");
    // entry still gives the bytes as they came, so commands act on the real text.
    EXPECT_EQ(window().entry(0), reversed);
}

TEST_F(MainWindowTest, TheStatusLineShowsALongTextWholeWrappedOrWidensTheWindowAndTheListMakesRoom) {
    const HWND status = control(IDC_STATUS);
    const HWND list = control(IDC_PROXY_LIST);
    const RECT before = placeOf(window().handle());
    const RECT listBefore = placeOf(list);
    // The line's own test of what fits: the control's font, wrapped between words at the control's width.
    const auto lines = [&] {
        RECT area{};
        ::GetClientRect(status, &area);
        const HDC dc = ::GetDC(status);
        // The control's own font is selected so the measure matches what it draws, and it is put
        // back before the DC is released.
        const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(status, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc, &metrics);
        const std::wstring text = widen(textOf(status));
        RECT needed = area;
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                    DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        ::SelectObject(dc, old);
        ::ReleaseDC(status, dc);
        EXPECT_LE(needed.right, area.right) << "a word reaches past the line";
        EXPECT_LE(needed.bottom, area.bottom) << "the line cuts the text short";
        // Line count from height: a needed height of 32 pixels with a 16-pixel line height gives
        // 2.
        return (needed.bottom - needed.top) / metrics.tmHeight;
    };

    const std::string shortText = "Proxy changed to : a & b.example:80";
    window().setStatus(shortText);
    EXPECT_EQ(textOf(status), shortText);
    EXPECT_EQ(lines(), 1);
    // A text that fits on one line leaves the window's right edge where it was.
    EXPECT_EQ(placeOf(window().handle()).right, before.right) << "a short text widened the window";

    const std::string longText = "\"third & co:1\" is not a proxy address (proxy entry holds a blank, a control "
                                 "character or a character outside ASCII): nothing was changed.";
    window().setStatus(longText);
    EXPECT_EQ(textOf(status), longText);
    // The long text takes at most two lines: the window widens instead of wrapping further.
    EXPECT_LE(lines(), 2);
    EXPECT_GT(placeOf(window().handle()).right - placeOf(window().handle()).left, before.right - before.left)
        << "the window did not widen for a text that two lines of it do not hold";
    const RECT listAfter = placeOf(list);
    EXPECT_GE(listAfter.top, placeOf(status).bottom) << "the list lies under the status line";
    // The list keeps below the status line and widens with the window.
    EXPECT_GT(listAfter.right - listAfter.left, listBefore.right - listBefore.left) << "the list did not widen";

    // Wider than the screen allows in two lines: more lines, the window as wide as the screen, all of it on it.
    std::string endless;
    // Sixty copies of a 25-character word give 1500 characters, far more than two lines of any
    // screen.
    for (int i = 0; i < 60; ++i)
        endless += "unreachable.example:8080 ";
    window().setStatus(endless);
    EXPECT_GT(lines(), 2);
    const RECT frame = placeOf(window().handle());
    // The window is never wider than the screen.
    EXPECT_LE(frame.right - frame.left, ::GetSystemMetrics(SM_CXSCREEN));
    // The widened window is never pushed off the screen's left edge.
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(placeOf(list).top, placeOf(status).bottom);
    window().setStatus("");
    // An empty status clears the line.
    EXPECT_EQ(textOf(status), "");
}

TEST_F(MainWindowTest, OpensAtTheRememberedSizeNeverBelowTheWrittenOneNorBeyondTheScreen) {
    // With no size stored, the window opens at the default client area.
    EXPECT_EQ(clientArea(), MainWindow::kDefaultClientArea) << "nothing remembered";
    MINMAXINFO limits{};
    ::SendMessageW(window().handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const RECT frame = placeOf(window().handle());
    // That minimum equals the frame as opened at the default size, so a drag never shrinks the
    // window below it.
    EXPECT_EQ(limits.ptMinTrackSize.x, frame.right - frame.left) << "the written size is the least";
    EXPECT_EQ(limits.ptMinTrackSize.y, frame.bottom - frame.top);

    // A stored size and the client area it opens at, in 96-dpi units.
    const struct {
        WindowSize stored;
        WindowSize opened; // 0: as large as the screen holds
    } cases[] = {
        {{400, 300}, {400, 300}},
        {{100, 500}, {MainWindow::kDefaultClientArea.width, 500}},
        {{100000, 100000}, {0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(settings->setWindowSize(c.stored), "");
        // Reopens over the size just written.
        open();
        const WindowSize area = clientArea();
        if (c.opened.width) {
            EXPECT_EQ(area, c.opened) << c.stored.width << "x" << c.stored.height;
        } else {
            const RECT outer = placeOf(window().handle());
            EXPECT_LE(outer.right - outer.left, ::GetSystemMetrics(SM_CXSCREEN));
            EXPECT_LE(outer.bottom - outer.top, ::GetSystemMetrics(SM_CYSCREEN));
            // The oversized case still opens wider than 400, so it was limited by the screen and
            // not thrown back to a small size.
            EXPECT_GT(area.width, 400);
        }
    }
}

TEST_F(MainWindowTest, AResizeGivesTheListTheRoomAndIsWrittenWhenTheDragEndsAndOnTheWayOut) {
    const RECT list = placeOf(control(IDC_PROXY_LIST));
    const RECT button = placeOf(control(IDC_USE_AND_LAUNCH));
    // The file as it stands before any resize, to prove at the end that something was written.
    const std::string untouched = test::readFile(settings->path());

    // A drag writes once, at its end.
    dragFrameBy(120, 80);
    const RECT grown = placeOf(control(IDC_PROXY_LIST));
    // The list takes all of the added width and height.
    EXPECT_EQ(grown.right - grown.left, list.right - list.left + 120);
    EXPECT_EQ(grown.bottom - grown.top, list.bottom - list.top + 80);
    const RECT moved = placeOf(control(IDC_USE_AND_LAUNCH));
    EXPECT_EQ(moved.top, button.top + 80) << "the button stays below the list";
    // The button moves by half the added width, 60 of 120, so it stays at the same place relative
    // to the centre.
    EXPECT_EQ(moved.left, button.left + 60) << "the button stays where it is from the centre";
    // reload rereads the file, so this checks that the drag's end wrote to disk.
    settings->reload();
    // The stored size is the default plus the drag in 96-dpi units: at 120 dpi the 120 and 80
    // pixels become 96 and 64.
    const WindowSize dragged = {MainWindow::kDefaultClientArea.width + ::MulDiv(120, 96, dpi()),
                                MainWindow::kDefaultClientArea.height + ::MulDiv(80, 96, dpi())};
    EXPECT_EQ(settings->windowSize(), dragged);

    // Maximised is no size of the user's own; the way out writes the size the window has.
    ::ShowWindow(window().handle(), SW_MAXIMIZE);
    // Quitting while maximised leaves the stored size as it was before.
    window().quit();
    settings->reload();
    EXPECT_EQ(settings->windowSize(), dragged);
    ::ShowWindow(window().handle(), SW_RESTORE);
    ::SendMessageW(window().handle(), WM_ENTERSIZEMOVE, 0, 0);
    ::SetWindowPos(window().handle(), nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
    const WindowSize large = clientArea();
    window().quit();
    settings->reload();
    // Only the way out wrote this size.
    EXPECT_EQ(settings->windowSize(), large) << "the way out did not write the size";
    EXPECT_NE(untouched, test::readFile(settings->path()));

    // It opens at that size next time.
    open();
    // The next start opens at the size the way out wrote.
    EXPECT_EQ(clientArea(), large);
}

TEST_F(MainWindowTest, MessagesCarryTheApplicationsTitleUnlessGivenOneAndQuestionsDefaultToYes) {
    // An empty title falls back to the application's name.
    for (const std::string title : {"", "Dead Proxy"}) {
        std::string shown;
        // The answer thread is started before tell, because tell blocks in the message box's modal
        // loop until it closes.
        DialogAnswer answer(title.empty() ? "Tamberly" : title, [&](HWND box) {
            shown = textOf(::GetDlgItem(box, kMessageBoxText));
            press(box, IDOK);
        });
        window().tell("List & more", title);
        EXPECT_TRUE(answer.found()) << title;
        EXPECT_EQ(shown, "List & more");
    }

    // Enter gives the default, Yes.
    const struct {
        std::function<void(HWND)> answer;
        View::Answer expected;
    } cases[] = {{pressEnter, View::Answer::Yes},
                 {[](HWND box) { press(box, IDYES); }, View::Answer::Yes},
                 {[](HWND box) { press(box, IDNO); }, View::Answer::No}};
    for (const auto& c : cases) {
        std::string shown;
        DialogAnswer answer("New Proxy", [&](HWND box) {
            shown = textOf(::GetDlgItem(box, kMessageBoxText));
            c.answer(box);
        });
        // ask returns only after the answer thread has closed the box.
        EXPECT_EQ(window().ask("Do you want to send a.example:1 as new proxy ?", "New Proxy"), c.expected);
        EXPECT_TRUE(answer.found());
        EXPECT_EQ(shown, "Do you want to send a.example:1 as new proxy ?");
    }
}

TEST_F(MainWindowTest, CheckProxiesMarksEachRowAndCountsTheWorkingOnesInTheStatusLine) {
    using Mode = test::WinTestProxy::Mode;
    // Serves the check page that the check asks for.
    test::PageServer page({}); // the list server's check page
    // One local proxy per behaviour: one works, one wants a login, one refuses connections and one
    // never answers.
    test::WinTestProxy working(Mode::Elite), login(Mode::AskLogin), refusing(Mode::Refusing), silent(Mode::Silent);
    settings->setValue("Check", "URL", page.url("/Tamberly/check.php"));
    CheckResults kept("");
    // A time limit of 3 s on each proxy check.
    CheckProxies check(window(), *settings, kept, window().post(), {.timeLimit = std::chrono::milliseconds(3000)});
    // rfind(done, 0) == 0 means the status starts with done. Pumping hands the check's posted
    // results to the window for up to 20 s.
    const auto checkUntil = [&](const std::string& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (textOf(control(IDC_STATUS)).rfind(done, 0) != 0 && std::chrono::steady_clock::now() < until) {
            pumpMessages(window());
            ::Sleep(10);
        }
    };

    const std::string rows[] = {working.entry(), "no proxy here", login.entry(), refusing.entry(),
                                "socks5://" + working.entry()};
    window().showEntries({rows[0], rows[1], rows[2], rows[3], rows[4]});
    // A row that is no proxy address is marked as soon as it is shown, before any check runs.
    EXPECT_EQ(window().list().mark(1), (RowMark{false, kNotAProxyAddress})) << "before any check";
    check.checkProxies();
    // Right after the start, nothing has been counted yet: the results arrive only as messages
    // that the pumping hands to the window.
    EXPECT_EQ(textOf(control(IDC_STATUS)), "Checking 0 of 5: 0 work");
    checkUntil("Checked");
    // Five rows checked, of which only the working proxy counts.
    EXPECT_EQ(textOf(control(IDC_STATUS)), "Checked 5: 1 work");
    const RowMark works = window().list().mark(0);
    EXPECT_TRUE(works.works);
    // A working row is marked with its time in milliseconds.
    EXPECT_THAT(works.text, ::testing::EndsWith(" ms"));
    EXPECT_EQ(window().list().mark(1), (RowMark{false, kNotAProxyAddress}));
    EXPECT_EQ(window().list().mark(2), (RowMark{false, "needs password"}));
    EXPECT_EQ(window().list().mark(3), (RowMark{false, "refused"}));
    EXPECT_EQ(window().list().mark(4), (RowMark{false, "not checked here"}));
    EXPECT_EQ(window().entry(4), rows[4]) << "a row's text stays as it was";

    // A second check asked for while one runs offers to stop it; Yes stops it where it got to.
    window().showEntries({silent.entry()});
    check.checkProxies();
    {
        DialogAnswer answer("Check proxies", [](HWND box) { press(box, IDYES); });
        check.checkProxies();
        EXPECT_TRUE(answer.found());
    }
    // Yes ended the running check rather than starting a new one.
    EXPECT_FALSE(check.running());
    EXPECT_EQ(textOf(control(IDC_STATUS)), "Check stopped at 0 of 1: 0 work");
}

TEST_F(MainWindowTest, TheSortedViewShowsRowsInItsOrderWhileCommandsCountStoredRows) {
    const HWND list = control(IDC_PROXY_LIST);
    window().showEntries({"a.example:1", "b.example:2", "c.example:3"});
    ::SendMessageW(list, LB_SETCURSEL, 2, 0);
    // The list now shows stored rows in the order 2, 0, 1.
    window().showOrder({2, 0, 1});
    // The entry the user had selected stays selected, now shown first; rows are still counted as stored.
    EXPECT_EQ(window().selectedRow(), 2);
    // The user's choice, stored row 2, is now the list box's row 0.
    EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    // entry counts rows as stored, not as shown.
    EXPECT_EQ(window().entry(0), "a.example:1");
    ::SendMessageW(list, LB_SETCURSEL, 1, 0);
    // Shown row 1 is stored row 0.
    EXPECT_EQ(window().selectedRow(), 0) << "the second row shown is the first stored";

    // No order, or one that is no arrangement of the rows: the stored order.
    for (const std::vector<int>& order : {std::vector<int>{}, std::vector<int>{0, 0, 1}, std::vector<int>{0, 1}}) {
        window().showOrder({1, 2, 0});
        ::SendMessageW(list, LB_SETCURSEL, 0, 0);
        window().showOrder(order);
        EXPECT_EQ(window().selectedRow(), 1);
        // Back in stored order, stored row 1 stays selected, now at shown row 1.
        EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    }
    // New rows drop the order.
    window().showOrder({2, 0, 1});
    window().showEntries({"x.example:1", "y.example:2", "z.example:3"});
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    // With the order dropped, shown row 0 is stored row 0 again.
    EXPECT_EQ(window().selectedRow(), 0);
}

TEST_F(MainWindowTest, TheWatchersTipGoesToTheIconCutToItsRecordAndItsOwnComesBack) {
    // The tip is kept even before the icon exists.
    window().showWatchTip("Watching first.example:8080: works, 120 ms");
    EXPECT_EQ(window().trayTip(), "Watching first.example:8080: works, 120 ms");
    window().hideToTray(); // the icon is added with the watcher's tip, and takes later ones in place
    window().showWatchTip(std::string(200, 'w'));
    // A 200-character tip is cut to 127, which with its null fills the 128-character tip of a
    // notification icon.
    EXPECT_EQ(window().trayTip(), std::string(127, 'w'));
    window().notify("Switched to second.example:3128: first.example:8080 stopped working");
    window().showWatchTip("");
    // An empty watcher tip brings back the icon's own tip.
    EXPECT_EQ(window().trayTip(), ":-)");
    // Brings the window back from the notification area for the tests that follow.
    window().restore();
}

// The whole program in this process, over the real Internet Settings of the test's Wine prefix: the watcher's timer,
// its probe over WinHTTP and the window's posted tasks together.
TEST(Win32App, TheWatcherLeavesADeadProxyInForceForOneThatWorks) {
    using Mode = test::WinTestProxy::Mode;
    test::PageServer page({}); // the list server's check page
    test::WinTestProxy working(Mode::Elite), dead(Mode::Refusing);
    test::TempDir dir;
    Settings settings(dir.file("prefs.ini"));
    // The stored list puts the dead proxy first, each entry ended by '*'.
    ASSERT_EQ(ProxyListStore(settings).save(dead.entry() + "*" + working.entry() + "*"), "");
    settings.setValue("Check", "URL", page.url("/Tamberly/check.php"));
    settings.setBrowserPath("C:\\windows\\notepad.exe");
    std::optional<App> app;
    try {
        // App can throw a runtime_error at start; the test then skips, as the fixture's tests do.
        app.emplace(::GetModuleHandleW(nullptr), settings);
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << error.what() << " (needs the display of scripts/test-windows)";
    }
    const HWND window = app->window().handle();
    // Pumps for up to 30 s until the status holds part. It gives back the status either way, so a
    // failure shows what it said.
    const auto statusUntil = [&](const std::string& part) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app->window().statusText().find(part) == std::string::npos && std::chrono::steady_clock::now() < until)
            pumpMessages(app->window());
        return app->window().statusText();
    };

    ::SendMessageW(::GetDlgItem(window, IDC_PROXY_LIST), LB_SETCURSEL, 0, 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_USE_SELECTED, 0), 0);
    // Row 0, the dead proxy, is put in force.
    EXPECT_THAT(app->window().statusText(), HasSubstr(dead.entry()));
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_WATCH, 0), 0);
    // Turning the watcher on moves the settings from the dead proxy to the working one, as the
    // status says.
    EXPECT_THAT(statusUntil("now using"), HasSubstr("now using " + working.entry()));
    // The icon's tip names the proxy now in use.
    EXPECT_THAT(app->window().trayTip(), HasSubstr(working.entry()));

    // The prefix's proxy goes back off for the tests after this one.
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_WATCH, 0), 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_TURN_PROXY_OFF, 0), 0);
}

// "About Tamberly..." of the whole program: a message box over the window with the version, the licence and the list
// server prefs.ini names when it opens.
TEST(Win32App, AboutShowsTheVersionLicenceAndTheListServerInUse) {
    test::TempDir dir;
    Settings settings(dir.file("prefs.ini"));
    settings.setBrowserPath("C:\\windows\\notepad.exe");
    std::optional<App> app;
    try {
        app.emplace(::GetModuleHandleW(nullptr), settings);
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << error.what() << " (needs the display of scripts/test-windows)";
    }
    // Written behind the running program's back after it started; the About box must read the file
    // at the moment it opens.
    Settings(dir.file("prefs.ini")).setValue("Server", "URL", "http://127.0.0.2:9000/");
    std::string shown;
    DialogAnswer answer("About Tamberly", [&](HWND box) {
        shown = textOf(::GetDlgItem(box, kMessageBoxText));
        press(box, IDOK);
    });
    ::SendMessageW(app->window().handle(), WM_COMMAND, MAKEWPARAM(ID_ABOUT, 0), 0);
    ASSERT_TRUE(answer.found());
    // The text starts with the name, the version and a line break.
    EXPECT_EQ(shown.rfind("Tamberly " TAMBERLY_PROJECT_VERSION "\n", 0), 0u) << shown;
    EXPECT_THAT(shown, HasSubstr("Licence: GPL-3.0-or-later"));
    EXPECT_THAT(shown, HasSubstr("NO WARRANTY"));
    EXPECT_THAT(shown, HasSubstr("List server: http://127.0.0.2:9000"));
}

// Hands the thread's waiting messages on for a while, as the program's loop does.
void pumpFor(std::chrono::milliseconds time) {
    // Unlike pumpMessages, there is no window's preTranslate here, and the loop keeps pumping for
    // the whole time given.
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
}

TEST(Win32WatchTimer, FiresOnceOnTheThreadsLoopAndArmingAgainReplacesTheTimerArmedBefore) {
    using namespace std::chrono_literals;
    Win32WatchTimer timer(::GetModuleHandleW(nullptr));
    std::vector<int> fired;
    // Armed twice in a row: only the later timer fires.
    timer.arm(30ms, [&] { fired.push_back(1); });
    timer.arm(60ms, [&] { fired.push_back(2); });
    // Arming alone never fires; the callback runs only from the thread's message loop.
    EXPECT_TRUE(fired.empty()) << "fired outside the loop";
    pumpFor(400ms);
    // Only the second timer fired.
    EXPECT_EQ(fired, std::vector<int>{2});

    // A timer armed again from its own firing; one disarmed never fires.
    timer.arm(20ms, [&] {
        fired.push_back(3);
        timer.arm(20ms, [&] { fired.push_back(4); });
    });
    pumpFor(400ms);
    timer.arm(20ms, [&] { fired.push_back(5); });
    // Disarming right after arming means 5 never fires.
    timer.disarm();
    pumpFor(200ms);
    EXPECT_EQ(fired, (std::vector<int>{2, 3, 4}));

    const auto before = timer.now();
    ::Sleep(50);
    // now moves forward across the 50 ms sleep.
    EXPECT_GT(timer.now(), before);
}

// 4.5 to 1 is the WCAG contrast level for normal text.
TEST(ProxyListBoxColours, ADeadRowsMarkReadsAtLeastAt4_5To1InAnyScheme) {
    const struct {
        COLORREF grey, text, background;
    } schemes[] = {
        {RGB(109, 109, 109), RGB(0, 0, 0), RGB(255, 255, 255)},       // today's light scheme: grey already reads
        {RGB(128, 128, 128), RGB(0, 0, 0), RGB(255, 255, 255)},       // the classic grey, too light on white
        {RGB(128, 128, 128), RGB(255, 255, 255), RGB(0, 0, 0)},       // high contrast black
        {RGB(160, 160, 160), RGB(200, 200, 200), RGB(170, 170, 170)}, // a scheme whose own text hardly reads
    };
    for (const auto& s : schemes) {
        // The dead row's colour is worked out from the scheme's grey, text and background colours.
        const COLORREF dead = ProxyListBox::deadColour(s.grey, s.text, s.background);
        // Printed in hex on failure, so the failing scheme can be told apart.
        EXPECT_GE(ProxyListBox::contrast(dead, s.background), 4.5) << std::hex << s.grey << " on " << s.background;
    }
    // Grey that already reads stays as it is.
    EXPECT_EQ(ProxyListBox::deadColour(RGB(109, 109, 109), RGB(0, 0, 0), RGB(255, 255, 255)), RGB(109, 109, 109));
}

// Each case gives a title, what is typed, the button pressed, and what askText must return.
TEST_F(MainWindowTest, AskTextGivesTheLineAsTypedEvenEmptyAndNothingWhenCancelled) {
    const struct {
        std::string title;
        std::string typed;
        int button;
        std::optional<std::string> answer;
    } cases[] = {
        {"Add a proxy", "new.example:8888", IDOK, "new.example:8888"},
        {"Add a proxy", "", IDOK, ""},
        {"Add a proxy", "new.example:8888", IDCANCEL, std::nullopt},
        {"", "caf\xC3\xA9:1", IDOK, "caf\xC3\xA9:1"},
    };
    for (const auto& c : cases) {
        std::string prompt;
        DialogAnswer answer(c.title.empty() ? "Tamberly" : c.title, [&](HWND dialog) {
            prompt = textOf(::GetDlgItem(dialog, IDC_PROMPT));
            ::SetWindowTextW(::GetDlgItem(dialog, IDC_ANSWER), widen(c.typed).c_str());
            press(dialog, c.button);
        });
        // An empty title falls back to the application's name, as with messages.
        EXPECT_EQ(window().askText("Enter the proxy address (ip:port) ex:127.0.0.1:80", c.title), c.answer) << c.typed;
        EXPECT_TRUE(answer.found());
        EXPECT_EQ(prompt, "Enter the proxy address (ip:port) ex:127.0.0.1:80");
    }
}

TEST_F(MainWindowTest, TheProxySettingsDialogOpensAtOnceSavesOnOkAndStaysOpenWhileTheSaveSaysWhyNot) {
    std::vector<std::pair<std::string, bool>> saved;
    std::string refusal = "\"bad\" is not a proxy address (proxy entry must be host:port).";
    // The dialog is open when this returns, so findDialog can find it at once. The save callback
    // records every call and returns the refusal; a non-empty refusal is shown and keeps the
    // dialog open.
    window().editProxySetting("a.example:1", true, {"the Internet Settings"}, [&](const std::string& server, bool on) {
        saved.emplace_back(server, on);
        return refusal;
    });
    const HWND dialog = findDialog("Internet Options");
    ASSERT_NE(dialog, nullptr) << "the dialog is not open";
    EXPECT_EQ(textOf(::GetDlgItem(dialog, IDC_PROXY_SERVER)), "a.example:1");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_USE_PROXY), BST_CHECKED);
    // The dialog names the places the setting goes to.
    EXPECT_THAT(textOf(::GetDlgItem(dialog, IDC_PLACES)), HasSubstr("the Internet Settings"));

    ::SetWindowTextW(::GetDlgItem(dialog, IDC_PROXY_SERVER), L"bad");
    // The box started checked, so this click clears it, and the saves below carry false.
    press(dialog, IDC_USE_PROXY);
    std::string told;
    {
        DialogAnswer answer("Tamberly", [&](HWND box) {
            told = textOf(::GetDlgItem(box, kMessageBoxText));
            press(box, IDOK);
        });
        // The refusal's message box opens inside this click, and the answer thread closes it.
        press(dialog, IDOK);
        EXPECT_TRUE(answer.found());
    }
    EXPECT_EQ(told, refusal);
    // A refused save leaves the dialog open with what was typed.
    EXPECT_TRUE(::IsWindow(dialog)) << "the dialog closed on a refused save";

    // An empty refusal means the save went through.
    refusal.clear();
    press(dialog, IDOK);
    // The accepted save closes the dialog.
    EXPECT_FALSE(::IsWindow(dialog));
    using Saved = std::pair<std::string, bool>;
    // The refused save and the accepted one both reached the callback with the same values.
    EXPECT_THAT(saved, ElementsAre(Saved{"bad", false}, Saved{"bad", false}));

    // Cancel closes without saving.
    window().editProxySetting("", false, {}, [&](const std::string& server, bool on) {
        saved.emplace_back(server, on);
        return std::string();
    });
    const HWND second = findDialog("Internet Options");
    ASSERT_NE(second, nullptr);
    // With no places given, that line stays empty.
    EXPECT_EQ(textOf(::GetDlgItem(second, IDC_PLACES)), "");
    press(second, IDCANCEL);
    EXPECT_FALSE(::IsWindow(second));
    // Cancel called no save, so the count stays at two.
    EXPECT_EQ(saved.size(), 2u);
}

} // namespace
} // namespace tamberly::win32
