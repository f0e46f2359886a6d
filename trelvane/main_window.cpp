/*
 * Runs the main window. It registers the class, creates the window with three buttons, adds the
 * report-style drive list and handles their messages. Ctrl+C on the window or on the subclassed
 * list, and the row menu's item, all end in copy_focused_row. The firmware-check button copies
 * every serial number and then opens the check page. list_view_proc reaches the window object
 * through the subclass reference data, so the object must outlive the list. WM_NCDESTROY clears
 * window_ and list_, so the destructor never destroys a window that is already gone.
 */
#include "trelvane/main_window.h"

#include "trelvane/about_dialog.h"
#include "trelvane/browser.h"
#include "trelvane/clipboard.h"
#include "trelvane/drive_list.h"
#include "trelvane/entry_points.h"
#include "trelvane/window_class.h"

namespace trelvane {

namespace {

constexpr char kClassName[] = "trelvane";

enum command : int {
    // Also the list's control id, used as the subclass id and to match WM_NOTIFY's idFrom.
    kDriveList = 101,
    kAboutButton = 102,
    kCloseButton = 103,
    kCopyRow = 104,
    kFirmwareCheckButton = 105,
};

// Key-up of C while Control is held down.
bool is_copy_key(UINT message, WPARAM key) {
    // GetKeyState is negative while the key is down. Acting on key-up gives one copy per press.
    return message == WM_KEYUP && key == 'C' && GetKeyState(VK_CONTROL) < 0;
}

LRESULT CALLBACK list_view_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR owner) {
    // `owner` is the main_window pointer passed to SetWindowSubclass.
    if (is_copy_key(message, wparam)) reinterpret_cast<const main_window*>(owner)->copy_focused_row();
    // The subclass is removed as the list is destroyed, before the default handling finishes it.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(list, list_view_proc, id);
    return DefSubclassProc(list, message, wparam, lparam);
}

}  // namespace

main_window::~main_window() {
    if (window_) DestroyWindow(window_);
}

bool main_window::register_class(HINSTANCE instance) {
    // Light grey background.
    return register_window_class(instance, kClassName, object_window_proc<main_window>, RGB(0xC8, 0xC8, 0xC8));
}

bool main_window::create(HINSTANCE instance) {
    // `this` becomes the creation parameter for object_window_proc, so WM_CREATE and
    // create_buttons run inside this call.
    window_ = create_top_level_window(instance, kClassName, "Trelvane  --  Serial Numbers are copied to clipboard",
                                      480, 200, this);
    if (!window_) return false;
    ShowWindow(window_, SW_SHOW);
    return true;
}

HWND main_window::create_drive_list() {
    const SIZE client = client_size(window_);
    list_ = create_child_window(window_, WC_LISTVIEWA, "", LVS_REPORT, WS_EX_CLIENTEDGE,
                                RECT{10, 10, client.cx - 10, client.cy - 50}, kDriveList);
    if (!list_) return nullptr;
    // Mask and value are both full-row select, so only that style changes.
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    add_drive_columns(list_);
    // The subclass is attached after the columns are added; reference data is this object.
    SetWindowSubclass(list_, list_view_proc, kDriveList, reinterpret_cast<DWORD_PTR>(this));
    return list_;
}

void main_window::copy_focused_row() const {
    const int row = focused_row(list_);
    // A negative row means no row has focus.
    if (row < 0) return;
    if (!copy_to_clipboard(window_, format_focused_row(list_, row)))
        system_calls().message_box(nullptr, "Error copying to clipboard.  Try again.", "Trelvane", MB_OK);
}

LRESULT main_window::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Checked before the switch so that Ctrl+C on the window itself copies too; the message still
    // reaches the default procedure.
    if (is_copy_key(message, wparam)) copy_focused_row();
    switch (message) {
    case WM_CREATE: create_buttons(window); break;
    // Posts the quit message; the break leaves default processing to destroy the window.
    case WM_CLOSE: PostQuitMessage(0); break;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kCloseButton: PostQuitMessage(0); break;
        case kAboutButton: about_.open(); break;
        case kCopyRow: copy_focused_row(); break;
        case kFirmwareCheckButton: start_firmware_check(); break;
        }
        break;
    case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lparam);
        // Only the drive list's notifications are handled here; others go to the default
        // procedure.
        if (header.idFrom == kDriveList) return handle_list_notification(header);
        break;
    }
    // Lets the buttons draw over the grey background.
    case WM_CTLCOLORBTN: return transparent_colours(wparam);
    case WM_NCDESTROY: window_ = list_ = nullptr; break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void main_window::create_buttons(HWND window) {
    const SIZE client = client_size(window);
    // With a client width of 400, the check button spans 125 to 285 and Close spans 300 to 380.
    create_child_window(window, "button", "Help-About", 0, 0, button_bounds(20, 80, client.cy), kAboutButton);
    create_child_window(window, "button", "New Firmware Check", 0, 0,
                        button_bounds(client.cx / 2 - 75, 160, client.cy), kFirmwareCheckButton);
    create_child_window(window, "button", "Close", 0, 0, button_bounds(client.cx - 100, 80, client.cy), kCloseButton);
}

LRESULT main_window::handle_list_notification(NMHDR& header) const {
    // The custom-draw answer is returned as is, since it steers the list's drawing.
    if (header.code == NM_CUSTOMDRAW) return draw_drive_list(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
    // The menu appears only when a row has focus.
    if (header.code == NM_RCLICK && focused_row(list_) >= 0) show_row_menu();
    return 0;
}

void main_window::show_row_menu() const {
    const HMENU menu = CreatePopupMenu();
    if (!menu) return;
    POINT cursor = {};
    GetCursorPos(&cursor);
    // The chosen item comes back as WM_COMMAND kCopyRow.
    if (AppendMenuA(menu, MF_STRING, kCopyRow, "Copy to clipboard"))
        system_calls().track_popup_menu(menu, TPM_CENTERALIGN, cursor.x, cursor.y, 0, window_, nullptr);
    // TrackPopupMenu has returned by now, so the menu can go.
    DestroyMenu(menu);
}

void main_window::start_firmware_check() const {
    // The page opens whether or not the serials reached the clipboard.
    copy_to_clipboard(window_, collect_serial_numbers(list_));
    start_check_page(window_);
}

void run_message_loop() {
    MSG message;
    // GetMessage answers -1 on failure, which must end the loop too.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace trelvane
