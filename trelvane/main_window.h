// The main window: the drive list and the buttons "Help-About",
// "New Firmware Check" and "Close".
#pragma once

#include "platform/win32.h"

namespace trelvane {

class about_dialog;

class main_window {
public:
    explicit main_window(about_dialog& about) : about_(about) {}
    ~main_window();
    main_window(const main_window&) = delete;
    main_window& operator=(const main_window&) = delete;

    static bool register_class(HINSTANCE instance);

    // Creates the window with its buttons and shows it.
    bool create(HINSTANCE instance);
    // Creates the drive list with its columns (after the window is shown).
    HWND create_drive_list();

    HWND window() const { return window_; }
    HWND drive_list() const { return list_; }

    // Puts the focused row's text on the clipboard; nothing without one.
    void copy_focused_row() const;
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    void create_buttons(HWND window);
    void show_row_menu() const;
    void start_firmware_check() const;
    LRESULT handle_list_notification(NMHDR& header) const;

    about_dialog& about_;
    HWND window_ = nullptr;
    HWND list_ = nullptr;
};

// Gets, translates and dispatches messages until the quit message, or until
// GetMessage fails.
void run_message_loop();

}  // namespace trelvane
