// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_win32/proxy_settings_dialog.h"

#include "app_win32/message_box.h"
#include "app_win32/resource.h"
#include "platform/windows/wide_text.h"

#include <memory>

namespace tamberly::win32 {
namespace {

// The dialog's own copy of what it shows, and the callback. It lives on the heap from opening
// until WM_NCDESTROY, since the dialog outlives the call that opens it.
struct DialogState {
    std::string server;
    bool on = false;
    std::vector<std::string> places;
    View::SaveProxySetting save;
};

INT_PTR CALLBACK proxySettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Zero until WM_INITDIALOG stores the pointer.
    auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<DialogState*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        ::CheckDlgButton(dialog, IDC_USE_PROXY, state->on ? BST_CHECKED : BST_UNCHECKED);
        ::SetDlgItemTextW(dialog, IDC_PROXY_SERVER, widen(state->server).c_str());
        std::string written;
        if (!state->places.empty()) {
            // With places {"A", "B"} the text is this heading followed by one bullet line per
            // place; with no places the field stays empty.
            written = "A change is written to:";
            for (const auto& place : state->places)
                written += "\n\u2022 " + place;
        }
        ::SetDlgItemTextW(dialog, IDC_PLACES, widen(written).c_str());
        // Returning TRUE lets the system choose the control that gets the focus.
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // save gets the server as typed and the state of the check box; an empty result means
            // it succeeded.
            const std::string why = state->save(windowText(::GetDlgItem(dialog, IDC_PROXY_SERVER)),
                                                ::IsDlgButtonChecked(dialog, IDC_USE_PROXY) == BST_CHECKED);
            if (!why.empty()) {
                // The message is owned by the dialog, and the dialog stays open for another try.
                showMessage(dialog, why);
                return TRUE;
            }
            ::DestroyWindow(dialog);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            ::DestroyWindow(dialog);
            return TRUE;
        }
        break;
    // The last message the dialog gets: the state is freed here and the stored pointer is cleared.
    case WM_NCDESTROY:
        delete state;
        ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

HWND openProxySettingsDialog(HINSTANCE instance, HWND owner, const std::string& server, bool on,
                             const std::vector<std::string>& places, View::SaveProxySetting save) {
    // The unique_ptr frees the state when no dialog is made.
    auto state = std::make_unique<DialogState>(DialogState{server, on, places, std::move(save)});
    const HWND dialog = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROXY_SETTINGS), owner, proxySettingsProc,
                                             reinterpret_cast<LPARAM>(state.get()));
    if (!dialog)
        return nullptr;
    // The dialog owns its state from here on and frees it when it goes.
    state.release();
    ::ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

} // namespace tamberly::win32
